// Decrypted copies of attachments that the user opened live in one folder
// of the private temporary folder, under the attachment's base name only.
// They are removed when the wallet locks, when the program ends and when it
// starts, so no decrypted copy outlives the session that made it.
#pragma once

#include <QString>

namespace vk {

// "<private temp>/Attachments", empty when there is no private temp folder.
QString DecryptedAttachmentsFolder();
// The file name a stored attachment name may use on disk: its last path
// part; empty when nothing usable is left ("", ".", "..").
QString SafeAttachmentBaseName(const QString& storedName);
// Removes the folder with every decrypted copy in it.
void RemoveDecryptedAttachments();

} // namespace vk

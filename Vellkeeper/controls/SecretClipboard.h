// Copying a record's values: the text goes to the clipboard marked as a
// secret, so desktop clipboard managers keep it out of their history.
#pragma once

#include <QString>

class QMimeData;

namespace vk {

// The MIME entry password managers on this desktop set on what they copy.
inline constexpr const char* kPasswordManagerHint = "x-kde-passwordManagerHint";

void CopySecretText(const QString& text);
// The clipboard's content for `text`, marked secret.
QMimeData* SecretMimeData(const QString& text);
// Empties the clipboard and, where the desktop has one, the selection.
void ClearClipboards();

} // namespace vk

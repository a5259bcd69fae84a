// The zip archive of a vKX folder (see CUtilities::CreateZipWithAttachments),
// deflated at a level of vkzip's.
#pragma once

#include <QString>

#include "platform/zip/ZipWriter.h"

// produce, when given, makes the vKX file's bytes in place of the folder's
// file of that name (sizeHint: what they may come to).
bool ZipVkxFolder(const QString& folder, const QString& zipPath, int level, vkzip::ZipProducer produce = {},
                  std::uint64_t sizeHint = 0);

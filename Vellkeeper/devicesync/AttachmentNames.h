// The names of the files a handheld sync passes: attachment files named by
// their record id, custom icons by their number, and the handheld database.
// Names that come from a handheld are checked here before they become paths.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>

// "%X.zfa" of the record id, as the desktop stores attachment files.
QString AttachmentFileName(std::int32_t recordId);

// The record id of a plain attachment name ("<hex>.zfa", any letter case),
// else none.
std::optional<std::int32_t> AttachmentRecordId(std::string_view name);

// A plain icon name: decimal digits and ".png".
bool IsIconFileName(std::string_view name);

// Deletes every file of the folder and its sub-folders; the folders stay.
// Links are removed, never followed.
void EmptyFolderTree(const QString& folder);

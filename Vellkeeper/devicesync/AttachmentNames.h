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
// "%x.zfa" of the record id: the name an attachment file travels under to
// and from a handheld, and is staged under for one.
QString AttachmentWireName(std::int32_t recordId);
// The name a file of the desktop's Files folder goes to a handheld under:
// an attachment's in lower case, any other file's as it is.
QString WireNameOfStoredFile(const QString& fileName);

// The record id of a plain attachment name ("<hex>.zfa", any letter case),
// else none.
std::optional<std::int32_t> AttachmentRecordId(std::string_view name);

// A plain icon name: decimal digits and ".png".
bool IsIconFileName(std::string_view name);
// The first number of the user's own icons; lower numbers are the program's.
inline constexpr int kFirstCustomIconNumber = 1001;
// An icon a handheld may bring: "<n>.png" with n a custom icon number written
// without leading zeros.
bool IsCustomIconFileName(std::string_view name);

// Deletes every file of the folder and its sub-folders; the folders stay.
// Links are removed, never followed.
void EmptyFolderTree(const QString& folder);

// Puts a copy of source in place of target, replacing target only once the
// copy is whole: a source that is missing or fails to copy leaves target as
// it was. False when target was not replaced.
bool ReplaceWithCopy(const QString& source, const QString& target);
// Whether two files hold the same bytes (false when either cannot be read).
bool SameFileBytes(const QString& a, const QString& b);


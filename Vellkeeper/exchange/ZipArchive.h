// Zip archives on disk and in memory (minizip): writing an archive in one
// pass, rewriting it without one entry, listing it, and unpacking it into a
// folder. Archives are written beside their target and renamed over it, so
// a failure leaves the old archive as it was; they are private (0600).
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vkzip {

// Results of the rewriting operations.
inline constexpr int kOk = 0;
inline constexpr int kNoFile = 512;    // the archive or the file to add is missing
inline constexpr int kWrite = 1024;    // the new archive could not be made
inline constexpr int kRead = 2048;     // the archive could not be read

struct ZipSource
{
    std::string name;  // entry name as stored (its separators kept)
    QString file;      // the file to add; empty for a folder entry
};

struct ZipEntryInfo
{
    std::string name;
    bool folder = false;
    std::uint64_t size = 0;
};

// A new archive at zipPath holding the entries in order (folder entries
// named with a trailing '/'), deflated. kOk, kNoFile or kWrite.
int WriteZip(const QString& zipPath, const std::vector<ZipSource>& entries);
// The archive with the entry of that name (compared without regard to case)
// left out and, when file is not empty, the file added last under that name.
// Entries are copied as they are stored.
int ReplaceEntry(const QString& zipPath, std::string_view name, const QString& file);
// The entries in index order; false when the archive cannot be read.
bool ListZip(const QString& zipPath, std::vector<ZipEntryInfo>& entries);
// The content of one entry (name compared without regard to case).
bool ReadZipEntry(const QString& zipPath, std::string_view name, std::string& content);

// The relative path ('/'-separated) an entry name stands for; '\' and '/'
// both separate. None for an absolute name, a drive-letter name, a ".."
// part, a NUL, or a name with no part at all.
std::optional<std::string> SafeEntryPath(std::string_view name);

// Unpacks every entry under folder (created when missing). An archive with
// any refused name is refused as a whole before anything is written; files
// are created 0600 and links are never followed. False on any failure.
bool ExtractZipFile(const QString& zipPath, const QString& folder);
bool ExtractZipBytes(const QByteArray& archive, const QString& folder);

}  // namespace vkzip

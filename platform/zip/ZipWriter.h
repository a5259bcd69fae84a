// Writing zip archives (minizip, deflated, no password): a new archive in one
// pass, or an archive rewritten without one entry. Archives are written
// beside their target and renamed over it, so a failure leaves the old
// archive as it was; they are private (0600).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vkzip {

// Results of the writing operations.
inline constexpr int kOk = 0;
inline constexpr int kNoFile = 512;   // the archive or a file to add is missing
inline constexpr int kWrite = 1024;   // the new archive could not be made
inline constexpr int kRead = 2048;    // the archive could not be read

struct ZipSource
{
    std::string name;  // entry name as stored (its separators kept)
    std::string file;  // the file to add; empty for a folder entry
};

// A new archive at zipPath holding the entries in order (folder entries
// named with a trailing '/'). kOk, kNoFile or kWrite.
int WriteZip(const std::string& zipPath, const std::vector<ZipSource>& entries);
// The archive with the entry of that name (compared without regard to case)
// left out and, when file is not empty, the file added last under that name.
// Entries are copied as they are stored.
int ReplaceEntry(const std::string& zipPath, std::string_view name, const std::string& file);

}  // namespace vkzip

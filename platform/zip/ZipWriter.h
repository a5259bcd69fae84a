// Writing zip archives (minizip, deflated, no password): a new archive in one
// pass, or an archive rewritten without one entry. Archives are written
// beside their target and renamed over it, so a failure leaves the old
// archive as it was; they are private (0600).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vkzip {

// Results of the writing operations.
inline constexpr int kOk = 0;
inline constexpr int kNoFile = 512;   // the archive or a file to add is missing
inline constexpr int kWrite = 1024;   // the new archive could not be made
inline constexpr int kRead = 2048;    // the archive could not be read

// Makes an entry's bytes a piece at a time: appends the next piece to chunk
// (which comes empty) and answers true; no bytes appended is the end. False
// fails the archive.
using ZipProducer = std::function<bool(std::string& chunk)>;

struct ZipSource
{
    std::string name;  // entry name as stored (its separators kept)
    std::string file;  // the file to add; empty for a folder entry
    // When set, the entry's bytes come from here, not from a file; sizeHint
    // is what they may come to (entries past 4 GiB need more room in the
    // archive's headers).
    ZipProducer produce = {};
    std::uint64_t sizeHint = 0;
};

// Deflate levels: zlib's default, and its fastest, for archives written
// often (backups); readers take every level alike.
inline constexpr int kDefaultLevel = -1;
inline constexpr int kFastestLevel = 1;

// A new archive at zipPath holding the entries in order (folder entries
// named with a trailing '/'), files deflated at that level. kOk, kNoFile or
// kWrite.
int WriteZip(const std::string& zipPath, const std::vector<ZipSource>& entries, int level = kDefaultLevel);
// The archive with the entry of that name (compared without regard to case)
// left out and, when file is not empty, the file added last under that name.
// Entries are copied as they are stored.
int ReplaceEntry(const std::string& zipPath, std::string_view name, const std::string& file);

}  // namespace vkzip

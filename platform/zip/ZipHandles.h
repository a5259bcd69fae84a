// Inside the zip layer only: minizip handles that close themselves, archives
// read from memory, and the walk over an archive's entries.
#pragma once

#include <unzip.h>
#include <zip.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace vkzip::detail {

inline constexpr std::size_t kChunk = 64 * 1024;

struct ZipCloser
{
    void operator()(void* zf) const { zipClose(zf, nullptr); }
};
struct UnzCloser
{
    void operator()(void* uf) const { unzClose(uf); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;
using UnzHandle = std::unique_ptr<void, UnzCloser>;

// An archive held in memory, read through minizip's file functions. The
// bytes must outlive the handle opened over them.
struct MemoryArchive
{
    std::string_view data;
    ZPOS64_T pos = 0;
};

UnzHandle OpenFile(const std::string& path);
UnzHandle OpenMemory(MemoryArchive& archive);

// The current entry's name and information.
bool CurrentEntry(unzFile uf, std::string& name, unz_file_info64& info);
bool IsFolderEntry(const std::string& name, const unz_file_info64& info);

// Calls visit for every entry in archive order; false when the archive
// cannot be walked or visit answers false.
template <typename Visit>
bool ForEachEntry(unzFile uf, Visit visit)
{
    int rc = unzGoToFirstFile(uf);
    while (rc == UNZ_OK) {
        std::string name;
        unz_file_info64 info{};
        if (!CurrentEntry(uf, name, info) || !visit(name, info))
            return false;
        rc = unzGoToNextFile(uf);
    }
    return rc == UNZ_END_OF_LIST_OF_FILE;
}

}  // namespace vkzip::detail

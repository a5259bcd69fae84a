/*
 * Lets minizip read an archive from a file or from a block of memory, and reads the details of the
 * entry it stands on. For memory, OpenMemory hands minizip a table of callbacks whose opaque
 * pointer is the MemoryArchive; MemOpen returns that pointer as the stream, and the read, tell and
 * seek callbacks then share its pos. The archive object must therefore stay at its address while
 * the handle is open.
 */
#include "platform/zip/ZipHandles.h"

#include <algorithm>
#include <cstring>

namespace vkzip::detail {

namespace {

constexpr uLong kDosDirectory = 0x10;
constexpr unsigned kUnixTypeMask = 0170000;
constexpr unsigned kUnixDirectory = 0040000;
constexpr uLong kMadeByUnix = 3;

voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int mode)
{
    // Opening succeeds for plain reading alone, in line with MemWrite, which takes no bytes.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    return opaque;
}

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size)
{
    auto* s = static_cast<MemoryArchive*>(stream);
    const auto total = static_cast<ZPOS64_T>(s->data.size());
    const ZPOS64_T left = s->pos < total ? total - s->pos : 0;
    const uLong n = static_cast<uLong>(std::min<ZPOS64_T>(size, left));
    if (n > 0)
        std::memcpy(buf, s->data.data() + s->pos, n);
    s->pos += n;
    return n;
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream)
{
    return static_cast<MemoryArchive*>(stream)->pos;
}

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* s = static_cast<MemoryArchive*>(stream);
    const auto total = static_cast<ZPOS64_T>(s->data.size());
    ZPOS64_T base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = s->pos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = total;
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    // Written as a subtraction so that base + offset cannot overflow. With 100 bytes and pos 90,
    // an offset of 20 is refused, as 90 is more than 80.
    if (offset > total || base > total - offset)
        return -1;
    s->pos = base + offset;
    return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK MemError(voidpf, voidpf)
{
    return 0;
}

}  // namespace

UnzHandle OpenFile(const std::string& path)
{
    return UnzHandle(unzOpen64(path.c_str()));
}

UnzHandle OpenMemory(MemoryArchive& archive)
{
    zlib_filefunc64_def funcs{};
    funcs.zopen64_file = MemOpen;
    funcs.zread_file = MemRead;
    funcs.zwrite_file = MemWrite;
    funcs.ztell64_file = MemTell;
    funcs.zseek64_file = MemSeek;
    funcs.zclose_file = MemClose;
    funcs.zerror_file = MemError;
    funcs.opaque = &archive;
    return UnzHandle(unzOpen2_64("archive in memory", &funcs));
}

bool CurrentEntry(unzFile uf, std::string& name, unz_file_info64& info)
{
    if (unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    // The first call told the name's length; the second fills the name in, with one byte more for
    // the closing NUL.
    name.assign(info.size_filename, '\0');
    return unzGetCurrentFileInfo64(uf, &info, name.data(), static_cast<uLong>(name.size() + 1), nullptr, 0,
                                   nullptr, 0) == UNZ_OK;
}

bool IsFolderEntry(const std::string& name, const unz_file_info64& info)
{
    if (!name.empty() && (name.back() == '/' || name.back() == '\\'))
        return true;
    // The high byte of version names the system that made the entry; for Unix the file mode sits
    // in the upper 16 bits of external_fa.
    if ((info.version >> 8) == kMadeByUnix)
        return ((info.external_fa >> 16) & kUnixTypeMask) == kUnixDirectory;
    return (info.external_fa & kDosDirectory) != 0;
}

}  // namespace vkzip::detail

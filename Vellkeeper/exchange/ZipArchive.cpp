/*
 * Writes, rewrites, lists and unpacks zip archives through minizip. Whatever reads an archive
 * walks its index with ForEachEntry, and the handle types close an archive on early returns. New
 * archives are built at a temporary path, which is committed only after zipClose has succeeded.
 * Unpacking, whether from a file or from bytes served by the Mem callbacks, ends in Extract, which
 * walks the index twice: once to check each name with SafeEntryPath, once to write.
 */
#include "exchange/ZipArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>
#include <zip.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/AtomicFile.h"
#include "platform/FileTree.h"

namespace vkzip {

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr uLong kDosDirectory = 0x10;
constexpr unsigned kUnixTypeMask = 0170000;
constexpr unsigned kUnixDirectory = 0040000;
constexpr uLong kMadeByUnix = 3;

// minizip and the POSIX calls take byte paths, so the name goes through Qt's file name encoding
// first.
std::string Native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Only A to Z are folded, byte by byte and without the locale: "Notes.TXT" equals "notes.txt",
// while accented letters must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

tm_zip ZipTime(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    tm_zip t{};
    t.tm_sec = static_cast<uInt>(local.tm_sec);
    t.tm_min = static_cast<uInt>(local.tm_min);
    t.tm_hour = static_cast<uInt>(local.tm_hour);
    t.tm_mday = static_cast<uInt>(local.tm_mday);
    t.tm_mon = static_cast<uInt>(local.tm_mon);
    // struct tm counts years from 1900 and minizip gets the full year here, so 124 becomes 2024.
    // The month stays zero-based on both sides.
    t.tm_year = static_cast<uInt>(local.tm_year + 1900);
    return t;
}

struct ZipCloser
{
    // The result of zipClose is lost here, so this serves the failure paths; a successful path
    // releases the handle and checks zipClose itself.
    void operator()(void* zf) const { zipClose(zf, nullptr); }
};
struct UnzCloser
{
    void operator()(void* uf) const { unzClose(uf); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;
using UnzHandle = std::unique_ptr<void, UnzCloser>;

// Read-only archive in memory for minizip.
struct MemoryStream
{
    const QByteArray* data = nullptr;
    // Offset of the next byte to read; MemSeek keeps it between 0 and the size of data.
    ZPOS64_T pos = 0;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int mode)
{
    // Any mode other than plain reading is refused. The opaque pointer, a MemoryStream, then
    // serves as the stream handle the other callbacks receive.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    return opaque;
}

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size)
{
    auto* s = static_cast<MemoryStream*>(stream);
    const auto total = static_cast<ZPOS64_T>(s->data->size());
    // A read near the end is cut short: with 100 bytes and pos at 90, a request for 16 copies 10,
    // and the next one returns 0.
    const ZPOS64_T left = s->pos < total ? total - s->pos : 0;
    const uLong n = static_cast<uLong>(std::min<ZPOS64_T>(size, left));
    std::memcpy(buf, s->data->constData() + s->pos, n);
    s->pos += n;
    return n;
}

uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream)
{
    return static_cast<MemoryStream*>(stream)->pos;
}

long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* s = static_cast<MemoryStream*>(stream);
    const auto total = static_cast<ZPOS64_T>(s->data->size());
    ZPOS64_T base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR)
        base = s->pos;
    else if (origin == ZLIB_FILEFUNC_SEEK_END)
        base = total;
    else if (origin != ZLIB_FILEFUNC_SEEK_SET)
        return -1;
    // Comparing with total - offset avoids an overflow in base + offset. With 100 bytes, base 60
    // and offset 50 are refused because 60 > 50; landing exactly on the end is allowed. A negative
    // offset arrives as a huge unsigned number and is refused too.
    if (offset > total || base > total - offset)
        return -1;
    s->pos = base + offset;
    return 0;
}

int ZCALLBACK MemClose(voidpf, voidpf)
{
    // Nothing to free: the stream and its bytes belong to the caller of ExtractZipBytes.
    return 0;
}

int ZCALLBACK MemError(voidpf, voidpf)
{
    return 0;
}

// Decides by the name first, then by the attributes, whose layout depends on the system named in
// the high byte of the version field.
bool IsFolderEntry(const std::string& name, const unz_file_info64& info)
{
    if (!name.empty() && (name.back() == '/' || name.back() == '\\'))
        return true;
    if ((info.version >> 8) == kMadeByUnix)
        return ((info.external_fa >> 16) & kUnixTypeMask) == kUnixDirectory;
    return (info.external_fa & kDosDirectory) != 0;
}

// The current entry's name and information.
bool CurrentEntry(unzFile uf, std::string& name, unz_file_info64& info)
{
    // The first call passes no buffer and only learns the length of the name.
    if (unzGetCurrentFileInfo64(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    name.assign(info.size_filename, '\0');
    // The extra byte lets minizip write its terminating NUL, which lands on the string's own
    // terminator.
    return unzGetCurrentFileInfo64(uf, &info, name.data(), static_cast<uLong>(name.size() + 1), nullptr, 0,
                                   nullptr, 0) == UNZ_OK;
}

// Calls visit for every entry in index order; false when the archive cannot
// be walked or visit answers false.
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
    // Only reaching the end of the list counts as success; any other code means the index could
    // not be followed.
    return rc == UNZ_END_OF_LIST_OF_FILE;
}

bool AddFileEntry(zipFile zf, const std::string& name, const QString& file)
{
    const std::string path = Native(file);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    ::fstat(fd, &st);
    zip_fileinfo zi{};
    zi.tmz_date = ZipTime(st.st_mtime);
    // Sizes from 0xFFFFFFFF up do not fit the classic 32-bit fields, so the entry must be opened
    // in zip64 form before its data is written.
    const int zip64 = static_cast<std::uint64_t>(st.st_size) >= 0xFFFFFFFFu ? 1 : 0;
    bool ok = zipOpenNewFileInZip64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                    Z_DEFAULT_COMPRESSION, zip64) == ZIP_OK;
    std::vector<char> buffer(kChunk);
    while (ok) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        ok = zipWriteInFileInZip(zf, buffer.data(), static_cast<unsigned>(n)) == ZIP_OK;
    }
    ::close(fd);
    // The close stands before ok in the expression so that it runs even after a failed read or
    // write.
    return zipCloseFileInZip(zf) == ZIP_OK && ok;
}

bool AddFolderEntry(zipFile zf, std::string name)
{
    // The trailing separator marks the entry as a folder for readers that go by name; "docs" is
    // stored as "docs/", and a name already ending in either separator is kept.
    if (name.empty() || (name.back() != '/' && name.back() != '\\'))
        name += '/';
    zip_fileinfo zi{};
    zi.tmz_date = ZipTime(std::time(nullptr));
    zi.external_fa = kDosDirectory;
    return zipOpenNewFileInZip64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0) == ZIP_OK &&
           zipCloseFileInZip(zf) == ZIP_OK;
}

// Copies the current entry of uf into zf byte for byte (compressed as stored).
bool CopyRawEntry(unzFile uf, zipFile zf, const std::string& name, const unz_file_info64& info)
{
    if (info.flag & 1)
        return false;  // an encrypted entry cannot be copied without its password
    int method = 0, level = 0;
    // The last argument asks for raw access, so reads return the compressed bytes, and method and
    // level are filled in for the matching raw entry on the output side.
    if (unzOpenCurrentFile2(uf, &method, &level, 1) != UNZ_OK)
        return false;
    zip_fileinfo zi{};
    zi.dosDate = info.dosDate;
    zi.internal_fa = info.internal_fa;
    zi.external_fa = info.external_fa;
    const int zip64 = info.uncompressed_size >= 0xFFFFFFFFu || info.compressed_size >= 0xFFFFFFFFu ? 1 : 0;
    bool ok = zipOpenNewFileInZip2_64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, method, level, 1,
                                      zip64) == ZIP_OK;
    // ok may turn false during the copy, so this remembers whether there is an output entry to
    // close.
    const bool opened = ok;
    std::vector<char> buffer(kChunk);
    while (ok) {
        const int n = unzReadCurrentFile(uf, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        ok = zipWriteInFileInZip(zf, buffer.data(), static_cast<unsigned>(n)) == ZIP_OK;
    }
    const bool closedIn = unzCloseCurrentFile(uf) == UNZ_OK;
    // In raw mode minizip sees only compressed data and cannot work out the original size and CRC,
    // so both are handed over from the source index.
    const bool closedOut = opened && zipCloseFileInZipRaw64(zf, info.uncompressed_size, info.crc) == ZIP_OK;
    return ok && closedIn && closedOut;
}

bool WriteFileFromEntry(unzFile uf, const std::string& path)
{
    if (unzOpenCurrentFile(uf) != UNZ_OK)
        return false;
    // O_NOFOLLOW makes the open fail when the last part of path is a symbolic link. An existing
    // regular file is emptied and rewritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    std::vector<char> buffer(kChunk);
    while (ok) {
        const int n = unzReadCurrentFile(uf, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        const char* p = buffer.data();
        std::size_t left = static_cast<std::size_t>(n);
        // write may take fewer bytes than asked: of 65536 it may accept 40000, and the loop then
        // goes on with the remaining 25536.
        while (ok && left > 0) {
            const ssize_t w = ::write(fd, p, left);
            if (w < 0 && errno == EINTR)
                continue;
            ok = w > 0;
            if (ok) {
                p += w;
                left -= static_cast<std::size_t>(w);
            }
        }
    }
    // A delayed write error may show up only at close, so its result counts as well.
    if (fd >= 0 && ::close(fd) != 0)
        ok = false;
    // Closing checks the entry's CRC.
    return unzCloseCurrentFile(uf) == UNZ_OK && ok;
}

// Takes a null handle as failure, which lets the callers pass on the result of opening unchecked.
// A failure during the second walk leaves the files already written in place.
bool Extract(unzFile uf, const QString& folder)
{
    if (!uf)
        return false;
    struct Planned
    {
        std::string path;
        bool folder;
    };
    std::vector<Planned> plan;
    const bool named = ForEachEntry(uf, [&](const std::string& name, const unz_file_info64& info) {
        // One refused name ends the whole unpacking. This includes an entry such as "./", which
        // has no part left once the dot is dropped.
        const auto rel = SafeEntryPath(name);
        if (!rel)
            return false;
        plan.push_back({*rel, IsFolderEntry(name, info)});
        return true;
    });
    if (!named)
        return false;

    // Reached only when every name has passed, so a refused archive does not even create the root
    // folder.
    const std::string root = Native(folder);
    if (platform::MakeFolders(root) != 0)
        return false;
    std::size_t index = 0;
    return ForEachEntry(uf, [&](const std::string&, const unz_file_info64&) {
        // Both walks follow the same index order, so a running index pairs each entry with its
        // checked path. The raw name is not used again.
        const Planned& entry = plan[index++];
        const std::string target = root + '/' + entry.path;
        if (entry.folder)
            return platform::MakeFolders(target) == 0;
        const std::size_t slash = target.find_last_of('/');
        // An archive need not list its folders: for "a/b.txt" the folder "a" is made here first.
        // The slash added after root guarantees that find_last_of finds one.
        return platform::MakeFolders(target.substr(0, slash)) == 0 && WriteFileFromEntry(uf, target);
    });
}

}  // namespace

// Splits the name at both separators and joins the kept parts with '/', dropping empty and "."
// parts: "a//b\.\c" becomes "a/b/c". A ".." is refused wherever it stands, even in "a/../b", which
// would stay inside the folder.
std::optional<std::string> SafeEntryPath(std::string_view name)
{
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (name.front() == '/' || name.front() == '\\')
        return std::nullopt;
    // Any first character followed by a colon is refused, so "a:b" fails as "C:\x" does.
    if (name.size() >= 2 && name[1] == ':')
        return std::nullopt;  // a drive letter
    std::string path;
    std::size_t start = 0;
    // start may equal the size after a trailing separator; the last part is then empty and is
    // skipped, so "a/" gives "a".
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".") {
            if (!path.empty())
                path += '/';
            path.append(part);
        }
        start = end + 1;
    }
    if (path.empty())
        return std::nullopt;
    return path;
}

int WriteZip(const QString& zipPath, const std::vector<ZipSource>& entries)
{
    // All files are looked for before anything is created, so a missing one gives kNoFile. One
    // that vanishes later gives kWrite from AddFileEntry.
    for (const ZipSource& entry : entries) {
        if (!entry.file.isEmpty() && !QFile::exists(entry.file))
            return kNoFile;
    }
    platform::AtomicFile out(Native(zipPath));
    if (!out.IsOpen())
        return kWrite;
    // minizip opens the temporary file itself, by path, so the AtomicFile lets go of it first.
    out.Release();
    ZipHandle zf(zipOpen64(out.TempPath().c_str(), APPEND_STATUS_CREATE));
    if (!zf)
        return kWrite;
    for (const ZipSource& entry : entries) {
        const bool ok =
            entry.file.isEmpty() ? AddFolderEntry(zf.get(), entry.name) : AddFileEntry(zf.get(), entry.name, entry.file);
        if (!ok)
            return kWrite;
    }
    // zipClose writes the central directory, without which the archive is unreadable, so it must
    // succeed before Commit. release() keeps the deleter from closing the handle a second time.
    if (zipClose(zf.release(), nullptr) != ZIP_OK)
        return kWrite;
    return out.Commit() ? kOk : kWrite;
}

int ReplaceEntry(const QString& zipPath, std::string_view name, const QString& file)
{
    if (!QFile::exists(zipPath) || (!file.isEmpty() && !QFile::exists(file)))
        return kNoFile;
    UnzHandle uf(unzOpen64(Native(zipPath).c_str()));
    if (!uf)
        return kRead;
    platform::AtomicFile out(Native(zipPath));
    if (!out.IsOpen())
        return kWrite;
    out.Release();
    ZipHandle zf(zipOpen64(out.TempPath().c_str(), APPEND_STATUS_CREATE));
    if (!zf)
        return kWrite;
    // The walk answers false both for a broken source and for a failed copy; this flag tells them
    // apart, as kRead or kWrite.
    bool copyFailed = false;
    const bool walked = ForEachEntry(uf.get(), [&](const std::string& entry, const unz_file_info64& info) {
        // Skipping goes on for the whole walk, so every entry that matches the name is left out.
        // When none matches, the file is simply added.
        if (EqualNoCase(entry, name))
            return true;
        copyFailed = !CopyRawEntry(uf.get(), zf.get(), entry, info);
        return !copyFailed;
    });
    if (!walked)
        return copyFailed ? kWrite : kRead;
    if (!file.isEmpty() && !AddFileEntry(zf.get(), std::string(name), file))
        return kWrite;
    if (zipClose(zf.release(), nullptr) != ZIP_OK)
        return kWrite;
    // The source is closed before Commit puts the new archive in its place.
    uf.reset();
    return out.Commit() ? kOk : kWrite;
}

// On failure, entries may still hold what was collected before the walk stopped.
bool ListZip(const QString& zipPath, std::vector<ZipEntryInfo>& entries)
{
    entries.clear();
    UnzHandle uf(unzOpen64(Native(zipPath).c_str()));
    if (!uf)
        return false;
    return ForEachEntry(uf.get(), [&](const std::string& name, const unz_file_info64& info) {
        entries.push_back({name, IsFolderEntry(name, info), info.uncompressed_size});
        return true;
    });
}

// Reads the first entry that matches. When it returns false, content may hold the part read before
// the error.
bool ReadZipEntry(const QString& zipPath, std::string_view name, std::string& content)
{
    content.clear();
    UnzHandle uf(unzOpen64(Native(zipPath).c_str()));
    if (!uf)
        return false;
    bool found = false, ok = false;
    // The visitor answers false to stop at the match, so the walk's own result says nothing here;
    // found and ok carry the outcome.
    ForEachEntry(uf.get(), [&](const std::string& entry, const unz_file_info64&) {
        if (!EqualNoCase(entry, name))
            return true;
        found = true;
        if (unzOpenCurrentFile(uf.get()) != UNZ_OK)
            return false;
        std::vector<char> buffer(kChunk);
        int n;
        while ((n = unzReadCurrentFile(uf.get(), buffer.data(), static_cast<unsigned>(buffer.size()))) > 0)
            content.append(buffer.data(), static_cast<std::size_t>(n));
        // Closing checks the CRC of the fully read entry, and n separates a normal end (0) from a
        // read error (negative).
        ok = unzCloseCurrentFile(uf.get()) == UNZ_OK && n == 0;
        return false;
    });
    return found && ok;
}

bool ExtractZipFile(const QString& zipPath, const QString& folder)
{
    UnzHandle uf(unzOpen64(Native(zipPath).c_str()));
    return Extract(uf.get(), folder);
}

bool ExtractZipBytes(const QByteArray& archive, const QString& folder)
{
    // Declared before the handle, so it is destroyed after it; minizip still uses the stream while
    // closing.
    MemoryStream stream{&archive, 0};
    zlib_filefunc64_def funcs{};
    funcs.zopen64_file = MemOpen;
    funcs.zread_file = MemRead;
    funcs.zwrite_file = MemWrite;
    funcs.ztell64_file = MemTell;
    funcs.zseek64_file = MemSeek;
    funcs.zclose_file = MemClose;
    funcs.zerror_file = MemError;
    funcs.opaque = &stream;
    // The name is only a label: MemOpen ignores it and finds the data through opaque.
    UnzHandle uf(unzOpen2_64("archive in memory", &funcs));
    return Extract(uf.get(), folder);
}

}  // namespace vkzip

/*
 * Creates, copies, moves and empties folder trees with POSIX calls, taking QString paths at the
 * public edge and native strings inside. The tree functions share one pattern: ForEachEntry lists
 * a folder, KindOf sorts each entry, and a lambda acts on it. A non-zero answer from the lambda
 * stops the walk of that folder and becomes the function's result. Results of the recursive calls
 * are dropped, so a failure in a sub-folder ends the walk there while the parent goes on with its
 * other entries.
 */
#include "core/FolderHelpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/Log.h"
#include "core/PathHelpers.h"
#include "platform/AtomicFile.h"
#include "platform/FileTree.h"
#include "platform/KnownFolders.h"

namespace {

std::string Native(const QString& path)
{
    return path.toStdString();
}

QString FromNative(const std::string& path)
{
    return QString::fromStdString(path);
}

enum class EEntry { Other, File, Folder };

EEntry KindOf(const std::string& path)
{
    struct stat st {};
    // lstat does not follow links, so a link to a folder counts as Other: copying skips it, and
    // DeleteFolderTree removes the link without descending into what it points to. An entry that
    // cannot be examined is Other too.
    if (::lstat(path.c_str(), &st) != 0)
        return EEntry::Other;
    if (S_ISDIR(st.st_mode))
        return EEntry::Folder;
    if (S_ISREG(st.st_mode))
        return EEntry::File;
    return EEntry::Other;
}

// Calls f(name) for every entry of the folder but "." and "..". Answers 0
// or the errno of opening the folder; f answers non-zero to stop the walk.
template <typename F>
int ForEachEntry(const std::string& folder, F&& f)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return errno;
    int result = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        // Entries come in the order the file system gives them, so which ones were handled before
        // a stop cannot be foreseen.
        result = f(std::string(e->d_name));
        if (result != 0)
            break;
    }
    ::closedir(dir);
    return result;
}

bool ReadFull(int fd, char* buffer, std::size_t length)
{
    while (length > 0) {
        // read may deliver fewer bytes than asked, hence the loop. End of file before length bytes
        // is a failure, as when the file shrank after its size was taken.
        const ssize_t n = ::read(fd, buffer, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// A target with the source's bytes already is left alone; another is
// replaced whole (written beside it, flushed, renamed), so a copy cut short
// never leaves a file half old, half new. A new file is written beside its
// name too, unflushed: a kill leaves no part of it under its name.
int CopyOneFile(const std::string& from, const std::string& to)
{
    struct stat st {};
    const bool replacing = ::lstat(to.c_str(), &st) == 0;
    if (replacing && SameFileBytes(from, to))
        return 0;
    // Cleared so that a value found after a failure does not stem from an earlier call. If it is
    // still 0 then, EIO is answered, because 0 would mean success.
    errno = 0;
    if (platform::CopyFileAtomically(from, to, replacing))
        return 0;
    return errno ? errno : EIO;
}

// Moves a file and fails when the target exists; across file systems the
// file is copied and the original removed.
int MoveOneFile(const std::string& from, const std::string& to)
{
    // The kernel checks for the target and renames in one step, so a file that appears at the last
    // moment is not overwritten.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // EXDEV means another file system; EINVAL and ENOSYS mean that the flag or the call is not
    // supported. These go on to the copy below, other errors are final.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::access(to.c_str(), F_OK) == 0)
        return EEXIST;
    std::error_code ec;
    // With copy_options::none an existing target is an error here as well, which keeps the
    // no-replace rule if one appears after the access check.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::none, ec);
    if (ec)
        return ec.value() ? ec.value() : EIO;
    // The source goes only after a complete copy. If unlink fails, the file exists in both places
    // and the errno is returned.
    return ::unlink(from.c_str()) == 0 ? 0 : errno;
}

}  // namespace

// Both are regular files of the same bytes.
bool SameFileBytes(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    // Type and size are compared first, so files of different length are told apart without being
    // opened.
    if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0 || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size)
        return false;
    // O_NOFOLLOW keeps the rule of the lstat above: if the path has become a link since, the open
    // fails and the answer is false.
    const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const int fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    bool same = fa >= 0 && fb >= 0;
    static constexpr std::size_t kChunk = 1 << 16;
    std::vector<char> ba(kChunk), bb(kChunk);
    // Compares in 64 KiB chunks: 150000 bytes are read as 65536, 65536 and 18928. Two empty files
    // skip the loop and count as the same once both have opened.
    for (off_t left = sa.st_size; same && left > 0;) {
        const auto n = static_cast<std::size_t>(std::min<off_t>(left, static_cast<off_t>(kChunk)));
        same = ReadFull(fa, ba.data(), n) && ReadFull(fb, bb.data(), n) && std::memcmp(ba.data(), bb.data(), n) == 0;
        left -= static_cast<off_t>(n);
    }
    if (fa >= 0)
        ::close(fa);
    if (fb >= 0)
        ::close(fb);
    return same;
}

bool GetSpecialFolderPath(EKnownFolder folder, QString& path)
{
    std::string found;
    switch (folder) {
    case EKnownFolder::Documents: found = platform::DocumentsFolder(); break;
    case EKnownFolder::Config: found = platform::ConfigFolder(); break;
    case EKnownFolder::State: found = platform::StateFolder(); break;
    }
    // An empty answer means the platform knows no such folder; it is reported as ENOENT and
    // MakeFolders is not called.
    const int err = found.empty() ? ENOENT : platform::MakeFolders(found);
    if (err != 0) {
        WriteLog("!!!!!!!!---------ERROR----------!!!!!!!!!");
        char text[128];
        std::snprintf(text, sizeof text, "%d ---> %.100s", err, std::strerror(err));
        WriteLog(text);
        return false;
    }
    path = FromNative(found);
    return true;
}

bool GetDocumentsFolder(QString& path)
{
    return GetSpecialFolderPath(EKnownFolder::Documents, path);
}

void GetProgramFolder(QString& path)
{
    path = FromNative(platform::ProgramFolder());
}

void GetCurrentFolder(QString& path)
{
    path = FromNative(platform::CurrentFolder());
}

bool CreateSingleFolder(const QString& path)
{
    // A folder that exists already gives false, with errno EEXIST, so callers test PathExists
    // first.
    return !path.isEmpty() && ::mkdir(Native(path).c_str(), 0700) == 0;
}

int CreateFolderPath(const QString& path)
{
    // Tries the prefix before each slash: "/a/b/c" gives "", "/a" and "/a/b", and the full path
    // follows after the loop. CreateSingleFolder stands last in the condition so that errno is
    // read straight after its mkdir.
    for (qsizetype slash = path.indexOf(u'/'); slash >= 0; slash = path.indexOf(u'/', slash + 1)) {
        const QString prefix = path.left(slash);
        if (prefix.isEmpty() || IsUNCServerPath(prefix) || PathExists(prefix) || CreateSingleFolder(prefix))
            continue;
        return errno ? errno : ENOENT;
    }
    if (PathExists(path) || CreateSingleFolder(path))
        return 0;
    return errno ? errno : ENOENT;
}

bool CreateFolderWithUsersAccess(const QString& path)
{
    return CreateFolderPath(path) == 0;
}

int CopyFolderTree(const QString& source, const QString& target)
{
    if (source.isEmpty() || target.isEmpty())
        return -1;
    if (!PathExists(target))
        CreateSingleFolder(target);
    const std::string src = Native(source), dst = Native(target);
    return ForEachEntry(src, [&](const std::string& name) {
        const std::string from = src + "/" + name, to = dst + "/" + name;
        switch (KindOf(from)) {
        // Answers 0 whatever the recursion returned, so the remaining entries are still copied.
        case EEntry::Folder: CopyFolderTree(FromNative(from), FromNative(to)); return 0;
        case EEntry::File: return CopyOneFile(from, to);
        case EEntry::Other: return 0;
        }
        return 0;
    });
}

int MoveFolderTree(const QString& source, const QString& target)
{
    if (source.isEmpty() || target.isEmpty())
        return -1;
    if (!PathExists(target))
        CreateSingleFolder(target);
    const std::string src = Native(source), dst = Native(target);
    return ForEachEntry(src, [&](const std::string& name) {
        const std::string from = src + "/" + name, to = dst + "/" + name;
        switch (KindOf(from)) {
        // Calls CopyFolderTree, not itself, so the no-replace rule holds for the files directly in
        // source; deeper down, existing files are replaced.
        case EEntry::Folder: CopyFolderTree(FromNative(from), FromNative(to)); return 0;
        case EEntry::File: return MoveOneFile(from, to);
        case EEntry::Other: return 0;
        }
        return 0;
    });
}

int DeleteFolderTree(const QString& folder)
{
    if (folder.isEmpty())
        return -1;
    const std::string root = Native(folder);
    return ForEachEntry(root, [&](const std::string& name) {
        const std::string path = root + "/" + name;
        // Whatever is not a folder is unlinked, links and sockets included. An unlink that fails
        // ends the walk of this folder, leaving its remaining entries in place.
        if (KindOf(path) == EEntry::Folder) {
            DeleteFolderTree(FromNative(path));
            return 0;
        }
        return ::unlink(path.c_str()) == 0 ? 0 : errno;
    });
}

int ReadFileToString(const QString& path, std::string& out)
{
    QString p = path;
    // Drops each quote at either end, not just one pair.
    while (p.startsWith(u'"'))
        p.remove(0, 1);
    while (p.endsWith(u'"'))
        p.chop(1);
    const int fd = ::open(Native(p).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    std::string data;
    // The whole file in one block of its size: grown by doubling, a large
    // import file would take up to twice its size, and copies on the way.
    struct stat st = {};
    // The size is only a hint for the reservation: the loop below reads to the end of the file, so
    // one that grew or reports size 0 is still read whole.
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        data.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return -1;
        }
        if (n == 0)
            break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    const std::size_t nul = data.find('\0');
    if (nul != std::string::npos)
        data.resize(nul);
    // Assigned only on success; after -1 the caller's string is as it was.
    out = std::move(data);
    return 0;
}

std::string LoadResourceText(quint16 id, const char* type)
{
    QFile file(QStringLiteral(":/%1/%2").arg(QString::fromLatin1(type)).arg(id));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // The explicit length keeps NUL bytes inside the resource, unlike ReadFileToString, which cuts
    // at the first.
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

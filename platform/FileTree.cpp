/*
 * Empties, removes and creates folder trees. EmptyAt does the deleting for both EmptyFolder and
 * RemoveTree: it goes depth first, naming entries relative to the open parent folder, and an entry
 * it cannot remove does not stop it from trying the others. Such a failure only turns the final
 * result false.
 */
#include "platform/FileTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// Removes every entry of the open folder; takes ownership of dirFd.
bool EmptyAt(int dirFd)
{
    // From here closedir also closes dirFd; only when fdopendir fails is it still ours to close.
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished after readdir listed it counts as removed.
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if the folder was swapped for a link since fstatat
            // looked.
            const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !EmptyAt(sub) || ::unlinkat(dirFd, name, AT_REMOVEDIR) != 0)
                ok = false;
        } else if (::unlinkat(dirFd, name, 0) != 0 && errno != ENOENT) {
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

}  // namespace

bool EmptyFolder(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 && EmptyAt(fd);
}

bool RemoveTree(const std::string& path)
{
    struct stat st {};
    if (path.empty())
        return false;
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    // The result can be dropped, because rmdir fails on a folder that still has entries.
    EmptyFolder(path);
    return ::rmdir(path.c_str()) == 0 || errno == ENOENT;
}

int MakeFolders(const std::string& path)
{
    if (path.empty())
        return ENOENT;
    std::size_t pos = 0;
    for (;;) {
        // Starting past pos skips a leading slash: "/a/b" makes "/a", then "/a/b".
        pos = path.find('/', pos + 1);
        const std::string prefix = path.substr(0, pos);
        if (!prefix.empty() && prefix.back() != '/') {
            if (::mkdir(prefix.c_str(), 0700) != 0) {
                if (errno != EEXIST)
                    return errno;
                struct stat st {};
                if (::stat(prefix.c_str(), &st) != 0)
                    return errno;
                if (!S_ISDIR(st.st_mode))
                    return ENOTDIR;
            }
        }
        if (pos == std::string::npos)
            return 0;
    }
}

}  // namespace platform

/*
 * Reads and writes whole files so that a reader finds either the old contents or the complete new
 * ones. New bytes go to a file of their own, are flushed, and only then take the final name; the
 * folder is flushed last, so that the new name reaches the disk too. Copying is built from the
 * whole-file read and the replacing write, and moving falls back on copying when a rename cannot
 * do it.
 */
#include "legacydb/FileSystem.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "legacydb/LegacyPath.h"

namespace VKDB7::detail {
namespace {

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = write(fd, p, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A write may take only part of the bytes, so the rest is offered again from where it
        // stopped.
        p += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

// Writes, flushes and closes; false (the descriptor closed) on any failure.
bool WriteAndClose(int fd, const std::vector<std::uint8_t>& bytes)
{
    const bool ok = WriteAll(fd, bytes) && fsync(fd) == 0;
    // close stands first in the condition so that it runs even after a failed write.
    return close(fd) == 0 && ok;
}

void SyncFolder(const std::string& folder)
{
    // A path without a slash has an empty folder part, which means the current directory. Failure
    // is ignored: the file itself is already written.
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

int ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : (errno ? errno : EINVAL);
        close(fd);
        return error;
    }
    // The size is only a hint for the allocation. The loop reads to the end of the file, so one
    // that grows meanwhile is still read whole.
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            close(fd);
            // A failed read hands out no partial contents.
            bytes.clear();
            return error;
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    close(fd);
    return 0;
}

int WriteFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    if (path.empty() || path.back() == '/')
        return ENOENT;
    const std::string folder = GetFolderOfPath(path, false);
    const std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
    // The temporary file lies in the same folder because rename cannot cross file systems. For
    // "w/a.zdb" the pattern is "w/.a.zdb.XXXXXX"; mkostemp replaces the X's in this very string,
    // so the rename and unlink below use the real name.
    std::string temp = JoinPath(folder, "." + name + ".XXXXXX");
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno ? errno : EIO;
    if (!WriteAndClose(fd, bytes) || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return -1;
    }
    SyncFolder(folder);
    return 0;
}

std::string KeepCopyBeside(const std::string& path, const std::vector<std::uint8_t>& bytes, unsigned version)
{
    const std::string base = path + ".v" + std::to_string(version) + ".old";
    for (int n = 0; n < 100; ++n) {
        const std::string candidate = n == 0 ? base : base + "." + std::to_string(n);
        // O_EXCL makes the check and the creation one step, so an existing copy is never
        // overwritten. After the plain name, suffixes 1 to 99 are tried.
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        if (!WriteAndClose(fd, bytes)) {
            unlink(candidate.c_str());
            return {};
        }
        SyncFolder(GetFolderOfPath(path, false));
        return candidate;
    }
    return {};
}

int CopyFileReplacing(const std::string& from, const std::string& to)
{
    std::vector<std::uint8_t> bytes;
    if (const int error = ReadWholeFile(from, bytes))
        return error;
    const int result = WriteFileReplacing(to, bytes);
    // Turns the -1 of the writer into EIO, so that callers get a system error code.
    return result < 0 ? EIO : result;
}

int MoveFile(const std::string& from, const std::string& to)
{
    if (rename(from.c_str(), to.c_str()) == 0)
        return 0;
    // EXDEV means another file system, where the file has to be copied and then deleted. If that
    // deletion fails, both files exist and the error is returned.
    if (errno != EXDEV)
        return errno;
    if (const int error = CopyFileReplacing(from, to))
        return error;
    return unlink(from.c_str()) == 0 ? 0 : errno;
}

bool RemoveFileIgnoringCase(const std::string& folder, const std::string& name)
{
    // A slash would lead out of the folder, so such names are refused.
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    if (unlink(JoinPath(folder, name).c_str()) == 0)
        return true;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    std::string match;
    while (const dirent* entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
            // Copied because the entry does not outlive closedir. The first match ends the search,
            // so at most one file is deleted.
            match = entry->d_name;
            break;
        }
    }
    closedir(dir);
    return !match.empty() && unlink(JoinPath(folder, match).c_str()) == 0;
}

}  // namespace VKDB7::detail

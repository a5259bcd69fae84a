/*
 * Replaces a file by way of a temporary one: the constructor creates it, Write fills it, Commit
 * renames it over the target, and the destructor removes it if that never happened. A failed Write
 * is remembered and blocks Commit. After Release another writer can fill the file by name, and
 * Commit opens it again.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

namespace {

std::string FolderOf(const std::string& path)
{
    // "x" gives ".", "/x" gives "/" and "/a/b" gives "/a".
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : m_path(std::move(path))
{
    if (m_path.empty() || m_path.back() == '/')
        return;
    // Placed in the target's own folder because rename cannot cross file systems.
    std::string tmpl = m_path + ".XXXXXX";
    // mkostemp replaces the X characters in place, so it needs a writable, terminated buffer.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    // mkostemp makes the file 0600, which is what exports and backups need.
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd >= 0)
        m_tempPath = name.data();
}

AtomicFile::~AtomicFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_tempPath.empty())
        ::unlink(m_tempPath.c_str());
}

bool AtomicFile::Write(const void* data, std::size_t length)
{
    if (m_fd < 0 || m_failed)
        return false;
    const auto* p = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::write(m_fd, p, length);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of zero counts as failure too, or the loop might never end. A short write is
        // normal: 4 of 10 bytes written leaves 6 for the next pass.
        if (n <= 0) {
            m_failed = true;
            return false;
        }
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

void AtomicFile::Release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool AtomicFile::Commit(bool flush)
{
    if (m_tempPath.empty() || m_failed || m_committed)
        return false;
    int fd = m_fd;
    // After Release the file is reopened by name; a read-only descriptor is enough for fsync.
    if (fd < 0)
        fd = ::open(m_tempPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // The flush must precede the rename, or a power loss could leave the target's name on
    // incomplete data.
    const bool synced = fd >= 0 && (!flush || ::fsync(fd) == 0);
    const bool closed = fd >= 0 && ::close(fd) == 0;
    // Cleared before any return so that the destructor does not close the descriptor twice.
    m_fd = -1;
    if (!synced || !closed || ::rename(m_tempPath.c_str(), m_path.c_str()) != 0)
        return false;
    m_committed = true;
    if (!flush)
        return true;
    // The rename is a change to the folder, which needs its own flush. Its failure is not
    // reported, as the target has already been replaced.
    const int folder = ::open(FolderOf(m_path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

bool SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool CopyFileAtomically(const std::string& from, const std::string& to, bool flush)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    AtomicFile out(to);
    bool ok = out.IsOpen();
    char buffer[1 << 16];
    while (ok) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Zero is the end of the file, a negative value an error. On an error Commit is
            // skipped and the destructor of out removes the partial copy.
            ok = n == 0;
            break;
        }
        ok = out.Write(buffer, static_cast<std::size_t>(n));
    }
    ::close(in);
    return ok && out.Commit(flush);
}

}  // namespace platform

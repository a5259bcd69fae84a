#include "devicesync/ReceivedFile.h"

#include <QFile>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CReceivedFile::CReceivedFile(const QString& path)
{
    if (path.isEmpty())
        return;
    m_path = QFile::encodeName(path).toStdString();
    // The bytes go to a file of their own beside the target, which they
    // replace only once complete: a transfer that breaks off leaves the file
    // that was there.
    m_partPath = m_path + ".partXXXXXX";
    m_fd = ::mkostemp(m_partPath.data(), O_CLOEXEC);
    if (m_fd >= 0)
        ::fchmod(m_fd, 0600);
}

CReceivedFile::~CReceivedFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_fd >= 0 && !m_complete)
        ::unlink(m_partPath.c_str());
}

void CReceivedFile::Write(const char* data, std::size_t length)
{
    while (m_fd >= 0 && length > 0) {
        const ssize_t n = ::write(m_fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_failed = true;
            return;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

bool CReceivedFile::Complete()
{
    if (m_fd < 0 || m_failed || m_complete)
        return m_complete;
    // rename replaces a link at the target itself, never what it points to.
    m_complete = ::fsync(m_fd) == 0 && ::rename(m_partPath.c_str(), m_path.c_str()) == 0;
    return m_complete;
}

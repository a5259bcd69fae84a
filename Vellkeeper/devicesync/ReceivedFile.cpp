#include "devicesync/ReceivedFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CReceivedFile::CReceivedFile(const QString& path)
{
    if (path.isEmpty())
        return;
    m_path = QFile::encodeName(path).toStdString();
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd >= 0)
        ::fchmod(m_fd, 0600);
}

CReceivedFile::~CReceivedFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_fd >= 0 && !m_complete)
        ::unlink(m_path.c_str());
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
    m_complete = m_fd >= 0 && !m_failed;
    return m_complete;
}

#include "devicesync/SocketWorker.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

CSocketWorker::CSocketWorker(std::string bindAddress, std::uint16_t port)
    : m_bindAddress(std::move(bindAddress)), m_port(port)
{
}

CSocketWorker::~CSocketWorker()
{
    // A derived worker stops itself in its own destructor, while its Run
    // can still be called; this is the last guard.
    Stop();
}

bool CSocketWorker::Start()
{
    Stop();
    m_error.clear();
    m_socket = OpenSocket(m_error);
    if (m_socket < 0)
        return false;
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(m_socket, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
        m_boundPort = ntohs(bound.sin_port);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0) {
        m_error = std::string("eventfd: ") + std::strerror(errno);
        ::close(m_socket);
        m_socket = -1;
        return false;
    }
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return true;
}

void CSocketWorker::Stop()
{
    if (m_thread.joinable()) {
        m_stop = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
        OnStopRequested();
        m_thread.join();
    }
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_wake >= 0)
        ::close(m_wake);
    m_socket = -1;
    m_wake = -1;
}

bool CSocketWorker::WaitReadable(int timeoutMs)
{
    pollfd fds[2] = {{m_wake, POLLIN, 0}, {m_socket, POLLIN, 0}};
    for (;;) {
        if (m_stop)
            return false;
        const int n = ::poll(fds, 2, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || m_stop || (fds[0].revents & POLLIN))
            return false;
        return (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
    }
}

bool CSocketWorker::WaitForStop(int timeoutMs)
{
    pollfd fd{m_wake, POLLIN, 0};
    while (!m_stop) {
        const int n = ::poll(&fd, 1, timeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    return m_stop;
}

int CSocketWorker::BoundSocket(int type, std::string& error) const
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    if (::inet_pton(AF_INET, m_bindAddress.c_str(), &address.sin_addr) != 1) {
        error = "not an IPv4 address: " + m_bindAddress;
        return -1;
    }
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    // Address reuse lets a listener's port bind again while connections of
    // the last sync wait out TIME_WAIT. A datagram socket has no such wait,
    // and there reuse lets two sockets share a port, the one bound last
    // taking every request: a port another program holds would not show as
    // taken, and a bind to port 0 could be given the port of a discovery
    // socket that also asked for reuse, which then answers no request.
    if ((type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC)) == SOCK_STREAM) {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = "bind to " + m_bindAddress + ':' + std::to_string(m_port) + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

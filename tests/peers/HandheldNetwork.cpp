/*
 * Carries the simulated handheld's traffic over the loopback interface: UDP datagrams for finding
 * the desktop and a TCP connection for the sync. DiscoverDesktop joins the datagram functions into
 * one exchange, and the sender address in its result can be passed on to ConnectTcp. Functions
 * that return a socket give -1 on failure and otherwise leave closing it to the caller.
 */
#include "HandheldNetwork.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vkpeer {

namespace {

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

}  // namespace

// With port 0 the system picks a free port, which LocalPort can then report.
int LoopbackUdpSocket(std::uint16_t port, bool reuseAddress)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    // Has to be set before bind to have an effect on it.
    if (reuseAddress)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = Loopback(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::uint16_t LocalPort(int socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

bool SendDatagram(int socket, std::uint16_t port, const std::string& bytes)
{
    const sockaddr_in address = Loopback(port);
    return ::sendto(socket, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address),
                    sizeof address) == static_cast<ssize_t>(bytes.size());
}

std::optional<Datagram> ReceiveDatagram(int socket, std::chrono::milliseconds timeout)
{
    pollfd fd{socket, POLLIN, 0};
    int n = 0;
    // A signal may interrupt the wait; each new try starts with the full timeout.
    do
        n = ::poll(&fd, 1, static_cast<int>(timeout.count()));
    while (n < 0 && errno == EINTR);
    if (n <= 0)
        return std::nullopt;
    // A datagram longer than 2048 bytes is cut to that length. An empty one is still a result,
    // with no bytes in it.
    char buffer[2048];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got = ::recvfrom(socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0)
        return std::nullopt;
    Datagram datagram;
    datagram.bytes.assign(buffer, static_cast<std::size_t>(got));
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    datagram.fromAddress = text;
    datagram.fromPort = ntohs(from.sin_port);
    return datagram;
}

// The Android request names the port for the reply, as in "AndroidSyncRequest|40001"; the iPhone
// request carries none.
std::string DiscoveryRequest(EHandheldKind kind, std::uint16_t replyPort)
{
    return kind == EHandheldKind::iPhone ? std::string("iPhoneSyncRequest")
                                         : "AndroidSyncRequest|" + std::to_string(replyPort);
}

std::optional<Datagram> DiscoverDesktop(EHandheldKind kind, std::uint16_t discoveryPort,
                                        std::chrono::milliseconds timeout)
{
    const int fd = LoopbackUdpSocket();
    if (fd < 0)
        return std::nullopt;
    std::optional<Datagram> reply;
    // The socket is already bound, so its port is known before the request is built. Sending and
    // receiving on the same socket catches a reply sent to either the source port or the named
    // one.
    if (SendDatagram(fd, discoveryPort, DiscoveryRequest(kind, LocalPort(fd))))
        reply = ReceiveDatagram(fd, timeout);
    ::close(fd);
    return reply;
}

int ConnectTcp(const std::string& address, std::uint16_t port)
{
    // Only ever a loopback peer.
    in_addr v4{};
    in6_addr v6{};
    const bool isV4 = ::inet_pton(AF_INET, address.c_str(), &v4) == 1;
    const bool isV6 = !isV4 && ::inet_pton(AF_INET6, address.c_str(), &v6) == 1;
    if ((isV4 && (ntohl(v4.s_addr) >> 24) != 127) || (isV6 && !IN6_IS_ADDR_LOOPBACK(&v6)) || (!isV4 && !isV6))
        return -1;
    const int fd = ::socket(isV4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int result = -1;
    if (isV4) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr = v4;
        to.sin_port = htons(port);
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } else {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_addr = v6;
        to.sin6_port = htons(port);
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    if (result != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace vkpeer

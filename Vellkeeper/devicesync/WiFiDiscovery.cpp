/*
 * Answers handheld discovery requests over UDP from a worker thread. Run waits for a datagram
 * while not paused, and Answer reads it, settles the host name and has the static builder for its
 * kind check the request and fill a fixed-size reply. A request the builder refuses gets no
 * answer.
 */
#include "devicesync/WiFiDiscovery.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::string_view kiPhoneRequest = "iPhoneSyncRequest";
constexpr std::string_view kAndroidRequest = "AndroidSyncRequest";

// A datagram is text up to its first NUL byte.
std::string_view TextOf(const char* data, std::size_t length)
{
    const std::string_view all(data, length);
    // Without a NUL, find gives npos and substr keeps the whole datagram.
    return all.substr(0, all.find('\0'));
}

template <std::size_t N>
void PutText(std::array<char, N>& block, std::size_t offset, std::size_t room, std::string_view text)
{
    // Room includes the terminating NUL the zero fill leaves.
    const std::size_t n = std::min(text.size(), room - 1);
    std::memcpy(block.data() + offset, text.data(), n);
}

} // namespace

CWiFiDiscovery::CWiFiDiscovery(EKind kind, std::string bindAddress, std::uint16_t port, std::string hostName,
                               std::function<bool()> paused)
    : CSocketWorker(std::move(bindAddress), port),
      m_kind(kind),
      m_hostName(std::move(hostName)),
      m_hostNameKnown(!m_hostName.empty()),
      m_paused(std::move(paused))
{
}

// Stopping here, not in the base destructor, matters because Run uses members of this class that
// would be gone by then.
CWiFiDiscovery::~CWiFiDiscovery() { Stop(); }

std::optional<std::array<char, CWiFiDiscovery::kiPhoneDatagramSize>>
CWiFiDiscovery::iPhoneReply(std::string_view request, const std::string& fullHostName)
{
    if (request.find(kiPhoneRequest) == std::string_view::npos)
        return std::nullopt;
    // Three zero-filled text fields make up the block: 256 + 30 + 30 = 316 bytes.
    std::array<char, kiPhoneDatagramSize> reply{};
    PutText(reply, 0, 256, fullHostName);
    PutText(reply, 256, 30, "8");
    PutText(reply, 286, 30, "10");
    return reply;
}

std::optional<std::array<char, CWiFiDiscovery::kAndroidDatagramSize>>
CWiFiDiscovery::AndroidReply(std::string_view request, const std::string& hostName, std::uint16_t& replyPort)
{
    if (request.find(kAndroidRequest) == std::string_view::npos)
        return std::nullopt;
    const std::size_t bar = request.find('|');
    if (bar == std::string_view::npos)
        return std::nullopt;
    // The leading digits after the bar; none, 0, or more than a port holds
    // names no port to answer at.
    std::uint32_t port = 0;
    for (const char c : request.substr(bar + 1)) {
        if (c < '0' || c > '9')
            break;
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so the 32-bit value can't overflow however many follow.
        // "|5001x" gives 5001, while "|70000" is refused at its last digit.
        if (port > 65535)
            return std::nullopt;
    }
    if (port == 0)
        return std::nullopt;
    replyPort = static_cast<std::uint16_t>(port);
    std::array<char, kAndroidDatagramSize> reply{};
    PutText(reply, 0, reply.size(), hostName);
    return reply;
}

std::string CWiFiDiscovery::SystemHostName()
{
    char name[256] = {};
    // One byte is held back, so the zeroed array stays terminated even if the name is cut.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

std::string CWiFiDiscovery::SystemFullHostName()
{
    const std::string name = SystemHostName();
    if (name.empty())
        return {};
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* result = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || !result)
        return {};
    // The name belongs to the result list, so it is copied before the list is freed.
    std::string full = result->ai_canonname ? result->ai_canonname : "";
    ::freeaddrinfo(result);
    return full;
}

int CWiFiDiscovery::OpenSocket(std::string& error)
{
    // Non-blocking, because a socket reported readable can still have nothing to read, and a
    // blocking recvfrom would then keep Run from noticing a stop.
    return BoundSocket(SOCK_DGRAM | SOCK_NONBLOCK, error);
}

void CWiFiDiscovery::Run()
{
    while (!StopRequested()) {
        // While paused the requests stay queued: look again a little later.
        if (m_paused && m_paused()) {
            WaitForStop(kPausePollMs);
            continue;
        }
        // The pause is asked about again because it may have begun during the wait of up to 300
        // ms; the datagram then stays queued.
        if (WaitReadable(kPausePollMs) && !(m_paused && m_paused()))
            Answer();
    }
}

void CWiFiDiscovery::Answer()
{
    char datagram[kiPhoneDatagramSize];
    const std::size_t size = m_kind == EKind::iPhone ? kiPhoneDatagramSize : kAndroidDatagramSize;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(Socket(), datagram, size, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0 || fromLength != sizeof from || from.sin_family != AF_INET)
        return;
    const std::string_view request = TextOf(datagram, static_cast<std::size_t>(n));
    if (!m_hostNameKnown) {
        // Looked up on this thread, once, when the first request came: the
        // lookup may take a while and must not hold up the interface.
        m_hostName = m_kind == EKind::iPhone ? SystemFullHostName() : SystemHostName();
        // Set even when the lookup gave an empty name, so a failed lookup isn't repeated for later
        // requests.
        m_hostNameKnown = true;
    }
    // A reply that cannot be sent is dropped.
    if (m_kind == EKind::iPhone) {
        if (const auto reply = iPhoneReply(request, m_hostName))
            ::sendto(Socket(), reply->data(), reply->size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&from),
                     sizeof from);
        return;
    }
    std::uint16_t port = 0;
    if (const auto reply = AndroidReply(request, m_hostName, port)) {
        // Only the port is replaced, in network byte order; the answer still goes to the sender's
        // address.
        from.sin_port = htons(port);
        ::sendto(Socket(), reply->data(), reply->size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&from),
                 sizeof from);
    }
}

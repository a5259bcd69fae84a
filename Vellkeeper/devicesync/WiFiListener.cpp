#include "devicesync/WiFiListener.h"

#include "devicesync/SyncController.h"
#include "devicesync/SyncSession.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kAcceptRetryMs = 100;

} // namespace

CWiFiListener::CWiFiListener(CSyncController& controller, std::string bindAddress, std::uint16_t port)
    : CSocketWorker(std::move(bindAddress), port), m_controller(controller)
{
    m_controller.ClearStopRequest();
}

CWiFiListener::~CWiFiListener() { Stop(); }

int CWiFiListener::OpenSocket(std::string& error)
{
    const int fd = BoundSocket(SOCK_STREAM, error);
    if (fd < 0)
        return -1;
    if (::listen(fd, SOMAXCONN) != 0) {
        error = std::string("listen: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

void CWiFiListener::Run()
{
    while (WaitReadable(-1)) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int socket = ::accept4(Socket(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (socket < 0) {
            // Out of descriptors, say: try again shortly rather than spin.
            if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
                WaitForStop(kAcceptRetryMs);
            continue;
        }
        char address[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
        Converse(socket, address);
    }
}

void CWiFiListener::Converse(int socket, const std::string& peerAddress)
{
    {
        std::lock_guard guard(m_lock);
        m_conversation = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
        // A stop that came before the handle was kept must still end it.
        if (StopRequested() && m_conversation >= 0)
            ::shutdown(m_conversation, SHUT_RDWR);
    }
    CSyncSessionList& sessions = CSyncSessionList::GetInstance();
    const std::shared_ptr<CSyncSession> session = sessions.Acquire(peerAddress);
    session->SetSocket(socket);
    m_controller.OnConnection(*session);
    // A conversation that never began leaves its socket to us.
    if (session->GetSocket() == socket) {
        ::close(socket);
        session->SetSocket(0);
    }
    {
        std::lock_guard guard(m_lock);
        if (m_conversation >= 0)
            ::close(m_conversation);
        m_conversation = -1;
    }
    // A session whose conversation ran is done with; one that never began
    // (status 0) is kept for the next connection from the address.
    if (session->GetStatus() != SYNC_STATUS_NONE)
        sessions.Remove(session.get());
    else
        sessions.Release(session.get());
    ++m_conversations;
}

bool CWiFiListener::InConversation() const
{
    std::lock_guard guard(m_lock);
    return m_conversation >= 0;
}

void CWiFiListener::OnStopRequested()
{
    // Work that waits on no socket (the handheld's database) ends too.
    m_controller.RequestStop();
    std::lock_guard guard(m_lock);
    if (m_conversation >= 0)
        ::shutdown(m_conversation, SHUT_RDWR);
}

// A worker thread around one socket of the sync host: the socket is opened
// (bound, and listening for TCP) on the caller's thread, so a port that is
// taken shows at once; the thread then waits on it. A stop request wakes the
// thread wherever it waits and returns only once the thread has ended.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class CSocketWorker
{
public:
    CSocketWorker(std::string bindAddress, std::uint16_t port);
    virtual ~CSocketWorker();
    CSocketWorker(const CSocketWorker&) = delete;
    CSocketWorker& operator=(const CSocketWorker&) = delete;

    // Opens the socket and starts the thread; false (with Error set) when
    // the socket could not be made, bound or put to listen.
    bool Start();
    // Sets the stop request, wakes the thread, waits for its end and closes
    // the socket. Does nothing when not started.
    void Stop();
    bool IsRunning() const { return m_thread.joinable(); }
    // The bound port (the system's pick when 0 was asked for).
    std::uint16_t Port() const { return m_boundPort; }
    const std::string& Error() const { return m_error; }

protected:
    // Makes and binds the socket; -1 with the reason in error on failure.
    virtual int OpenSocket(std::string& error) = 0;
    virtual void Run() = 0;
    // Called by Stop after the stop request and before the wait: wakes what
    // the thread waits on besides its socket.
    virtual void OnStopRequested() {}

    // Waits until the socket is readable (true), or the stop request or the
    // time-out (-1 for none) came (false).
    bool WaitReadable(int timeoutMs);
    // Waits for the stop request only; true when it came.
    bool WaitForStop(int timeoutMs);
    bool StopRequested() const { return m_stop.load(); }
    int Socket() const { return m_socket; }
    const std::string& BindAddress() const { return m_bindAddress; }
    std::uint16_t RequestedPort() const { return m_port; }

    // An IPv4 socket of the type bound to the address and port, with
    // SO_REUSEADDR for a stream socket only; -1 and the reason on failure.
    int BoundSocket(int type, std::string& error) const;

private:
    std::string m_bindAddress;
    std::uint16_t m_port;
    std::uint16_t m_boundPort = 0;
    int m_socket = -1;
    int m_wake = -1;
    std::atomic<bool> m_stop{false};
    std::string m_error;
    std::thread m_thread;
};

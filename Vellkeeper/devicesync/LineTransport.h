// The socket primitives of the handheld line protocol: command words without
// terminator, replies taken with one receive each, and files in the two
// framings (the iPhone app acknowledges every 4096-byte block, the Android
// app only the whole file).
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

class CLineTransport
{
public:
    enum class EFraming { iPhone, Android };
    static constexpr std::size_t kBlockSize = 4096;
    // Reply buffer sizes: a reply holds at most one byte less.
    static constexpr int kAck = 3;
    static constexpr int kCommand = 32;
    static constexpr int kListCommand = 201;
    static constexpr int kFileName = 512;
    static constexpr int kFileSize = 50;
    // The largest file the handheld apps' frames carry: they read a file's
    // size as a signed 32-bit number.
    static constexpr std::uint64_t kMaxFrameFileSize = 0x7FFFFFFF;

    CLineTransport(int socket, EFraming framing) : m_socket(socket), m_framing(framing) {}

    int Socket() const { return m_socket; }
    // Every receive waits at most receiveTimeout and never past the deadline;
    // once the deadline has passed the connection is shut down, so that
    // whatever comes next fails at once.
    void SetDeadline(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds receiveTimeout);
    EFraming Framing() const { return m_framing; }
    // Whether a send or a receive failed (the connection closed, broke or
    // timed out) since the transport was made or last cleared.
    bool Failed() const { return m_failed; }
    void ClearFailed() { m_failed = false; }

    bool SendCommand(std::string_view text) const;
    // One receive of at most size - 1 bytes; empty when the receive failed or
    // the connection is closed.
    std::string RecvReply(int size) const;
    // A command word of the handheld. When the handheld sent two words
    // without waiting in between, only the first known word is taken and the
    // rest stays for the next read.
    std::string RecvCommand(int size = kCommand) const;

    // Reads a file frame (the name was read by the caller) into path, created
    // 0600 without following a link; with an empty path, or a size above
    // maxSize, the frame is read and thrown away. An incomplete file is
    // removed. False when the connection failed. refused, when given, is set
    // when a file was meant for the path and did not reach it whole (too
    // large, or not written): the target keeps what it held.
    bool ReceiveFile(const QString& path, std::uint64_t maxSize, bool* refused = nullptr) const;
    // Sends the file's frame under the name (the path's file name when
    // empty); a file that does not open is announced with the size -1.
    // False when the connection failed.
    bool SendFile(const QString& path, const QString& name = {}) const;

    // Receive and send time-out of the socket.
    static void SetReceiveTimeout(int socket, int milliseconds);
    static void ShutdownAndClose(int socket);
    // Every byte, in as many sends as needed; false when the connection failed.
    static bool SendAll(int socket, const void* data, std::size_t length);

private:
    bool SendBytes(const void* data, std::size_t length) const;
    // Exactly length bytes, in as many receives as needed.
    bool RecvExactly(void* data, std::size_t length) const;
    // Up to length bytes, as they arrive; 0 on failure.
    std::size_t RecvSome(void* data, std::size_t length) const;
    // False when nothing came within the time-out or the deadline.
    bool WaitReadable() const;

    int m_socket;
    EFraming m_framing;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
    std::chrono::milliseconds m_receiveTimeout{0};
    mutable bool m_failed = false;
};

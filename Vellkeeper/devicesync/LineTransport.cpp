/*
 * Exchanges short text commands and whole files with a handheld over a connected socket. Reads
 * wait in WaitReadable, which applies the overall deadline and the receive time-out, before they
 * touch the socket. Files go as a name or size, an acknowledgement, then blocks: with iPhone
 * framing each block is acknowledged, with Android framing only the end is. A failed send or
 * receive sets m_failed and nothing here clears it, so callers can detect failures that a return
 * value does not show.
 */
#include "devicesync/LineTransport.h"

#include "devicesync/ReceivedFile.h"

#include "platform/TextCodec.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The words a handheld sends on its own; used to split two of them that
// arrived in one receive.
constexpr std::array<std::string_view, 8> kHandheldWords = {
    "SendDesktopCustomIcons", "SendDesktopDatabase", "SyncHasToStop", "SyncFinalize",
    "SyncSuccess",            "EndOfFiles",          "FileSend",      "OK"};

// Stops at the first other character: "120 bytes" gives 120, while "-1" and empty text give 0.
std::uint64_t LeadingDigits(const std::string& text)
{
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        // Up to this bound value * 10 + 9 still fits 64 bits. Beyond it the largest value is
        // returned instead of wrapping round to a small size.
        if (value > (UINT64_MAX - 9) / 10)
            return UINT64_MAX;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

} // namespace

bool CLineTransport::SendBytes(const void* data, std::size_t length) const
{
    const bool sent = SendAll(m_socket, data, length);
    // Sticky: a later success does not clear an earlier failure.
    m_failed = m_failed || !sent;
    return sent;
}

bool CLineTransport::SendAll(int socket, const void* data, std::size_t length)
{
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(socket, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool CLineTransport::SendCommand(std::string_view text) const
{
    // No terminator or line break is added, so two commands sent in a row can reach the other side
    // joined.
    return SendBytes(text.data(), text.size());
}

void CLineTransport::SetDeadline(std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds receiveTimeout)
{
    m_deadline = deadline;
    m_receiveTimeout = receiveTimeout;
}

bool CLineTransport::WaitReadable() const
{
    using Clock = std::chrono::steady_clock;
    if (m_deadline == Clock::time_point::max())
        return true;  // the socket's own time-out applies
    for (;;) {
        // Rounded up, so a remaining 0.4 ms waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - Clock::now());
        if (left.count() <= 0) {
            ::shutdown(m_socket, SHUT_RDWR);
            return false;
        }
        // With 5000 ms left and a 2000 ms time-out, a silent poll ends the wait at the time-out.
        // With 1500 ms left, wait equals left, so the loop comes round and the deadline branch
        // shuts the socket down.
        const auto wait = m_receiveTimeout.count() > 0 ? std::min(left, m_receiveTimeout) : left;
        pollfd p{m_socket, POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(wait.count(), INT32_MAX)));
        if (n < 0 && errno == EINTR)
            continue;
        // A hang-up or socket error also counts as readable; the recv that follows reports it.
        if (n > 0)
            return true;
        if (n < 0 || wait < left)
            return false;  // the receive's own time-out
    }
}

std::size_t CLineTransport::RecvSome(void* data, std::size_t length) const
{
    // Returned before recv, whose 0 would be taken for a closed connection and set m_failed.
    if (length == 0)
        return 0;
    if (!WaitReadable()) {
        m_failed = true;
        return 0;
    }
    for (;;) {
        const ssize_t n = ::recv(m_socket, data, length, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A 0 from recv means the peer closed in an orderly way, which counts as a failure here
        // too.
        m_failed = m_failed || n <= 0;
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

bool CLineTransport::RecvExactly(void* data, std::size_t length) const
{
    char* p = static_cast<char*>(data);
    while (length > 0) {
        // Each piece gets a fresh receive time-out; only the deadline bounds the whole read.
        const std::size_t n = RecvSome(p, length);
        if (n == 0)
            return false;
        p += n;
        length -= n;
    }
    return true;
}

// Makes a single receive of at most size - 1 bytes, so the reply may be shorter than what the peer
// sent.
std::string CLineTransport::RecvReply(int size) const
{
    if (size <= 1)
        return {};
    std::string buffer(static_cast<std::size_t>(size - 1), '\0');
    const std::size_t n = RecvSome(buffer.data(), buffer.size());
    buffer.resize(n);
    return buffer;
}

std::string CLineTransport::RecvCommand(int size) const
{
    if (size <= 1)
        return {};
    std::string buffer(static_cast<std::size_t>(size - 1), '\0');
    if (!WaitReadable()) {
        m_failed = true;
        return {};
    }
    ssize_t n;
    // Peeking leaves the bytes queued, so only the first word is consumed afterwards. From
    // "SyncSuccessOK" 11 bytes are taken and "OK" waits for the next call.
    do
        n = ::recv(m_socket, buffer.data(), buffer.size(), MSG_PEEK);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        m_failed = true;
        return {};
    }
    buffer.resize(static_cast<std::size_t>(n));
    std::size_t take = buffer.size();
    for (const std::string_view word : kHandheldWords) {
        // Text equal to a word needs no split, and text that starts with none of them is taken
        // whole.
        if (buffer.size() > word.size() && std::string_view(buffer).substr(0, word.size()) == word) {
            take = word.size();
            break;
        }
    }
    buffer.resize(take);
    if (!RecvExactly(buffer.data(), take))
        return {};
    return buffer;
}

bool CLineTransport::ReceiveFile(const QString& path, std::uint64_t maxSize, bool* refused) const
{
    if (refused)
        *refused = false;
    const std::uint64_t size = LeadingDigits(RecvReply(kFileSize));
    if (!SendCommand("OK"))
        return false;
    // A file over maxSize is still read to its end, so the conversation stays in step; only the
    // path given to the writer is empty.
    CReceivedFile out(size <= maxSize ? path : QString());
    std::vector<char> block(kBlockSize);
    std::uint64_t left = size;
    while (left > 0) {
        if (m_framing == EFraming::iPhone) {
            // The acknowledgement may go out only after a full block, or the last shorter one, has
            // been read.
            const std::size_t length = left < kBlockSize ? static_cast<std::size_t>(left) : kBlockSize;
            if (!RecvExactly(block.data(), length))
                return false;
            out.Write(block.data(), length);
            left -= length;
            if (!SendCommand("OK"))
                return false;
        } else {
            // Bounded by left, so bytes of whatever the handheld sends after the file are not
            // swallowed.
            const std::size_t length = RecvSome(block.data(), left < kBlockSize ? static_cast<std::size_t>(left)
                                                                                 : kBlockSize);
            if (length == 0)
                return false;
            out.Write(block.data(), length);
            left -= length;
        }
    }
    // Refusal is reported apart from the return value, which tells only whether the exchange went
    // through.
    if (!out.Complete() && !path.isEmpty() && refused)
        *refused = true;
    if (m_framing == EFraming::Android)
        return SendCommand("OK");
    return true;
}

bool CLineTransport::SendFile(const QString& path, const QString& wireName) const
{
    const QString shown = wireName.isEmpty() ? QFileInfo(path).fileName() : wireName;
    const std::string name = platform::WideToAnsi(shown.toStdU16String()).substr(0, 1023);
    if (!SendCommand(name))
        return false;
    // The content of the reply is ignored; a failed receive shows in m_failed.
    RecvReply(kAck);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A size of -1 tells the handheld there is no file to come. The result is still true
        // because the exchange was completed.
        SendCommand("-1");
        RecvReply(kAck);
        return true;
    }
    const qint64 size = file.size();
    if (!SendCommand(std::to_string(size)))
        return false;
    RecvReply(kAck);
    std::vector<char> block(kBlockSize);
    qint64 left = size;
    while (left > 0) {
        // Never reads past the announced size, even if the file has grown since.
        const qint64 n = file.read(block.data(), std::min<qint64>(left, static_cast<qint64>(kBlockSize)));
        if (n <= 0)
            break;
        if (!SendBytes(block.data(), static_cast<std::size_t>(n)))
            return false;
        left -= n;
        if (m_framing == EFraming::iPhone)
            RecvReply(kAck + 1);
    }
    if (m_framing == EFraming::Android)
        RecvReply(kAck + 1);
    return true;
}

void CLineTransport::SetReceiveTimeout(int socket, int milliseconds)
{
    timeval tv{};
    // 1500 ms becomes 1 s and 500000 µs. Zero switches the time-out off, so calls may block
    // without limit.
    tv.tv_sec = milliseconds / 1000;
    tv.tv_usec = (milliseconds % 1000) * 1000;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // A handheld that stops reading must not hold a send for ever either.
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void CLineTransport::ShutdownAndClose(int socket)
{
    // Descriptor 0 is treated as no socket, like negative values.
    if (socket <= 0)
        return;
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

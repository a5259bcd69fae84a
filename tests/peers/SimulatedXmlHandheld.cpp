/*
 * Plays the handheld's half of the XML sync as one straight sequence: message lengths are known
 * beforehand, so XmlWire reads exact byte counts and needs no buffer. Run goes through version,
 * database, result, the files the desktop sends and the files it takes. ReceiveFromDesktop and
 * SendToDesktop carry one file each, with its acknowledgements. A step that fails leads to the
 * finish lambda, which notes whether the desktop closed the connection and then closes the socket.
 */
#include "SimulatedXmlHandheld.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vkpeer {
namespace {

constexpr std::size_t kChunk = 4096;
constexpr std::size_t kSizeField = 10;
constexpr std::size_t kNameBlock = 260;
constexpr std::size_t kResultWord = 8;

class XmlWire
{
public:
    XmlWire(int fd, std::chrono::milliseconds timeout) : m_fd(fd), m_timeout(timeout) {}

    bool Send(std::string_view bytes, std::size_t piece = 1 << 20)
    {
        while (!bytes.empty()) {
            // The piece size caps each send call. A 0 is raised to 1, since a send of no bytes
            // returns 0 and would count as a failure below.
            const std::size_t length = std::min(bytes.size(), std::max<std::size_t>(piece, 1));
            const ssize_t n = ::send(m_fd, bytes.data(), length, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Exactly length bytes; nullopt when the connection closed or went
    // silent first.
    std::optional<std::string> Exactly(std::size_t length)
    {
        // Bytes beyond the length stay in the kernel, so the next call starts right behind them. A
        // length of 0 succeeds without reading.
        std::string out(length, '\0');
        std::size_t got = 0;
        while (got < length) {
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(m_timeout.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return std::nullopt;
            const ssize_t n = ::recv(m_fd, out.data() + got, length - got, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // Set by an orderly close alone; after a time-out or an error, finish still waits
                // for the close itself.
                m_closed = n == 0;
                return std::nullopt;
            }
            got += static_cast<std::size_t>(n);
        }
        return out;
    }

    // True when the desktop closes the connection (nothing more arrives).
    bool WaitForClose()
    {
        char byte;
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(m_timeout.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            const ssize_t n = ::recv(m_fd, &byte, 1, 0);
            if (n == 0)
                return true;
            // An error such as a reset counts as closed too, while a time-out does not.
            if (n < 0 && errno != EINTR)
                return true;
            if (n > 0)
                m_extra.push_back(byte);
        }
    }

    bool Closed() const { return m_closed; }
    const std::string& Extra() const { return m_extra; }

private:
    int m_fd;
    std::chrono::milliseconds m_timeout;
    bool m_closed = false;
    std::string m_extra;
};

std::string UpToNul(const std::string& bytes)
{
    // Without a NUL, find gives npos and min turns it into the full length. So "120" padded with
    // NULs gives "120", and a field filled to its end stays whole.
    return bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
}

// A file the desktop sends: the size field, "OK", the bytes (acknowledged
// per chunk on Windows Phone 7), the last "OK". The desktop's failure form
// (size 0) is acknowledged once on BlackBerry, twice on Windows Phone 7.
std::optional<std::string> ReceiveFromDesktop(XmlWire& wire, EXmlHandheldKind kind, XmlHandheldTranscript& t)
{
    const auto field = wire.Exactly(kSizeField);
    if (!field)
        return std::nullopt;
    t.returnedSizeFields.push_back(*field);
    const long long size = std::strtoll(UpToNul(*field).c_str(), nullptr, 10);
    if (!wire.Send("OK"))
        return std::nullopt;
    std::string bytes;
    // The empty string returned here is a valid result; nullopt stands for a failed connection.
    if (size <= 0) {
        if (kind == EXmlHandheldKind::WindowsPhone7 && !wire.Send("OK"))
            return std::nullopt;
        return bytes;
    }
    while (bytes.size() < static_cast<std::size_t>(size)) {
        // On Windows Phone 7, 10000 bytes come as 4096, 4096 and 1808, with an "OK" for the size,
        // one per chunk and a last one, five in all. On BlackBerry the chunk is all that is left,
        // so the loop runs once and two go out.
        const std::size_t chunk = kind == EXmlHandheldKind::WindowsPhone7
                                      ? std::min(kChunk, static_cast<std::size_t>(size) - bytes.size())
                                      : static_cast<std::size_t>(size) - bytes.size();
        const auto part = wire.Exactly(chunk);
        if (!part)
            return std::nullopt;
        bytes += *part;
        if (kind == EXmlHandheldKind::WindowsPhone7) {
            t.returnedChunks.push_back(chunk);
            if (!wire.Send("OK"))
                return std::nullopt;
        }
    }
    if (!wire.Send("OK"))
        return std::nullopt;
    return bytes;
}

// A file the handheld sends: its size as text, then after the desktop's "OK"
// the bytes, then the desktop's last "OK".
bool SendToDesktop(XmlWire& wire, const std::string& bytes, const std::string& sizeText, std::size_t piece,
                   std::optional<std::size_t> cutAfter = std::nullopt)
{
    // The scripted size text may differ from the real length. The desktop's reply is counted as
    // two bytes, and its content is not compared.
    if (!wire.Send(sizeText.empty() ? std::to_string(bytes.size()) : sizeText) || !wire.Exactly(2))
        return false;
    // Reports failure even when the bytes went out, so that Run stops here. A cut beyond the end
    // sends the whole file.
    if (cutAfter) {
        wire.Send(std::string_view(bytes).substr(0, *cutAfter), piece);
        return false;
    }
    return wire.Send(bytes, piece) && wire.Exactly(2);
}

} // namespace

XmlHandheldTranscript SimulatedXmlHandheld::Run(int socket, const XmlHandheldScript& script,
                                                std::chrono::milliseconds timeout)
{
    XmlHandheldTranscript t;
    XmlWire wire(socket, timeout);
    // Each return of Run goes through here, so the transcript is completed and the socket closed
    // whatever step was reached. A close already seen makes the wait unnecessary.
    const auto finish = [&] {
        t.closedByDesktop = wire.Closed() || wire.WaitForClose();
        if (!wire.Extra().empty())
            t.unexpected.push_back(wire.Extra());
        ::close(socket);
        return t;
    };

    const auto version = wire.Exactly(15);
    if (!version)
        return finish();
    t.versionWord = *version;
    wire.Send(script.versionAnswer);
    if (script.versionAnswer != "OK")
        return finish();
    const auto ask = wire.Exactly(12);
    if (!ask)
        return finish();
    t.askedForDatabase = *ask == "SendDatabase";
    // A different request is noted, but the run goes on as if the database had been asked for.
    if (!t.askedForDatabase)
        t.unexpected.push_back(*ask);
    if (script.silentOnDatabase)
        return finish();
    if (!SendToDesktop(wire, script.database, script.databaseSizeText, script.pieceSize, script.closeAfterDatabaseBytes)) {
        // Ending the sending side alone lets the desktop read end of stream, while this side can
        // still read and notice the desktop's own close.
        if (script.closeAfterDatabaseBytes)
            ::shutdown(socket, SHUT_WR);
        return finish();
    }

    const auto result = wire.Exactly(kResultWord);
    if (!result)
        return finish();
    t.resultWord = *result;
    // "00000000" is followed by a database, "00000004" leads straight to the attachments, and
    // another result ends the conversation.
    if (t.resultWord == "00000000") {
        t.returnedDatabase = ReceiveFromDesktop(wire, m_kind, t);
        if (!t.returnedDatabase)
            return finish();
    }
    if (t.resultWord != "00000000" && t.resultWord != "00000004")
        return finish();

    // The desktop's attachments, then the ones it takes.
    const auto sendCount = wire.Exactly(kSizeField);
    if (!sendCount || !wire.Send("OK"))
        return finish();
    t.returnedSizeFields.push_back(*sendCount);
    // Text that is no number gives 0 and skips the loop, as a count of 0 does.
    for (long long n = std::strtoll(UpToNul(*sendCount).c_str(), nullptr, 10); n > 0; --n) {
        const auto block = wire.Exactly(kNameBlock);
        if (!block || !wire.Send("OK"))
            return finish();
        t.nameBlocks.push_back(*block);
        const auto file = ReceiveFromDesktop(wire, m_kind, t);
        if (!file)
            return finish();
        t.sentToHandheld[UpToNul(*block)] = *file;
    }
    const auto takeCount = wire.Exactly(kSizeField);
    if (!takeCount || !wire.Send("OK"))
        return finish();
    t.returnedSizeFields.push_back(*takeCount);
    for (long long n = std::strtoll(UpToNul(*takeCount).c_str(), nullptr, 10); n > 0; --n) {
        const auto block = wire.Exactly(kNameBlock);
        if (!block || !wire.Send("OK"))
            return finish();
        t.nameBlocks.push_back(*block);
        const std::string name = UpToNul(*block);
        t.takenNames.push_back(name);
        // The desktop sends two bytes between the name's "OK" and the size. Left unread, they
        // would pass for its reply to the size and shift the later steps.
        if (!wire.Exactly(2))
            return finish();
        const auto it = script.attachments.find(name);
        // For a name not held, "0" goes out and no data follows, yet both two-byte replies are
        // still awaited.
        if (!SendToDesktop(wire, it == script.attachments.end() ? std::string() : it->second, {}, script.pieceSize))
            return finish();
    }
    return finish();
}

} // namespace vkpeer

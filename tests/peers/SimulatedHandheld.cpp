/*
 * Plays the handheld's half of a Wi-Fi sync as a loop that reacts to desktop words.
 * SimulatedHandheld::Run wraps the socket in a Wire, which cuts the byte stream into words or
 * fixed lengths, and passes it to a Conversation, which answers word by word and fills the
 * transcript. Two pieces of state steer the answers: the sync mode, set by the desktop's mode
 * word, and the phase, which decides where a received file goes. The two functions at the end
 * supply connected sockets, one end for each side.
 */
#include "SimulatedHandheld.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vkpeer {
namespace {

// Serves as the receive buffer size and also as the iPhone's block size, which is acknowledged
// block by block, so a change here alters the protocol too.
constexpr std::size_t kBlock = 4096;

// Everything the desktop says on its own, longest first where one word
// begins another.
constexpr std::array<std::string_view, 14> kDesktopWords = {
    "SendNewAndModifiedAttachments", "SyncModeSynchronization", "SyncModeDesktopOverides", "SyncModeIphoneOverides",
    "ReceiveDesktopVersion",         "SendiPhoneCustomIcons",   "SendiPhoneDatabase",      "Vellkeepv6.2db9",
    "EndConnection",                 "SyncFinalize",            "EndOfFiles",              "SyncFailed",
    "FileSend",                      "OK"};

std::string ReadWholeFile(const std::string& path)
{
    // In one read: byte by byte, a file of a hundred megabytes took the
    // sanitized tests a quarter of a minute.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    in.seekg(0);
    if (!bytes.empty() && !in.read(bytes.data(), size))
        bytes.clear();
    return bytes;
}

// Buffers what arrives, because a stream socket keeps no message borders: one recv may bring half
// a word or several. The descriptor is borrowed, and the time-out starts anew for each wait.
class Wire
{
public:
    Wire(int fd, std::chrono::milliseconds timeout) : m_fd(fd), m_timeout(timeout) {}

    bool Send(std::string_view bytes)
    {
        while (!bytes.empty()) {
            // A closed connection gives an error here in place of a SIGPIPE, which would end the
            // test process.
            const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // The next word of the desktop: a known word when the bytes begin with
    // one, else everything that has arrived (a name, a size, a code).
    std::string Word()
    {
        // With "SyncF" buffered, "SyncFinalize" and "SyncFailed" are both still possible, so it
        // waits for more. From "OKFileSend" it takes "OK" and keeps "FileSend" for the next call.
        // "1234" begins no known word and is taken whole, which relies on the desktop pausing for
        // an "OK" after a name or size.
        for (;;) {
            if (m_buffer.empty() && !Fill())
                return {};
            bool partial = false;
            for (const std::string_view word : kDesktopWords) {
                if (m_buffer.compare(0, word.size(), word) == 0 && m_buffer.size() >= word.size())
                    return Take(word.size());
                if (word.substr(0, m_buffer.size()) == m_buffer)
                    partial = true;
            }
            if (!partial)
                return Take(m_buffer.size());
            if (!Fill())
                return Take(m_buffer.size());
        }
    }

    // A length of 0 returns at once without reading. On failure the result is empty and the bytes
    // that did come stay buffered.
    std::string Exactly(std::size_t length)
    {
        while (m_buffer.size() < length)
            if (!Fill())
                return {};
        return Take(length);
    }

    // Waits until the desktop closes the connection.
    void WaitForClose()
    {
        // Data that still arrives is thrown away, and a time-out ends the wait just as a close
        // does.
        while (Fill())
            m_buffer.clear();
    }

private:
    bool Fill()
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(m_timeout.count())) <= 0)
            return false;
        char data[kBlock];
        const ssize_t n = ::recv(m_fd, data, sizeof data, 0);
        if (n <= 0)
            return false;
        m_buffer.append(data, static_cast<std::size_t>(n));
        return true;
    }
    std::string Take(std::size_t n)
    {
        std::string word = m_buffer.substr(0, n);
        m_buffer.erase(0, n);
        return word;
    }

    int m_fd;
    std::chrono::milliseconds m_timeout;
    std::string m_buffer;
};

// Lives for one run: path, script and wire are held by reference and must outlive it.
class Conversation
{
public:
    Conversation(EHandheldKind kind, const std::string& path, const HandheldScript& script, Wire& wire)
        : m_kind(kind), m_path(path), m_script(script), m_wire(wire)
    {
    }

    // A word is recorded and told to onWord before the script's stops are checked, so the word
    // that triggers a stop is in the transcript too. Words read inside Handle, such as a file's
    // name or an expected "OK", bypass this list.
    HandheldTranscript Run()
    {
        for (;;) {
            const std::string word = m_wire.Word();
            if (word.empty())
                break;
            m_t.words.push_back(word);
            if (m_script.onWord)
                m_script.onWord(word);
            if (!m_script.silentAfter.empty() && word == m_script.silentAfter) {
                m_wire.WaitForClose();
                break;
            }
            if (!m_script.closeAfter.empty() && word == m_script.closeAfter)
                break;
            if (!Handle(word))
                break;
        }
        return m_t;
    }

private:
    enum class EPhase { None, Database, Files, Icons };

    bool iPhone() const { return m_kind == EHandheldKind::iPhone; }

    // A wrong word is used up and noted, but the conversation goes on. A time-out or close is
    // noted as well, with nothing after "got".
    void Expect(const std::string& word)
    {
        const std::string got = m_wire.Word();
        if (got != word)
            m_t.unexpected.push_back("expected " + word + ", got " + got);
    }

    // For 10000 bytes an iPhone sends blocks of 4096, 4096 and 1808 and waits for an "OK" after
    // each, while an Android sends everything and waits once. An empty file thus ends with the
    // size's "OK" on an iPhone, but an Android still waits for one more.
    void SendFrame(const NamedFile& file)
    {
        m_wire.Send("FileSend");
        Expect("OK");
        m_wire.Send(file.first);
        Expect("OK");
        m_wire.Send(std::to_string(file.second.size()));
        Expect("OK");
        const std::string& data = file.second;
        if (iPhone()) {
            for (std::size_t at = 0; at < data.size(); at += kBlock) {
                m_wire.Send(std::string_view(data).substr(at, kBlock));
                Expect("OK");
            }
            return;
        }
        // A scripted size of 0 would keep the loop below from advancing, so it is raised to 1.
        const std::size_t piece = std::max<std::size_t>(1, m_script.pieceSize);
        for (std::size_t at = 0; at < data.size(); at += piece)
            m_wire.Send(std::string_view(data).substr(at, piece));
        Expect("OK");
    }

    void SendList(const std::vector<NamedFile>& files)
    {
        for (const NamedFile& file : files)
            SendFrame(file);
        m_wire.Send("EndOfFiles");
        Expect("OK");
    }

    void ReceiveFrame()
    {
        const std::string name = m_wire.Word();
        m_wire.Send("OK");
        const std::string sizeText = m_wire.Word();
        m_wire.Send("OK");
        const long long announced = std::atoll(sizeText.c_str());
        const std::size_t size = announced > 0 ? static_cast<std::size_t>(announced) : 0;
        m_t.receivedSizes.push_back(size);
        std::string data;
        if (iPhone()) {
            while (data.size() < size) {
                // The last block is cut to what remains, so bytes behind the file stay in the
                // wire: 5000 bytes are taken as 4096 and then 904.
                data += m_wire.Exactly(std::min(kBlock, size - data.size()));
                m_wire.Send("OK");
            }
        } else {
            data = m_wire.Exactly(size);
            // An Android confirms an empty file once more, but not a negative size, which was read
            // as 0 bytes above.
            if (announced >= 0)
                m_wire.Send("OK");
        }
        switch (m_phase) {
        case EPhase::Database: {
            std::ofstream(m_path, std::ios::binary | std::ios::trunc) << data;
            m_t.databaseReceived = true;
            break;
        }
        case EPhase::Icons: m_t.icons[name] = data; break;
        default: m_t.files[name] = data; break;
        }
    }

    // No answer is awaited here: the desktop's next words come through Run's loop, and the new
    // phase makes ReceiveFrame store the files as icons.
    void AskForDesktopIcons()
    {
        m_wire.Send("SendDesktopCustomIcons");
        m_phase = EPhase::Icons;
    }

    // Returns false to end the conversation. Some branches hold a whole exchange through Expect,
    // SendList or ReceiveFrame before Run reads the next word.
    bool Handle(const std::string& word)
    {
        if (word == "ReceiveDesktopVersion") {
            m_wire.Send("OK");
        } else if (word == "Vellkeepv6.2db9") {
            m_wire.Send(m_script.versionAnswer);
        } else if (word == "SendiPhoneDatabase") {
            if (!m_wire.Send("OK"))
                return false;
            Expect("OK");
            if (m_script.stopDatabaseList) {
                m_wire.Send("SyncHasToStop");
                Expect("OK");
            } else {
                // The wallet file is read at this moment, so a change made to it in onWord is
                // still sent.
                if (m_script.databaseList.empty())
                    SendList({{"VellkeepDataBase.db", ReadWholeFile(m_path)}});
                else
                    SendList(m_script.databaseList);
                if (m_script.onDatabaseSent)
                    m_script.onDatabaseSent();
            }
        } else if (word == "SyncModeSynchronization") {
            // Mode 2 is two-way, 1 lets the handheld win and 0 the desktop. It steers the later
            // answers to "SyncFinalize", "OK" and "SendiPhoneCustomIcons".
            m_mode = 2;
            m_wire.Send("OK");
            if (iPhone()) {
                Expect("SendNewAndModifiedAttachments");
                SendList(m_script.attachments);
                m_wire.Send("OK");
            }
        } else if (word == "SyncModeIphoneOverides") {
            m_mode = 1;
            m_wire.Send("OK");
            if (iPhone()) {
                Expect("OK");
                SendList(m_script.attachments);
            }
        } else if (word == "SyncModeDesktopOverides") {
            m_mode = 0;
            m_wire.Send("OK");
        } else if (word == "SyncFinalize") {
            if (m_mode == 1) {
                m_wire.Send(m_script.confirmation);
            } else {
                // One case skips this extra "OK" exchange, an iPhone in mode 0, and asks for the
                // database straight away.
                if (!(iPhone() && m_mode == 0)) {
                    m_wire.Send("OK");
                    Expect("OK");
                }
                m_wire.Send("SendDesktopDatabase");
                Expect("OK");
                m_wire.Send("OK");
                // From here on a received file overwrites the wallet, until "EndOfFiles" moves the
                // phase on to attachments.
                m_phase = EPhase::Database;
            }
        } else if (word == "FileSend") {
            if (m_phase == EPhase::Database && m_script.stopOnDatabaseOffer) {
                m_wire.Send("SyncHasToStop");
                return true;
            }
            if (m_phase != EPhase::Database && m_t.databaseReceived && m_script.stopOnLaterOffer) {
                m_wire.Send("SyncHasToStop");
                return true;
            }
            m_wire.Send("OK");
            ReceiveFrame();
        } else if (word == "EndOfFiles") {
            m_wire.Send("OK");
            if (m_phase == EPhase::Database)
                m_phase = EPhase::Files;
        } else if (word == "OK") {
            // The desktop asks for the confirmation of what it sent.
            if (m_mode == 2) {
                // An Android asks for the icons right behind its "SyncFinalize". A two-way iPhone
                // sends its own icons first and asks in the "SendiPhoneCustomIcons" branch.
                m_wire.Send(m_script.twoWayAnswer);
                if (m_script.twoWayAnswer == "SyncFinalize" && !iPhone())
                    AskForDesktopIcons();
            } else {
                m_wire.Send(m_script.confirmation);
                if (m_script.confirmation == "SyncSuccess")
                    AskForDesktopIcons();
            }
        } else if (word == "SendiPhoneCustomIcons") {
            SendList(m_script.icons);
            if (m_mode == 2)
                AskForDesktopIcons();
        } else if (word == "SyncFailed") {
            m_wire.Send("OK");
            // The code is read here, between the two "OK"s, so it lands in failureCodes and not
            // among the words.
            m_t.failureCodes.push_back(m_wire.Word());
            m_wire.Send("OK");
        } else if (word == "EndConnection") {
            m_wire.Send("OK");
            m_t.ended = true;
            return false;
        } else {
            m_t.unexpected.push_back(word);
        }
        return true;
    }

    EHandheldKind m_kind;
    const std::string& m_path;
    const HandheldScript& m_script;
    Wire& m_wire;
    HandheldTranscript m_t;
    int m_mode = 2;
    EPhase m_phase = EPhase::None;
};

} // namespace

// Takes over the socket: the caller must not close it again afterwards, since its number may by
// then belong to another descriptor.
HandheldTranscript SimulatedHandheld::Run(int socket, const HandheldScript& script, std::chrono::milliseconds timeout)
{
    Wire wire(socket, timeout);
    HandheldTranscript transcript = Conversation(m_kind, m_path, script, wire).Run();
    ::close(socket);
    return transcript;
}

std::pair<int, int> SocketPairConnection()
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return {-1, -1};
    return {fds[0], fds[1]};
}

// Works within one thread, because connect succeeds once the kernel has queued the connection in
// the listener's backlog, before accept is called.
std::pair<int, int> LoopbackConnection()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return {-1, -1};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address holds port 0, so the system picks a free port, and getsockname writes it
    // back into address for the connect below.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return {-1, -1};
    }
    const int handheld = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handheld < 0 || ::connect(handheld, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(listener);
        if (handheld >= 0)
            ::close(handheld);
        return {-1, -1};
    }
    // Close-on-exec is asked for again, as the accepted socket does not inherit it from the
    // listener.
    const int desktop = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    if (desktop < 0) {
        ::close(handheld);
        return {-1, -1};
    }
    return {desktop, handheld};
}

}  // namespace vkpeer

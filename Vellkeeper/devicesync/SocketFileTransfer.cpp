/*
 * Exchanges attachment files with a handheld over a connected socket, and removes the desktop's
 * files for deleted records. A batch opens with the number of files; each file then follows as a
 * name block, a size in decimal text and raw bytes, with two-byte acknowledgements in between that
 * keep both ends in step. The ids come from the sets a merge filled, and the form decides where
 * pauses and extra acknowledgements occur. The order of sends and reads is the protocol itself:
 * leaving one out shifts everything after it.
 */
#include "devicesync/SocketFileTransfer.h"

#include "devicesync/LineTransport.h"
#include "devicesync/ReceivedFile.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

namespace {

// One receive of at most length bytes; 0 when it failed or the connection
// closed.
std::size_t RecvSome(int socket, void* data, std::size_t length)
{
    for (;;) {
        const ssize_t n = ::recv(socket, data, length, 0);
        // A signal that interrupts the wait must not pass for a closed connection, so the receive
        // is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
}

} // namespace

QString CSocketFileTransfer::AttachmentName(std::int32_t recordId)
{
    // The id is written as unsigned hexadecimal, so 255 gives ff.zfa and -1 gives ffffffff.zfa,
    // without a minus sign.
    return QString::number(static_cast<std::uint32_t>(recordId), 16) + QStringLiteral(".zfa");
}

bool CSocketFileTransfer::SendBytes(int socket, const void* data, std::size_t length) const
{
    return CLineTransport::SendAll(socket, data, length);
}

bool CSocketFileTransfer::SendSizeField(int socket, std::int64_t value) const
{
    // The field goes out at its full length whatever the number: 1500 is sent as four digits
    // followed by zero bytes.
    std::array<char, kSizeFieldLength> field{};
    const std::string digits = std::to_string(value);
    std::memcpy(field.data(), digits.data(), std::min(digits.size(), field.size()));
    return SendBytes(socket, field.data(), field.size());
}

bool CSocketFileTransfer::SendNameBlock(int socket, const QString& name) const
{
    std::array<char, kNameBlockLength> block{};
    const QByteArray ascii = name.toLatin1();
    // A long name is cut one byte short of the block, so the block always ends in a zero byte.
    std::memcpy(block.data(), ascii.constData(), std::min<std::size_t>(static_cast<std::size_t>(ascii.size()), block.size() - 1));
    return SendBytes(socket, block.data(), block.size());
}

bool CSocketFileTransfer::ReadAck(int socket) const
{
    // Its content is never looked at; both bytes are taken so that an
    // acknowledgement split in two does not leave a byte for the next read.
    char ack[2];
    std::size_t got = 0;
    while (got < sizeof ack) {
        const std::size_t n = RecvSome(socket, ack + got, sizeof ack - got);
        if (n == 0)
            return false;
        got += n;
    }
    return true;
}

void CSocketFileTransfer::Pause() const
{
    // The other forms go on without a delay, as does a pause of zero.
    if (m_form == EForm::BlackBerry && m_pause.count() > 0)
        std::this_thread::sleep_for(m_pause);
}

bool CSocketFileTransfer::ReceiveFile(int socket, const QString& path, std::uint64_t maxSize)
{
    std::optional<CReceivedFile> file;
    file.emplace(path);
    if (!file->IsOpen())
        return false;
    // The extra zeroed byte terminates the text for strtoll even when the receive fills the whole
    // length.
    char text[kSizeTextLength + 1] = {};
    if (RecvSome(socket, text, kSizeTextLength) == 0)
        return false;  // no size came: nothing to take as an empty file
    const long long announced = std::strtoll(text, nullptr, 10);
    // A negative size or text without digits counts as 0 and leads to an empty file.
    const std::uint64_t size = announced > 0 ? static_cast<std::uint64_t>(announced) : 0;
    const bool keep = size <= maxSize;
    // The bytes are still read below, so the connection stays in step although nothing is kept.
    if (!keep)
        file.reset();  // read and thrown away; the file goes
    if (!SendBytes(socket, "OK", 2))
        return false;
    Pause();
    std::vector<char> chunk(kChunkSize);
    std::uint64_t left = size;
    while (left > 0) {
        // Never asks for more than the file still lacks, so bytes that follow it stay in the
        // socket for the next read.
        const std::size_t n = RecvSome(socket, chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunkSize)));
        if (n == 0)
            return false;  // an incomplete file is removed
        if (file)
            file->Write(chunk.data(), n);
        left -= n;
    }
    // Write only remembers a failure while the reading goes on; it surfaces here, where Complete
    // refuses to replace the target. The file is in place before the closing OK tells the handheld
    // so.
    const bool complete = keep && file->Complete();
    return SendBytes(socket, "OK", 2) && complete;
}

bool CSocketFileTransfer::SendFile(int socket, const QString& path)
{
    if (socket <= 0 || path.isEmpty())
        return false;
    QFile file(path);
    // A file whose size does not fit the signed 32-bit size text is not sent.
    if (!file.open(QIODevice::ReadOnly) || file.size() > INT32_MAX) {
        // A size of 0 tells the handheld that no data follows, so it does not wait for a file that
        // cannot be sent.
        SendSizeField(socket, 0);
        ReadAck(socket);
        if (m_form == EForm::WindowsPhone7)
            ReadAck(socket);
        return false;
    }
    const qint64 length = file.size();
    if (!SendSizeField(socket, length))
        return false;
    ReadAck(socket);
    Pause();
    std::vector<char> chunk(kChunkSize);
    qint64 sent = 0;
    while (sent < length) {
        const qint64 n = file.read(chunk.data(), static_cast<qint64>(kChunkSize));
        if (n <= 0 || !SendBytes(socket, chunk.data(), static_cast<std::size_t>(n)))
            break;
        sent += n;
        // This form acknowledges every chunk; the others answer only once after the last one.
        if (m_form == EForm::WindowsPhone7)
            ReadAck(socket);
    }
    file.close();
    ReadAck(socket);
    return sent > 0;
}

std::vector<std::int32_t> CSocketFileTransfer::InOrder(const std::set<std::int32_t>& ids) const
{
    std::vector<std::int32_t> ordered(ids.begin(), ids.end());
    // The set is ordered by signed value, while ids count as unsigned here: -1 and 5 come out as
    // 5, -1.
    std::sort(ordered.begin(), ordered.end(),
              [](std::int32_t a, std::int32_t b) { return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b); });
    return ordered;
}

QString CSocketFileTransfer::PathOf(std::int32_t recordId) const
{
    // No separator is inserted, so the folder has to end with one.
    return m_folder + AttachmentName(recordId);
}

bool CSocketFileTransfer::SendAttachments(int socket)
{
    // The count is sent even when it is 0, so the handheld knows how many name and file rounds to
    // expect.
    SendSizeField(socket, static_cast<std::int64_t>(m_sets.m_sendToDevice.size()));
    ReadAck(socket);
    for (const std::int32_t id : InOrder(m_sets.m_sendToDevice)) {
        SendNameBlock(socket, AttachmentName(id));
        ReadAck(socket);
        SendFile(socket, PathOf(id));
    }
    return true;
}

bool CSocketFileTransfer::ReceiveAttachments(int socket)
{
    SendSizeField(socket, static_cast<std::int64_t>(m_sets.m_takeFromDevice.size()));
    ReadAck(socket);
    for (const std::int32_t id : InOrder(m_sets.m_takeFromDevice)) {
        SendNameBlock(socket, AttachmentName(id));
        ReadAck(socket);
        // This OK follows the handheld's acknowledgement of the name and precedes the size text,
        // which is the first thing ReceiveFile reads.
        SendBytes(socket, "OK", 2);
        ReceiveFile(socket, PathOf(id), m_maxAttachmentSize);
    }
    return true;
}

bool CSocketFileTransfer::DeleteAttachmentFiles()
{
    // Needs no connection; a record without a file is simply passed over, as the result of the
    // removal is not used.
    for (const std::int32_t id : InOrder(m_sets.m_deleteOnDesktop))
        QFile::remove(PathOf(id));
    return true;
}

void CSocketFileTransfer::SendResultCode(int socket, std::string_view word)
{
    // The word is cut at kResultWordLength and sent without a terminator, and no acknowledgement
    // is read.
    if (socket > 0 && !word.empty())
        SendBytes(socket, word.data(), std::min(word.size(), kResultWordLength));
}

void CSocketFileTransfer::CloseConnection(int socket)
{
    CLineTransport::ShutdownAndClose(socket);
}

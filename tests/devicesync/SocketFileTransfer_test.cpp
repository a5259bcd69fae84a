// The framing of the BlackBerry and Windows Phone 7 file transfers, seen
// from a raw peer on the other end of a socket pair.
#include "XmlHandheldFixture.h"

#include "devicesync/SocketFileTransfer.h"

#include <sys/socket.h>
#include <unistd.h>

using namespace xmltest;

namespace {

using EForm = CSocketFileTransfer::EForm;

// The handheld's end: exact reads and plain writes.
struct RawPeer
{
    // The peer does not own this descriptor: whoever opened the socket pair closes it, in TearDown
    // or at the end of a table case.
    int fd;
    // One recv may bring less than was asked, so the loop goes on until the whole length is in. At
    // end of stream or on an error it gives back the part it has, and the caller sees a short
    // string.
    std::string Read(std::size_t length) const
    {
        std::string out(length, '\0');
        std::size_t got = 0;
        while (got < length) {
            const ssize_t n = ::recv(fd, out.data() + got, length - got, 0);
            if (n <= 0)
                return out.substr(0, got);
            got += static_cast<std::size_t>(n);
        }
        return out;
    }
    // MSG_NOSIGNAL turns a write to a closed desktop end into an error result; without it SIGPIPE
    // would end the whole test program.
    void Write(const std::string& bytes) const { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
};

// Fields of fixed width are filled up with zero bytes: "2" in a field of 10 is the digit and nine
// zeros. A text longer than the field would be cut.
std::string PaddedField(const std::string& digits, std::size_t length)
{
    std::string field = digits;
    field.resize(length, '\0');
    return field;
}

class SocketFileTransfer : public XmlSyncTest
{
protected:
    // The base fixture goes first, since the folder is made under its home. The path ends in a
    // slash because the tests append bare file names to it.
    void SetUp() override
    {
        XmlSyncTest::SetUp();
        std::tie(m_desktop, m_handheld.fd) = vkpeer::SocketPairConnection();
        CLineTransportTimeout(m_desktop);
        m_folder = QString::fromStdString(home.Base()) + "/transfer/";
        QDir().mkpath(m_folder);
    }
    void TearDown() override
    {
        ::close(m_desktop);
        ::close(m_handheld.fd);
        XmlSyncTest::TearDown();
    }
    // Receives on the given end give up after 2 seconds, so a desktop whose peer falls silent
    // fails its test and does not hang it.
    static void CLineTransportTimeout(int fd)
    {
        timeval tv{2, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }

    int m_desktop = -1;
    RawPeer m_handheld{-1};
    QString m_folder;
};

TEST_F(SocketFileTransfer, AttachmentListsAndChunksOnTheWire)
{
    ASSERT_TRUE(WriteAll(m_folder + "a.zfa", std::string(10000, 'x')));
    CAttachmentSyncSets sets;
    // The numbers are attachment ids, and file names are their hex form: 255 is ff.zfa and 10 is
    // a.zfa. The wire is expected to carry 10 first, although 255 is listed first here.
    sets.m_sendToDevice = {255, 10};
    CSocketFileTransfer transfer(EForm::WindowsPhone7, sets);
    transfer.SetFolder(m_folder);
    std::vector<std::string> wire;
    // The desktop waits for answers while it sends, so the peer needs a thread of its own. The
    // wire vector is read after the join, when that thread no longer writes to it.
    std::thread peer([&] {
        wire.push_back(m_handheld.Read(10));  // count
        m_handheld.Write("OK");
        wire.push_back(m_handheld.Read(260));  // a.zfa
        m_handheld.Write("OK");
        wire.push_back(m_handheld.Read(10));  // its size
        m_handheld.Write("OK");
        // 10000 bytes go as 4096 + 4096 + 1808, each chunk answered before the next. Sizes are
        // kept in place of the bytes, which keeps a failure message short.
        for (const std::size_t chunk : {4096u, 4096u, 1808u}) {
            wire.push_back(std::to_string(m_handheld.Read(chunk).size()));
            m_handheld.Write("OK");
        }
        m_handheld.Write("OK");
        wire.push_back(m_handheld.Read(260));  // ff.zfa, which the folder lacks
        m_handheld.Write("OK");
        wire.push_back(m_handheld.Read(10));
        m_handheld.Write("OKOK");  // the failure form takes two on this form
    });
    // A file the folder lacks is announced with size 0 and does not make the whole send fail.
    EXPECT_TRUE(transfer.SendAttachments(m_desktop));
    peer.join();
    EXPECT_EQ(wire, (std::vector<std::string>{PaddedField("2", 10), PaddedField("a.zfa", 260), PaddedField("10000", 10), "4096", "4096",
                                              "1808", PaddedField("ff.zfa", 260), PaddedField("0", 10)}));
}

TEST_F(SocketFileTransfer, ReceivedFilesTable)
{
    struct Case
    {
        const char* name;
        std::string handheldSends;  // after the desktop's first "OK"
        std::string sizeText;
        // Closes the handheld's sending half after its bytes, so that the desktop meets the end of
        // the stream before the announced size is reached.
        bool closeAfter;
        bool result;
        std::string file;    // "<missing>" when none is left
        std::string before;  // the file there before, if any
    };
    // Each case runs with a cap of 200 bytes: 300 is above it, and "HEL" is 3 bytes of an
    // announced 5.
    const std::vector<Case> cases = {
        {"empty", "", "0", false, true, "", ""},
        {"hello", "HELLO", "5", false, true, "HELLO", ""},
        {"negative size is empty", "", "-7", false, true, "", ""},
        {"above the cap is thrown away", std::string(300, 'z'), "300", false, false, "<missing>", ""},
        {"cut short is removed", "HEL", "5", true, false, "<missing>", ""},
        // The copy the folder held stays until a whole file takes its place.
        {"cut short keeps the copy there", "HEL", "5", true, false, "OLD", "OLD"},
        {"above the cap keeps the copy there", std::string(300, 'z'), "300", false, false, "OLD", "OLD"},
        {"a whole file replaces the copy", "HELLO", "5", false, true, "HELLO", "OLD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [desktop, handheld] = vkpeer::SocketPairConnection();
        CLineTransportTimeout(desktop);
        const RawPeer peer{handheld};
        CAttachmentSyncSets sets;
        CSocketFileTransfer transfer(EForm::BlackBerry, sets);
        transfer.SetPause(std::chrono::milliseconds(5));
        std::string acks;
        // The file's bytes wait for the desktop's first "OK"; sent at once, they could arrive in
        // the same read as the size text.
        std::thread t([&] {
            peer.Write(c.sizeText);
            acks += peer.Read(2);
            peer.Write(c.handheldSends);
            if (c.closeAfter)
                ::shutdown(handheld, SHUT_WR);
            else
                acks += peer.Read(2);
        });
        const QString path = m_folder + "received.zfa";
        // The cases share one path, so what the case before left must go first.
        QFile::remove(path);
        if (!c.before.empty()) {
            ASSERT_TRUE(WriteAll(path, c.before));
        }
        EXPECT_EQ(transfer.ReceiveFile(desktop, path, 200), c.result);
        t.join();
        EXPECT_EQ(ReadAll(path), c.file);
        // Nothing else is left in the folder.
        EXPECT_EQ(FilesIn(m_folder), c.file == "<missing>" ? std::vector<std::string>{}
                                                           : std::vector<std::string>{"received.zfa"});
        // An oversized file is still answered with the second "OK", though the result is false. In
        // the closed cases the peer reads one answer, so one is expected.
        EXPECT_EQ(acks, c.closeAfter ? "OK" : "OKOK");
        ::close(desktop);
        ::close(handheld);
    }
}

TEST_F(SocketFileTransfer, ALongSizeTextLeavesItsRestAsFileBytes)
{
    CAttachmentSyncSets sets;
    CSocketFileTransfer transfer(EForm::WindowsPhone7, sets);
    // The size text is "5" and 30 spaces, 31 bytes in all, and "HELLO" follows in the same write.
    // The desktop must take no more than those 31 bytes as the size, or the file would lose its
    // beginning.
    std::string first = "5";
    first.resize(31, ' ');
    m_handheld.Write(first + "HELLO");
    std::thread t([&] {
        m_handheld.Read(2);
        m_handheld.Read(2);
    });
    EXPECT_TRUE(transfer.ReceiveFile(m_desktop, m_folder + "long.zfa", 100));
    t.join();
    EXPECT_EQ(ReadAll(m_folder + "long.zfa"), "HELLO");
}

TEST_F(SocketFileTransfer, DeletesOnlyInsideItsFolderAndTakesNamesFromIdsOnly)
{
    ASSERT_TRUE(WriteAll(m_folder + "1f.zfa", "a"));
    ASSERT_TRUE(WriteAll(m_folder + "20.zfa", "b"));
    ASSERT_TRUE(WriteAll(QString::fromStdString(home.Base()) + "/1f.zfa", "outside"));
    CAttachmentSyncSets sets;
    // 0x1f is in the folder and 0x30 is not: a file already gone does not count as a failure.
    // 20.zfa is not in the set and must stay.
    sets.m_deleteOnDesktop = {0x1f, 0x30};
    CSocketFileTransfer transfer(EForm::BlackBerry, sets);
    transfer.SetFolder(m_folder);
    EXPECT_TRUE(transfer.DeleteAttachmentFiles());
    EXPECT_EQ(FilesIn(m_folder), std::vector<std::string>{"20.zfa"});
    EXPECT_EQ(ReadAll(QString::fromStdString(home.Base()) + "/1f.zfa"), "outside");
    // A negative id is written as its unsigned 32-bit value, so -1 gives eight f digits and no
    // minus sign.
    EXPECT_EQ(CSocketFileTransfer::AttachmentName(-1), "ffffffff.zfa");
}

} // namespace

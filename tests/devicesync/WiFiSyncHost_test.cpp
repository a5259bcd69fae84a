// The sync host on loopback: discovery answers byte for byte, whole syncs of
// the simulated handheld through the real listeners, start, stop and restart
// with nothing left behind, and a port that is taken.
#include "HandheldFixture.h"
#include "HandheldNetwork.h"

#include "devicesync/WiFiDiscovery.h"
#include "devicesync/WiFiSyncHost.h"
#include "support/LoopbackEndpoints.h"
#include "support/TimeScale.h"

#include "core/HandheldSyncTurn.h"

#include <QDir>
#include <QScopeGuard>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace handheldtest;
using namespace std::chrono_literals;
using Host = CWiFiSyncHost;
using vkpeer::EHandheldKind;

namespace {

constexpr const char* kHostName = "desk-7.example.test";

SWiFiSyncEndpoints LoopbackEndpoints()
{
    SWiFiSyncEndpoints endpoints = vktest::LoopbackWiFiEndpoints();
    endpoints.hostName = kHostName;
    return endpoints;
}

int ThreadCount()
{
    // A sanitizer starts its own helper thread with the first thread made:
    // make one first so the helper is there before anything is counted.
    static const bool warmed = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmed;
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The thread count once it reaches `expected`, or what it still is after a few
// seconds: a conversation thread of a connection just closed ends on its own
// time, and only a thread that stays is left behind.
int ThreadCountSettlingAt(int expected)
{
    int count = ThreadCount();
    for (int i = 0; i < 500 && count != expected; ++i) {
        std::this_thread::sleep_for(10ms);
        count = ThreadCount();
    }
    return count;
}

// True when a TCP connection to the loopback port is taken.
bool Accepts(std::uint16_t port)
{
    const int fd = vkpeer::ConnectTcp("127.0.0.1", port);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// True when the port of the kind can be bound again on 127.0.0.1.
bool Free(int type, std::uint16_t port)
{
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                       (type != SOCK_STREAM || ::listen(fd, 1) == 0);
    ::close(fd);
    return bound;
}

// A socket that holds a loopback TCP port: bound and listening.
struct TakenPort
{
    TakenPort()
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd, 1), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~TakenPort() { ::close(fd); }
    int fd = -1;
    std::uint16_t port = 0;
};

std::string Field(const std::string& block, std::size_t offset, std::size_t size)
{
    return block.substr(offset, size);
}

std::string Padded(const std::string& text, std::size_t size)
{
    std::string field(size, '\0');
    field.replace(0, text.size(), text);
    return field;
}

// A gate a handheld's thread waits at until the test opens it.
class Gate
{
public:
    void Open()
    {
        std::lock_guard guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    void Arrive()
    {
        std::unique_lock guard(m_lock);
        m_arrived = true;
        m_changed.notify_all();
        m_changed.wait_for(guard, 30s, [this] { return m_open; });
    }
    bool WaitArrived()
    {
        std::unique_lock guard(m_lock);
        return m_changed.wait_for(guard, 30s, [this] { return m_arrived; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
    bool m_arrived = false;
};

class WiFiSyncHostTest : public HandheldSyncTest
{
protected:
    void SetUp() override
    {
        HandheldSyncTest::SetUp();
        host.SetEndpoints(LoopbackEndpoints());
    }
    void TearDown() override
    {
        host.StopAll();
        host.RemoveNotifyWindow(&frame);
        HandheldSyncTest::TearDown();
    }

    // The handheld as it works: it asks discovery where the desktop is,
    // connects to the answer's source address and syncs.
    vkpeer::HandheldTranscript SyncThroughTheHost(EHandheldKind kind, const vkpeer::HandheldScript& script = {})
    {
        const bool iPhone = kind == EHandheldKind::iPhone;
        const auto answer =
            vkpeer::DiscoverDesktop(kind, host.Port(iPhone ? Host::kiPhoneDiscovery : Host::kAndroidDiscovery));
        if (!answer) {
            ADD_FAILURE() << "discovery did not answer";
            return {};
        }
        const int socket =
            vkpeer::ConnectTcp(answer->fromAddress, host.Port(iPhone ? Host::kiPhoneListener : Host::kAndroidListener));
        EXPECT_GE(socket, 0);
        vkpeer::SimulatedHandheld peer(kind, m_handheldPath);
        return peer.Run(socket, script);
    }

    // Waits until the listener has ended as many conversations.
    bool WaitForConversations(Host::ESlot listener, int count)
    {
        for (int i = 0; i < 3000 && host.ConversationCount(listener) < count; ++i)
            std::this_thread::sleep_for(10ms);
        return host.ConversationCount(listener) >= count;
    }

    void MakeSides()
    {
        AddDesktopRecord(101, "desktop only");
        auto hh = Handheld();
        hh.records.push_back(HandheldRecord(201, "handheld only"));
        WriteHandheld(hh);
    }

    Host host;
    RecordingTarget frame;
};

// ---- discovery

struct DiscoveryCase
{
    const char* name;
    std::string request;  // "{port}" stands for the Android receiver's port
    bool answered;
};

std::string WithPort(std::string text, std::uint16_t port)
{
    const auto at = text.find("{port}");
    if (at != std::string::npos)
        text.replace(at, 6, std::to_string(port));
    const auto plus = text.find("{port+65536}");
    if (plus != std::string::npos)
        text.replace(plus, 12, std::to_string(port + 65536));
    return text;
}

TEST_F(WiFiSyncHostTest, iPhoneDiscoveryAnswersItsWordWithTheNameBlock)
{
    ASSERT_TRUE(host.StartServers()) << host.LastError();
    const std::uint16_t port = host.Port(Host::kiPhoneDiscovery);
    ASSERT_NE(port, 0);
    const DiscoveryCase cases[] = {
        {"the word alone", "iPhoneSyncRequest", true},
        {"the word inside other text", "hello iPhoneSyncRequest from the pad", true},
        {"another letter case", "iphonesyncrequest", false},
        {"the word after a NUL byte", std::string("x\0iPhoneSyncRequest", 19), false},
        {"the Android word", "AndroidSyncRequest|5000", false},
        {"nothing", "", false},
    };
    for (const DiscoveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = vkpeer::LoopbackUdpSocket();
        ASSERT_TRUE(vkpeer::SendDatagram(fd, port, c.request));
        const auto reply = vkpeer::ReceiveDatagram(fd, c.answered ? 5000ms : 400ms);
        ::close(fd);
        ASSERT_EQ(reply.has_value(), c.answered);
        if (!reply)
            continue;
        EXPECT_EQ(reply->fromAddress, "127.0.0.1");
        EXPECT_EQ(reply->fromPort, port);
        ASSERT_EQ(reply->bytes.size(), 316u);
        EXPECT_EQ(Field(reply->bytes, 0, 256), Padded(kHostName, 256));
        EXPECT_EQ(Field(reply->bytes, 256, 30), Padded("8", 30));
        EXPECT_EQ(Field(reply->bytes, 286, 30), Padded("10", 30));
    }
}

TEST_F(WiFiSyncHostTest, AndroidDiscoveryAnswersAtThePortItsRequestNames)
{
    ASSERT_TRUE(host.StartServers()) << host.LastError();
    const std::uint16_t port = host.Port(Host::kAndroidDiscovery);
    ASSERT_NE(port, 0);
    const DiscoveryCase cases[] = {
        {"the word and the port", "AndroidSyncRequest|{port}", true},
        {"digits followed by text", "AndroidSyncRequest|{port}abc", true},
        {"the word inside other text", "phone AndroidSyncRequest x|{port}", true},
        {"no digits after the bar", "AndroidSyncRequest|port", false},
        {"no bar", "AndroidSyncRequest {port}", false},
        {"another letter case", "androidsyncrequest|{port}", false},
        // Cut to 16 bits this would be the receiver's port.
        {"a port beyond 65535", "AndroidSyncRequest|{port+65536}", false},
        {"the iPhone word", "iPhoneSyncRequest|{port}", false},
    };
    for (const DiscoveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int receiver = vkpeer::LoopbackUdpSocket();
        const int sender = vkpeer::LoopbackUdpSocket();
        const std::uint16_t receiverPort = vkpeer::LocalPort(receiver);
        ASSERT_TRUE(vkpeer::SendDatagram(sender, port, WithPort(c.request, receiverPort)));
        const auto reply = vkpeer::ReceiveDatagram(receiver, c.answered ? 5000ms : 400ms);
        // Never at the sender's own port.
        EXPECT_FALSE(vkpeer::ReceiveDatagram(sender, 10ms));
        ::close(receiver);
        ::close(sender);
        ASSERT_EQ(reply.has_value(), c.answered);
        if (!reply)
            continue;
        EXPECT_EQ(reply->fromAddress, "127.0.0.1");
        EXPECT_EQ(reply->bytes, Padded(kHostName, 100));
    }
}

TEST(WiFiDiscoveryReplies, LongNamesAreCutToTheirFieldsWithTheirTerminator)
{
    const std::string longName(400, 'n');
    const auto iPhone = CWiFiDiscovery::iPhoneReply("iPhoneSyncRequest", longName);
    ASSERT_TRUE(iPhone);
    EXPECT_EQ(std::string(iPhone->data(), 256), std::string(255, 'n') + '\0');
    EXPECT_EQ(std::string(iPhone->data() + 256, 2), std::string("8\0", 2));
    std::uint16_t port = 0;
    const auto android = CWiFiDiscovery::AndroidReply("AndroidSyncRequest|65535", longName, port);
    ASSERT_TRUE(android);
    EXPECT_EQ(port, 65535);
    EXPECT_EQ(std::string(android->data(), 100), std::string(99, 'n') + '\0');
    EXPECT_FALSE(CWiFiDiscovery::AndroidReply("AndroidSyncRequest|0", longName, port));
    EXPECT_FALSE(CWiFiDiscovery::AndroidReply("AndroidSyncRequest|99999999999999999999", longName, port));
}

TEST_F(WiFiSyncHostTest, PausedDiscoveryLeavesRequestsQueuedUntilItGoesOn)
{
    ASSERT_TRUE(host.StartServers()) << host.LastError();
    host.AndroidController().SetDiscoveryPaused(true);
    const int fd = vkpeer::LoopbackUdpSocket();
    ASSERT_TRUE(vkpeer::SendDatagram(fd, host.Port(Host::kiPhoneDiscovery), "iPhoneSyncRequest"));
    const auto whilePaused = vkpeer::ReceiveDatagram(fd, 700ms);
    host.AndroidController().SetDiscoveryPaused(false);
    const auto afterwards = vkpeer::ReceiveDatagram(fd, 5000ms);
    ::close(fd);
    EXPECT_FALSE(whilePaused);
    ASSERT_TRUE(afterwards);
    EXPECT_EQ(afterwards->bytes.size(), 316u);
}

TEST_F(WiFiSyncHostTest, NoOtherSocketSharesADiscoveryPort)
{
    // Another socket that asks to share a running discovery's port is
    // refused: bound after it, it would get every request sent there.
    ASSERT_TRUE(host.StartServers()) << host.LastError();
    std::vector<int> sharers;
    for (const Host::ESlot slot : {Host::kiPhoneDiscovery, Host::kAndroidDiscovery}) {
        sharers.push_back(vkpeer::LoopbackUdpSocket(host.Port(slot), true));
        EXPECT_LT(sharers.back(), 0) << "slot " << slot;
    }
    EXPECT_TRUE(vkpeer::DiscoverDesktop(EHandheldKind::iPhone, host.Port(Host::kiPhoneDiscovery)));
    EXPECT_TRUE(vkpeer::DiscoverDesktop(EHandheldKind::Android, host.Port(Host::kAndroidDiscovery)));
    for (const int sharer : sharers)
        if (sharer >= 0)
            ::close(sharer);

    // A fixed discovery port such a socket holds shows as taken.
    host.StopAll();
    const int holder = vkpeer::LoopbackUdpSocket(0, true);
    const std::uint16_t held = vkpeer::LocalPort(holder);
    auto endpoints = LoopbackEndpoints();
    endpoints.iPhoneDiscoveryPort = held;
    host.SetEndpoints(endpoints);
    EXPECT_TRUE(host.StartServers()) << host.LastError();
    EXPECT_FALSE(host.IsRunning(Host::kiPhoneDiscovery));
    EXPECT_TRUE(host.IsRunning(Host::kAndroidDiscovery));
    EXPECT_NE(host.LastError().find("discovery port " + std::to_string(held)), std::string::npos) << host.LastError();
    ::close(holder);
}

// ---- syncs through the listeners

// Tells a recording target what the sync tells the progress window.
struct ForwardTo : ISyncNotifyTarget
{
    explicit ForwardTo(RecordingTarget& t) : target(t) {}
    void PostSyncMessage(unsigned m, qintptr w, qintptr l) override { target.PostSyncMessage(m, w, l); }
    RecordingTarget& target;
};

class WiFiSyncThroughListeners : public WiFiSyncHostTest, public testing::WithParamInterface<EHandheldKind>
{
};

TEST_P(WiFiSyncThroughListeners, HandheldFindsTheDesktopAndSyncs)
{
    const EHandheldKind kind = GetParam();
    const bool iPhone = kind == EHandheldKind::iPhone;
    MakeSides();
    SetMode(2);
    RecordingTarget progress;
    std::atomic<int> windowsMade{0};
    host.SetProgressWindowFactory([&]() -> std::unique_ptr<ISyncNotifyTarget> {
        ++windowsMade;
        return std::make_unique<ForwardTo>(progress);
    });
    host.SetNotifyWindow(&frame);
    ASSERT_TRUE(host.StartServers()) << host.LastError();
    const Host::ESlot listener = iPhone ? Host::kiPhoneListener : Host::kAndroidListener;

    const auto transcript = SyncThroughTheHost(kind);
    ASSERT_TRUE(WaitForConversations(listener, 1));

    EXPECT_TRUE(transcript.unexpected.empty());
    EXPECT_TRUE(transcript.failureCodes.empty());
    EXPECT_TRUE(transcript.ended);
    EXPECT_EQ(DesktopTitles(), (std::map<std::int32_t, std::string>{{101, "desktop only"}, {201, "handheld only"}}));
    EXPECT_EQ(HandheldTitles(ReadHandheld()),
              (std::map<std::int64_t, std::string>{{101, "desktop only"}, {201, "handheld only"}}));
    // The window given to the host heard the start and the end; the
    // progress window, made once the handheld showed the password, every
    // status from the merge on.
    bool started = false, finished = false;
    for (const auto& [message, w, l] : frame.Messages()) {
        started = started || message == vk::msg::WM_SYNC_STARTED;
        finished = finished || (message == vk::msg::WM_SYNC_FINISHED && (l & vk::msg::kSyncWalletChanged) != 0);
    }
    EXPECT_TRUE(started);
    EXPECT_TRUE(finished);
    EXPECT_EQ(windowsMade.load(), 1);
    ASSERT_FALSE(progress.Statuses().empty());
    EXPECT_EQ(progress.Statuses().front(), SYNC_STATUS_COMPARING);
    EXPECT_EQ(std::get<0>(progress.Messages().back()), vk::msg::WM_SYNC_FINISHED);
    // The progress window left the lists; the frame stayed in both.
    EXPECT_EQ(host.iPhoneController().Notify().GetCount(), 1);
    EXPECT_EQ(host.AndroidController().Notify().GetCount(), 1);
    // The conversation's session went with it.
    EXPECT_EQ(CSyncSessionList::GetInstance().GetCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, WiFiSyncThroughListeners,
                         testing::Values(EHandheldKind::iPhone, EHandheldKind::Android),
                         [](const testing::TestParamInfo<EHandheldKind>& info) {
                             return std::string(info.param == EHandheldKind::iPhone ? "iPhone" : "Android");
                         });

TEST_F(WiFiSyncHostTest, NoProgressWindowForASyncThatFailsBeforeThePasswordCheck)
{
    // The handheld's database cannot be read: the sync ends before the
    // handheld has shown that it knows the password.
    WriteAll(QString::fromStdString(m_handheldPath), "not a database");
    RecordingTarget progress;
    int made = 0;
    host.SetProgressWindowFactory([&]() -> std::unique_ptr<ISyncNotifyTarget> {
        ++made;
        return std::make_unique<ForwardTo>(progress);
    });
    ASSERT_TRUE(host.StartServers()) << host.LastError();
    const auto transcript = SyncThroughTheHost(EHandheldKind::iPhone);
    ASSERT_TRUE(WaitForConversations(Host::kiPhoneListener, 1));
    EXPECT_EQ(transcript.failureCodes, std::vector<std::string>{"00000007"});
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(progress.Messages().empty());
    EXPECT_EQ(host.iPhoneController().Notify().GetCount(), 0);
}

TEST_F(WiFiSyncHostTest, ASecondHandheldWaitsUntilTheFirstSyncIsOver)
{
    MakeSides();
    SetMode(2);
    ASSERT_TRUE(host.StartServers()) << host.LastError();
    const std::uint16_t port = host.Port(Host::kiPhoneListener);
    Gate gate;
    vkpeer::HandheldScript slow;
    slow.onWord = [&gate](const std::string& word) {
        if (word == "SendiPhoneDatabase")
            gate.Arrive();
    };
    vkpeer::SimulatedHandheld first(EHandheldKind::iPhone, m_handheldPath);
    auto firstRun = std::async(std::launch::async, [&] { return first.Run(vkpeer::ConnectTcp("127.0.0.1", port), slow); });
    ASSERT_TRUE(gate.WaitArrived());
    // The second connection is queued: the desktop says nothing to it.
    const int second = vkpeer::ConnectTcp("127.0.0.1", port);
    ASSERT_GE(second, 0);
    pollfd fd{second, POLLIN, 0};
    EXPECT_EQ(::poll(&fd, 1, 300), 0);
    gate.Open();
    EXPECT_TRUE(firstRun.get().ended);
    const std::string otherPath = home.Base() + "/second.db";
    vkpeer::SimulatedHandheld other(EHandheldKind::iPhone, otherPath);
    auto hh = Handheld();
    hh.records.push_back(HandheldRecord(301, "second handheld"));
    ASSERT_TRUE(vkpeer::WriteHandheldDb(otherPath, hh));
    EXPECT_TRUE(other.Run(second, {}).ended);
    ASSERT_TRUE(WaitForConversations(Host::kiPhoneListener, 2));
    EXPECT_EQ(DesktopTitles().count(301), 1u);
}

// ---- the way back

TEST_F(WiFiSyncHostTest, OnlyTheLatestMergeKeepsTheWayBack)
{
    CHandheldSyncController::DropRestorePoint();
    SetMode(2);
    AddDesktopRecord(101, "desktop only");
    auto iPhoneSide = Handheld();
    iPhoneSide.records.push_back(HandheldRecord(201, "from the iPhone"));
    WriteHandheld(iPhoneSide);
    const std::string androidPath = home.Base() + "/android.db";
    auto androidSide = Handheld();
    androidSide.records.push_back(HandheldRecord(301, "from the Android phone"));
    WriteHandheld(androidSide, androidPath);

    host.SetKeepRestorePoint(true);
    ASSERT_TRUE(host.StartServers());
    // The iPhone's sync has merged, sent the merged file and waits; the
    // Android's connects meanwhile and merges, as the iPhone has let go of
    // the wallet. The Android's backup, not the iPhone's older one, is the
    // way back, or a Restore would also undo the Android's merge.
    Gate gate;
    vkpeer::HandheldScript held;
    held.onWord = [&gate](const std::string& word) {
        if (word == "EndOfFiles")
            gate.Arrive();
    };
    const std::uint16_t iPhonePort = host.Port(Host::kiPhoneListener);
    vkpeer::SimulatedHandheld iPhone(EHandheldKind::iPhone, m_handheldPath);
    auto first = std::async(std::launch::async, [&] { return iPhone.Run(vkpeer::ConnectTcp("127.0.0.1", iPhonePort), held); });
    ASSERT_TRUE(gate.WaitArrived());
    vkpeer::SimulatedHandheld android(EHandheldKind::Android, androidPath);
    const std::uint16_t androidPort = host.Port(Host::kAndroidListener);
    std::atomic<bool> asked{false};
    vkpeer::HandheldScript androidScript;
    androidScript.onWord = [&asked](const std::string& word) {
        if (word == "SendiPhoneDatabase")
            asked = true;
    };
    auto second = std::async(std::launch::async, [&] {
        return android.Run(vkpeer::ConnectTcp("127.0.0.1", androidPort), androidScript);
    });
    for (int i = 0; i < 6000 && !asked; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(asked.load());
    gate.Open();
    EXPECT_TRUE(first.get().ended);
    EXPECT_TRUE(second.get().ended);
    ASSERT_TRUE(WaitForConversations(Host::kiPhoneListener, 1));
    ASSERT_TRUE(WaitForConversations(Host::kAndroidListener, 1));
    EXPECT_TRUE(CHandheldSyncController::HasRestorePoint());
    EXPECT_EQ(DesktopTitles().size(), 3u);

    ASSERT_TRUE(CHandheldSyncController::RestoreLastSync());
    EXPECT_EQ(DesktopTitles(), (std::map<std::int32_t, std::string>{{101, "desktop only"}, {201, "from the iPhone"}}));
    EXPECT_FALSE(CHandheldSyncController::HasRestorePoint());
    EXPECT_FALSE(CHandheldSyncController::RestoreLastSync());

    // Without a host that offers Restore nothing is kept.
    host.SetKeepRestorePoint(false);
    ASSERT_TRUE(host.StartServers());
    iPhoneSide.records.push_back(HandheldRecord(401, "later"));
    WriteHandheld(iPhoneSide);
    SyncThroughTheHost(EHandheldKind::iPhone);
    ASSERT_TRUE(WaitForConversations(Host::kiPhoneListener, 1));
    EXPECT_EQ(DesktopTitles().count(401), 1u);
    EXPECT_FALSE(CHandheldSyncController::HasRestorePoint());
}

// A handheld that stops after the merge has the data folder put back as it
// was before the merge. Until it has answered, its sync keeps the wallet: a
// second handheld meanwhile waits, then hears the busy desktop's word, and
// no merge of its own is undone with the first's.
TEST_F(WiFiSyncHostTest, ASecondHandheldWaitsWhileTheFirstMayStillPutItsCopyBack)
{
    SetMode(2);
    AddDesktopRecord(101, "desktop only");
    auto iPhoneSide = Handheld();
    iPhoneSide.records.push_back(HandheldRecord(201, "from the iPhone"));
    WriteHandheld(iPhoneSide);
    const std::string androidPath = home.Base() + "/android.db";
    auto androidSide = Handheld();
    androidSide.records.push_back(HandheldRecord(301, "from the Android phone"));
    WriteHandheld(androidSide, androidPath);
    host.AndroidController().SetReceiveTimeout(500ms);
    host.AndroidController().SetMergeWait(500ms);
    ASSERT_TRUE(host.StartServers());

    Gate gate;
    vkpeer::HandheldScript stopping;
    stopping.stopOnDatabaseOffer = true;
    stopping.onWord = [&gate](const std::string& word) {
        if (word == "FileSend")
            gate.Arrive();
    };
    const std::uint16_t iPhonePort = host.Port(Host::kiPhoneListener);
    vkpeer::SimulatedHandheld iPhone(EHandheldKind::iPhone, m_handheldPath);
    auto first =
        std::async(std::launch::async, [&] { return iPhone.Run(vkpeer::ConnectTcp("127.0.0.1", iPhonePort), stopping); });
    ASSERT_TRUE(gate.WaitArrived());
    EXPECT_EQ(DesktopTitles().size(), 2u) << "the iPhone's merge is written";
    vkpeer::SimulatedHandheld android(EHandheldKind::Android, androidPath);
    const auto second = android.Run(vkpeer::ConnectTcp("127.0.0.1", host.Port(Host::kAndroidListener)), {});
    gate.Open();
    EXPECT_TRUE(first.get().failureCodes.empty());
    ASSERT_TRUE(WaitForConversations(Host::kiPhoneListener, 1));
    ASSERT_TRUE(WaitForConversations(Host::kAndroidListener, 1));

    EXPECT_EQ(second.failureCodes, std::vector<std::string>{"00000005"});
    // What the second handheld heard is true of the desktop.
    EXPECT_EQ(DesktopTitles(), (std::map<std::int32_t, std::string>{{101, "desktop only"}}));
}

// The flags of the frame's first WM_SYNC_FINISHED, once it came.
std::optional<qintptr> FinishedFlags(const RecordingTarget& frame)
{
    for (const auto& [message, w, l] : frame.Messages())
        if (message == vk::msg::WM_SYNC_FINISHED)
            return l;
    return std::nullopt;
}

// A handheld that merged and then says nothing at the offer of the merged
// file keeps the wallet no longer than the merge wait of the save: it counts
// as gone, and the copy goes back under the turn it still held, so nothing
// another road wrote is undone. A second handheld is answered within the
// same wait, and what it hears is true of the desktop.
TEST_F(WiFiSyncHostTest, AHandheldSilentAtTheOfferKeepsTheWalletNoLongerThanTheMergeWait)
{
    SetMode(2);
    AddDesktopRecord(101, "desktop only");
    auto iPhoneSide = Handheld();
    iPhoneSide.records.push_back(HandheldRecord(201, "from the iPhone"));
    WriteHandheld(iPhoneSide);
    const std::string androidPath = home.Base() + "/android.db";
    auto androidSide = Handheld();
    androidSide.records.push_back(HandheldRecord(301, "from the Android phone"));
    WriteHandheld(androidSide, androidPath);
    constexpr auto kMergeWait = 1500ms;
    for (CHandheldSyncController* controller : {&host.iPhoneController(), &host.AndroidController()}) {
        controller->SetMergeWait(kMergeWait);
        // Without the merge wait's bound, a silent handheld keeps the other
        // waiting this long.
        controller->SetReceiveTimeout(10s);
    }
    host.SetNotifyWindow(&frame);
    ASSERT_TRUE(host.StartServers());

    Gate gate;
    vkpeer::HandheldScript silent;
    silent.onWord = [&gate](const std::string& word) {
        if (word == "FileSend")
            gate.Arrive();
    };
    vkpeer::SimulatedHandheld iPhone(EHandheldKind::iPhone, m_handheldPath);
    const std::uint16_t iPhonePort = host.Port(Host::kiPhoneListener);
    auto first = std::async(std::launch::async, [&] { return iPhone.Run(vkpeer::ConnectTcp("127.0.0.1", iPhonePort), silent); });
    const auto openGate = qScopeGuard([&] { gate.Open(); });
    ASSERT_TRUE(gate.WaitArrived());
    const auto silentSince = std::chrono::steady_clock::now();
    vkpeer::SimulatedHandheld android(EHandheldKind::Android, androidPath);
    const std::uint16_t androidPort = host.Port(Host::kAndroidListener);
    auto second = std::async(std::launch::async, [&] { return android.Run(vkpeer::ConnectTcp("127.0.0.1", androidPort), {}); });

    // The silent handheld's sync ends, and lets go of the wallet, within the
    // merge wait (and a margin for a loaded machine).
    while (!FinishedFlags(frame) && std::chrono::steady_clock::now() - silentSince < vktest::Scaled(9s))
        std::this_thread::sleep_for(10ms);
    EXPECT_LT(std::chrono::steady_clock::now() - silentSince, vktest::Scaled(kMergeWait + 3s));
    ASSERT_EQ(second.wait_for(vktest::Scaled(kMergeWait + 5s)), std::future_status::ready) << "the second handheld waited in silence";
    const auto secondHeard = second.get();
    gate.Open();
    first.get();
    ASSERT_TRUE(WaitForConversations(Host::kiPhoneListener, 1));
    ASSERT_TRUE(WaitForConversations(Host::kAndroidListener, 1));

    // The silent sync went back whole; the second one was served once the
    // first let go, or was told the desktop was busy, and either is so.
    std::map<std::int32_t, std::string> expected{{101, "desktop only"}};
    if (secondHeard.failureCodes.empty()) {
        EXPECT_TRUE(secondHeard.ended);
        expected[301] = "from the Android phone";
    } else {
        EXPECT_EQ(secondHeard.failureCodes, std::vector<std::string>{"00000005"});
    }
    EXPECT_EQ(DesktopTitles(), expected);
}

// A handheld that took the merged file leaves the wallet to the user however
// slowly it goes on. When it stops later, the copy from before the merge goes
// back only over a wallet as the sync left it: what the user wrote since
// stays, with the merge, and the frame hears which it was.
struct LaterStopCase
{
    const char* name;
    bool writtenMeanwhile;
};

class WiFiSyncLaterStop : public WiFiSyncHostTest, public testing::WithParamInterface<LaterStopCase>
{
};

TEST_P(WiFiSyncLaterStop, AStopAfterTheHandheldTookTheMergedFileUndoesNothingWrittenSince)
{
    const LaterStopCase& row = GetParam();
    SetMode(2);
    AddDesktopRecord(101, "desktop only");
    // An icon of the user's: the desktop offers it after the merged file.
    ASSERT_TRUE(QDir().mkpath(IconsFolder()));
    ASSERT_TRUE(WriteAll(IconsFolder() + QStringLiteral("/1001.png"), "the user's icon"));
    auto hh = Handheld();
    hh.records.push_back(HandheldRecord(301, "from the Android phone"));
    WriteHandheld(hh);
    host.SetNotifyWindow(&frame);
    ASSERT_TRUE(host.StartServers());

    Gate gate;
    vkpeer::HandheldScript slow;
    slow.stopOnLaterOffer = true;
    slow.onWord = [&gate](const std::string& word) {
        if (word == "EndOfFiles")
            gate.Arrive();
    };
    vkpeer::SimulatedHandheld android(EHandheldKind::Android, m_handheldPath);
    const std::uint16_t port = host.Port(Host::kAndroidListener);
    auto run = std::async(std::launch::async, [&] { return android.Run(vkpeer::ConnectTcp("127.0.0.1", port), slow); });
    const auto openGate = qScopeGuard([&] { gate.Open(); });
    ASSERT_TRUE(gate.WaitArrived());
    EXPECT_FALSE(CHandheldSyncTurn::IsTaken()) << "the handheld has the merged file: the wallet is the user's";
    if (row.writtenMeanwhile)
        AddDesktopRecord(102, "written meanwhile", 2000);
    gate.Open();
    const auto heard = run.get();
    ASSERT_TRUE(WaitForConversations(Host::kAndroidListener, 1));
    EXPECT_TRUE(heard.failureCodes.empty());

    const auto flags = FinishedFlags(frame);
    ASSERT_TRUE(flags.has_value());
    EXPECT_FALSE(*flags & vk::msg::kSyncCompleted);
    if (row.writtenMeanwhile) {
        EXPECT_EQ(DesktopTitles(), (std::map<std::int32_t, std::string>{
                                       {101, "desktop only"}, {102, "written meanwhile"}, {301, "from the Android phone"}}));
        EXPECT_TRUE(*flags & vk::msg::kSyncStopKept);
        EXPECT_FALSE(*flags & vk::msg::kSyncPutBack);
    } else {
        EXPECT_EQ(DesktopTitles(), (std::map<std::int32_t, std::string>{{101, "desktop only"}}));
        EXPECT_TRUE(*flags & vk::msg::kSyncPutBack);
        EXPECT_FALSE(*flags & vk::msg::kSyncStopKept);
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, WiFiSyncLaterStop,
                         testing::Values(LaterStopCase{"NothingWritten", false}, LaterStopCase{"RecordWritten", true}),
                         [](const testing::TestParamInfo<LaterStopCase>& info) { return std::string(info.param.name); });

// A handheld that drops after the merge was saved: the frame hears that the
// sync ended without the handheld's last answer. Dropped at the offer of the
// merged file the copy went back (the turn was still held); dropped once the
// file went out, the merge stays and the two-way sync counts as completed.
struct DropCase
{
    const char* name;
    const char* droppedAt;
    bool putBack;
};

class WiFiSyncDrop : public WiFiSyncHostTest, public testing::WithParamInterface<DropCase>
{
};

TEST_P(WiFiSyncDrop, ASyncWithoutTheHandheldsLastAnswerIsTold)
{
    const DropCase& row = GetParam();
    SetMode(2);
    MakeSides();
    host.SetNotifyWindow(&frame);
    ASSERT_TRUE(host.StartServers());
    vkpeer::HandheldScript dropping;
    dropping.closeAfter = row.droppedAt;
    const auto heard = SyncThroughTheHost(EHandheldKind::Android, dropping);
    ASSERT_TRUE(WaitForConversations(Host::kAndroidListener, 1));
    EXPECT_FALSE(heard.ended);

    const auto flags = FinishedFlags(frame);
    ASSERT_TRUE(flags.has_value());
    EXPECT_TRUE(*flags & vk::msg::kSyncWalletChanged);
    EXPECT_TRUE(*flags & vk::msg::kSyncUnanswered);
    EXPECT_EQ((*flags & vk::msg::kSyncCompleted) != 0, !row.putBack);
    EXPECT_EQ((*flags & vk::msg::kSyncPutBack) != 0, row.putBack);
    EXPECT_EQ(vk::msg::SyncOriginOf(*flags).kind, vk::msg::SSyncOrigin::kAndroid);
    EXPECT_EQ(vk::msg::SyncOriginOf(*flags).address, 0x7F000001u);
    if (row.putBack)
        EXPECT_EQ(DesktopTitles(), (std::map<std::int32_t, std::string>{{101, "desktop only"}}));
    else
        EXPECT_EQ(DesktopTitles(), (std::map<std::int32_t, std::string>{{101, "desktop only"}, {201, "handheld only"}}));
}

INSTANTIATE_TEST_SUITE_P(Moments, WiFiSyncDrop,
                         testing::Values(DropCase{"AtTheOffer", "FileSend", true},
                                         DropCase{"AfterTheFile", "EndOfFiles", false}),
                         [](const testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

// ---- start, stop, restart

TEST_F(WiFiSyncHostTest, StartStopAndRestartLeaveNoThreadOrPortBehind)
{
    const int before = ThreadCount();
    ASSERT_TRUE(host.StartServers()) << host.LastError();
    const int running = ThreadCountSettlingAt(before + 4);
    EXPECT_EQ(running, before + 4);
    EXPECT_TRUE(host.IsServerRunning());
    // Starting again leaves exactly one thread of each kind.
    ASSERT_TRUE(host.StartServers());
    EXPECT_EQ(ThreadCountSettlingAt(running), running);

    for (int cycle = 0; cycle < 5; ++cycle) {
        SCOPED_TRACE(cycle);
        const std::uint16_t tcp[] = {host.Port(Host::kiPhoneListener), host.Port(Host::kAndroidListener)};
        const std::uint16_t udp[] = {host.Port(Host::kiPhoneDiscovery), host.Port(Host::kAndroidDiscovery)};
        for (const std::uint16_t port : tcp)
            EXPECT_TRUE(Accepts(port));
        host.StopDiscovery();
        EXPECT_EQ(ThreadCountSettlingAt(before + 2), before + 2);
        EXPECT_TRUE(host.IsServerRunning());
        host.StartDiscovery();
        EXPECT_EQ(ThreadCountSettlingAt(before + 4), before + 4);
        host.StopAll();
        EXPECT_FALSE(host.IsServerRunning());
        EXPECT_EQ(ThreadCountSettlingAt(before), before);
        for (const std::uint16_t port : tcp) {
            EXPECT_FALSE(Accepts(port));
            EXPECT_TRUE(Free(SOCK_STREAM, port));
        }
        for (const std::uint16_t port : udp)
            EXPECT_TRUE(Free(SOCK_DGRAM, port));
        ASSERT_TRUE(host.StartServers()) << host.LastError();
    }
}

TEST_F(WiFiSyncHostTest, FixedPortsCanBeTakenAgainRightAfterAStop)
{
    // The listener's port right after a sync ended (connections in
    // TIME_WAIT) binds again: the sockets ask for address reuse. A
    // discovery port, which has no such wait, binds again without.
    ASSERT_TRUE(host.StartServers());
    const std::uint16_t port = host.Port(Host::kiPhoneListener);
    const std::uint16_t discovery = host.Port(Host::kiPhoneDiscovery);
    MakeSides();
    SetMode(2);
    SyncThroughTheHost(EHandheldKind::iPhone);
    // The desktop closes first when it refuses the handheld's version.
    vkpeer::HandheldScript refuse;
    refuse.versionAnswer = "NO";
    SyncThroughTheHost(EHandheldKind::iPhone, refuse);
    ASSERT_TRUE(WaitForConversations(Host::kiPhoneListener, 2));
    host.StopAll();
    auto endpoints = LoopbackEndpoints();
    endpoints.iPhonePort = port;
    endpoints.iPhoneDiscoveryPort = discovery;
    host.SetEndpoints(endpoints);
    EXPECT_TRUE(host.StartServers()) << host.LastError();
    EXPECT_EQ(host.Port(Host::kiPhoneListener), port);
    EXPECT_EQ(host.Port(Host::kiPhoneDiscovery), discovery);
    // As at a sync's end.
    host.StopDiscovery();
    host.StartDiscovery();
    EXPECT_EQ(host.Port(Host::kiPhoneDiscovery), discovery) << host.LastError();
}

TEST_F(WiFiSyncHostTest, APortAlreadyTakenShowsAsNotRunning)
{
    const TakenPort taken;
    for (const bool iPhone : {true, false}) {
        SCOPED_TRACE(iPhone ? "iPhone port taken" : "Android port taken");
        auto endpoints = LoopbackEndpoints();
        (iPhone ? endpoints.iPhonePort : endpoints.androidPort) = taken.port;
        host.SetEndpoints(endpoints);
        EXPECT_FALSE(host.StartServers());
        EXPECT_FALSE(host.IsServerRunning());
        EXPECT_NE(host.LastError().find(std::to_string(taken.port)), std::string::npos) << host.LastError();
        // What could start runs: the other listener and discovery.
        EXPECT_EQ(host.IsRunning(Host::kiPhoneListener), !iPhone);
        EXPECT_EQ(host.IsRunning(Host::kAndroidListener), iPhone);
        EXPECT_TRUE(host.IsRunning(Host::kiPhoneDiscovery));
        host.StopAll();
    }
}

TEST_F(WiFiSyncHostTest, StopAllEndsARunningConversationStopDiscoveryDoesNot)
{
    MakeSides();
    SetMode(2);
    host.SetNotifyWindow(&frame);
    ASSERT_TRUE(host.StartServers());
    const std::uint16_t port = host.Port(Host::kiPhoneListener);

    // StopDiscovery in the middle of a sync: the sync goes on to its end.
    {
        Gate gate;
        vkpeer::HandheldScript script;
        script.onWord = [&gate](const std::string& word) {
            if (word == "SendiPhoneDatabase")
                gate.Arrive();
        };
        vkpeer::SimulatedHandheld peer(EHandheldKind::iPhone, m_handheldPath);
        auto run = std::async(std::launch::async, [&] { return peer.Run(vkpeer::ConnectTcp("127.0.0.1", port), script); });
        ASSERT_TRUE(gate.WaitArrived());
        host.StopDiscovery();
        gate.Open();
        const auto transcript = run.get();
        EXPECT_TRUE(transcript.ended);
        EXPECT_TRUE(transcript.failureCodes.empty());
        ASSERT_TRUE(WaitForConversations(Host::kiPhoneListener, 1));
    }

    // StopAll while the handheld has gone silent: the conversation ends at
    // once, not at its two-minute receive time-out.
    vkpeer::HandheldScript silent;
    silent.silentAfter = "SendiPhoneDatabase";
    vkpeer::SimulatedHandheld peer(EHandheldKind::iPhone, m_handheldPath);
    const int before = ThreadCount();
    auto run = std::async(std::launch::async,
                          [&] { return peer.Run(vkpeer::ConnectTcp("127.0.0.1", port), silent, 20s); });
    // Wait until the desktop is in the conversation (it has asked for the
    // database and waits for the answer).
    for (int i = 0; i < 500 && CSyncSessionList::GetInstance().GetCount() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    host.StopAll();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 10s);
    EXPECT_FALSE(host.IsServerRunning());
    // Discovery was stopped above: the two listeners went; the handheld's
    // own thread may still run.
    EXPECT_LE(ThreadCount(), before - 2 + 1);
    run.get();
    EXPECT_EQ(CSyncSessionList::GetInstance().GetCount(), 0);
}

} // namespace

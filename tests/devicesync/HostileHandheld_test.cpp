// Handhelds that mean harm, or merely do not know the password: a database
// file shaped to keep SQLite busy, a conversation that never ends, and what
// such a handheld may leave behind (nothing the user sees or keeps).
#include "HandheldFixture.h"

#include "HandheldNetwork.h"
#include "devicesync/WiFiSyncHost.h"

#include <chrono>
#include <future>

using namespace handheldtest;
using Kind = CHandheldSyncController::EKind;
using Clock = std::chrono::steady_clock;

namespace {

// A query that never ends: the largest of numbers counted without end.
constexpr const char* kEndless =
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) SELECT max(x) FROM n";

class HostileHandheld : public HandheldSyncTest
{
protected:
    void MakeDesktop() { AddDesktopRecord(101, "desktop only", 1000, false, "desktop file"); }

    // A handheld that shares the desktop's password and holds one record.
    void MakeHandheld()
    {
        auto hh = Handheld();
        hh.records.push_back(HandheldRecord(201, "handheld only", 1000));
        WriteHandheld(hh);
    }

    static std::string WalletBytes() { return ReadAll(WalletPath()); }

    static bool Posted(const std::vector<std::tuple<unsigned, qintptr, qintptr>>& messages, unsigned message)
    {
        for (const auto& m : messages)
            if (std::get<0>(m) == message)
                return true;
        return false;
    }
};

struct HostileCase
{
    const char* what;
    std::string sql;  // run on the handheld's file
    const char* failure;
};

TEST_F(HostileHandheld, FilesThatWouldKeepSQLiteBusyEndWithinTheBudgetAndChangeNothing)
{
    const std::string recursiveView = std::string(" AS ") + kEndless + ";";
    const HostileCase cases[] = {
        {"the information row is an endless view",
         "DROP TABLE DATABASEINFOTABLE; CREATE VIEW DATABASEINFOTABLE AS SELECT 'n', 9, x'00', 0, 0.0, '', '' FROM (" +
             std::string(kEndless) + ");",
         "00000007"},
        {"the records are an endless view", "DROP TABLE RECORDSTABLE; CREATE VIEW RECORDSTABLE" + recursiveView,
         "00000007"},
        {"the records are a virtual table",
         "DROP TABLE RECORDSTABLE; CREATE VIRTUAL TABLE RECORDSTABLE USING fts4(a, b);", "00000007"},
        {"writing a record back runs without end",
         "CREATE VIEW spin" + recursiveView +
             " CREATE TRIGGER spinning AFTER INSERT ON RECORDSTABLE BEGIN SELECT * FROM spin; END;",
         "00000007"},
        {"the categories are far too many to read in time",
         "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 100000) "
         "INSERT INTO CATAGORIESTABLE SELECT printf('%016X', x), randomblob(24), x FROM n;",
         "00000005"},
    };
    SetMode(2);
    MakeDesktop();
    const std::string walletBefore = WalletBytes();
    const auto filesBefore = FilesIn(FilesFolder());
    for (const HostileCase& hostile : cases) {
        SCOPED_TRACE(hostile.what);
        MakeHandheld();
        ASSERT_TRUE(vkpeer::ExecOnHandheldDb(m_handheldPath, hostile.sql));
        int windows = 0;
        TestController controller(Kind::iPhone);
        controller.SetProgressWindowFactory([&windows] {
            ++windows;
            return std::unique_ptr<ISyncNotifyTarget>();
        });
        controller.SetDatabaseTimeBudget(std::chrono::milliseconds(100));
        const auto start = Clock::now();
        const RunResult r = Run(controller);
        // Unchecked, each file would keep SQLite busy until the default
        // budget ends it, a minute on: the bound tells that from the short
        // budget. The rest of the case (sending the file, opening it) takes
        // seconds under the sanitizers and more on a busy machine.
        EXPECT_LT(Clock::now() - start, CHandheldSyncController::kDefaultDatabaseTimeBudget / 4);
        EXPECT_EQ(r.transcript.failureCodes, std::vector<std::string>{hostile.failure});
        EXPECT_TRUE(r.transcript.ended);
        EXPECT_FALSE(r.transcript.databaseReceived);
        EXPECT_FALSE(r.walletChanged);
        EXPECT_EQ(WalletBytes(), walletBefore);
        EXPECT_EQ(FilesIn(FilesFolder()), filesBefore);
        // A sync that fails before its merge shows nothing of itself.
        if (std::string(hostile.failure) == "00000007") {
            EXPECT_EQ(windows, 0);
            EXPECT_FALSE(r.finished);
        }
    }
}

// A handheld that knows the password shapes its file to run work of its own
// when the desktop reads or empties a table. Whatever the name, the file is
// refused before any of it runs: the listener and the merge are free at once,
// however long the database budget. A plain index is no such thing.
TEST_F(HostileHandheld, FilesThatCouldRunWorkOfTheirOwnAreRefusedAtOnce)
{
    // Each slow statement counts the rows of a 200-row table taken four
    // times over (1.6 billion rows).
    const std::string padding =
        "CREATE TABLE padding (x); WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 200) "
        "INSERT INTO padding SELECT x FROM n; ";
    const std::string slow = "SELECT count(*) FROM padding a, padding b, padding c, padding d";
    const struct
    {
        const char* what;
        std::string sql;
        bool refused;
    } cases[] = {
        {"a trigger under another name on a table the write-back empties",
         padding + "INSERT INTO EDITEDRECORDSTABLE VALUES ('1'); CREATE TRIGGER housekeeping BEFORE DELETE ON "
                   "EDITEDRECORDSTABLE BEGIN " + slow + "; END;",
         true},
        {"a view under a name the desktop never reads", padding + "CREATE VIEW summary AS " + slow + ";", true},
        {"a virtual table under another name", "CREATE VIRTUAL TABLE search USING fts4(a, b);", true},
        {"an index on an expression", "CREATE INDEX bytitle ON RECORDSTABLE (length(hex(V1)));", true},
        {"an index with a condition", "CREATE INDEX attached ON RECORDSTABLE (RECID) WHERE length(V1) > 0;", true},
        {"a generated column", "ALTER TABLE CATAGORIESTABLE ADD COLUMN spare GENERATED ALWAYS AS (hex(NAME));", true},
        {"a plain index", "CREATE INDEX byid ON RECORDSTABLE (RECID, UID);", false},
    };
    SetMode(2);
    MakeDesktop();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeHandheld();
        ASSERT_TRUE(vkpeer::ExecOnHandheldDb(m_handheldPath, c.sql));
        int windows = 0;
        TestController controller(Kind::iPhone);
        controller.SetProgressWindowFactory([&windows] {
            ++windows;
            return std::unique_ptr<ISyncNotifyTarget>();
        });
        controller.SetDatabaseTimeBudget(std::chrono::seconds(4));
        const std::string walletBefore = WalletBytes();
        const auto start = Clock::now();
        const RunResult r = Run(controller);
        const auto took = Clock::now() - start;
        if (c.refused) {
            EXPECT_LT(took, std::chrono::seconds(2));
            EXPECT_EQ(r.transcript.failureCodes, std::vector<std::string>{"00000007"});
            EXPECT_EQ(windows, 0);
            EXPECT_FALSE(r.finished);
            EXPECT_FALSE(r.transcript.databaseReceived);
            EXPECT_EQ(WalletBytes(), walletBefore);
        } else {
            EXPECT_TRUE(Completed(r));
            EXPECT_EQ(DesktopTitles().count(201), 1u);
        }
    }
}

// The host is stopped (the window closes, or Wi-Fi sync is left) while a
// conversation is deep inside SQLite: the stop ends it at once, however much
// of the time budget is left.
TEST_F(HostileHandheld, StoppingTheHostEndsAConversationBusyInTheDatabase)
{
    SetMode(2);
    MakeDesktop();
    MakeHandheld();
    // Plain rows, but far too many to read quickly.
    ASSERT_TRUE(vkpeer::ExecOnHandheldDb(
        m_handheldPath, "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300000) "
                        "INSERT INTO CATAGORIESTABLE SELECT printf('%016X', x), randomblob(8), x FROM n;"));
    const std::string walletBefore = WalletBytes();

    auto host = std::make_unique<CWiFiSyncHost>();
    SWiFiSyncEndpoints endpoints;
    endpoints.bindAddress = "127.0.0.1";
    endpoints.iPhonePort = endpoints.androidPort = endpoints.iPhoneDiscoveryPort = endpoints.androidDiscoveryPort = 0;
    host->SetEndpoints(endpoints);
    ASSERT_TRUE(host->StartServers()) << host->LastError();
    std::promise<void> writing;
    std::atomic<bool> told{false};
    vkpeer::HandheldScript script;
    // The merge and the write-back follow the attachment list, which comes
    // after this word.
    script.onWord = [&](const std::string& word) {
        if (word == "SyncModeSynchronization" && !told.exchange(true))
            writing.set_value();
    };
    const std::uint16_t port = host->Port(CWiFiSyncHost::kiPhoneListener);
    std::thread handheld([&] {
        vkpeer::SimulatedHandheld peer(vkpeer::EHandheldKind::iPhone, m_handheldPath);
        peer.Run(vkpeer::ConnectTcp("127.0.0.1", port), script, std::chrono::seconds(10));
    });
    if (writing.get_future().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the conversation did not reach the merge";
        host->StopAll();
        handheld.join();
        return;
    }
    // Let the merge reach the long read.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(host->ConversationCount(CWiFiSyncHost::kiPhoneListener), 0) << "the conversation is still running";

    auto stopped = std::make_shared<std::promise<void>>();
    auto stoppedFuture = stopped->get_future();
    std::thread stopper([&host, stopped] {
        host->StopAll();
        stopped->set_value();
    });
    const bool quick = stoppedFuture.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    EXPECT_TRUE(quick) << "the stop waited for the database";
    if (!quick) {
        // Nothing will end the thread: leave it, and the host with it.
        stopper.detach();
        handheld.detach();
        (void)host.release();
        return;
    }
    stopper.join();
    handheld.join();
    EXPECT_EQ(WalletBytes(), walletBefore);
}

// One conversation is stuck in its merge (here: held where the frame settles
// an edit). A handheld of the other kind that comes meanwhile is not kept
// silent until it gives up: it hears the failure word within the merge wait,
// leaves nothing behind, and the stuck one still completes.
TEST_F(HostileHandheld, AHandheldOfTheOtherKindIsNotKeptWaitingBehindAStuckMerge)
{
    SetMode(2);
    MakeDesktop();
    MakeHandheld();
    const std::string otherPath = home.Base() + "/android.db";
    auto other = Handheld();
    other.records.push_back(HandheldRecord(301, "android only", 1000));
    WriteHandheld(other, otherPath);

    std::promise<void> holding;
    std::promise<void> release;
    auto released = release.get_future().share();
    TestController stuck(Kind::iPhone);
    stuck.SetBeforeMerge([&holding, released](const std::atomic<bool>&) {
        holding.set_value();
        released.wait_for(std::chrono::seconds(10));
        return true;
    });
    RunResult stuckResult;
    std::thread first([&] { stuckResult = Run(stuck); });
    if (holding.get_future().wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        release.set_value();
        first.join();
        FAIL() << "the first conversation never reached its merge";
    }

    TestController waiting(Kind::Android);
    waiting.SetMergeWait(std::chrono::milliseconds(300));
    const auto start = Clock::now();
    const RunResult r = Run(waiting, {}, false, vkpeer::EHandheldKind::Android, otherPath);
    const auto took = Clock::now() - start;
    release.set_value();
    first.join();

    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_EQ(r.transcript.failureCodes, std::vector<std::string>{"00000005"});
    EXPECT_FALSE(r.finished);
    EXPECT_FALSE(r.transcript.databaseReceived);
    EXPECT_TRUE(Completed(stuckResult));
    const auto titles = DesktopTitles();
    EXPECT_EQ(titles.count(201), 1u);
    EXPECT_EQ(titles.count(301), 0u);
}

TEST_F(HostileHandheld, AHandheldWithoutThePasswordLeavesNoTrace)
{
    MakeDesktop();
    for (const Kind kind : {Kind::iPhone, Kind::Android}) {
        SCOPED_TRACE(kind == Kind::iPhone ? "iPhone" : "Android");
        auto hh = Handheld(QStringLiteral("another password"));
        hh.records.push_back(HandheldRecord(201, "handheld only"));
        WriteHandheld(hh);
        SetMode(2);
        int windows = 0;
        TestController controller(kind);
        controller.SetProgressWindowFactory([&windows] {
            ++windows;
            return std::unique_ptr<ISyncNotifyTarget>();
        });
        RecordingTarget frame;
        controller.SetNotifyWindow(&frame);
        const RunResult r = Run(controller, {}, false, PeerKind(kind));
        controller.RemoveNotifyWindow(&frame);
        EXPECT_EQ(r.transcript.failureCodes, std::vector<std::string>{"00000001"});
        // No window, no start or end for the frame (which would stop
        // discovery, stamp the last sync and reset the next direction).
        EXPECT_EQ(windows, 0);
        EXPECT_FALSE(Posted(frame.Messages(), vk::msg::WM_SYNC_STARTED));
        EXPECT_FALSE(Posted(frame.Messages(), vk::msg::WM_SYNC_FINISHED));
    }
}

TEST_F(HostileHandheld, AConversationEndsAtItsDeadlineHoweverOftenTheHandheldAnswers)
{
    MakeDesktop();
    MakeHandheld();
    SetMode(2);
    vkpeer::HandheldScript script;
    // Every word is answered, but each only just inside the receive time-out.
    script.onWord = [](const std::string&) { std::this_thread::sleep_for(std::chrono::milliseconds(150)); };
    TestController controller(Kind::iPhone);
    controller.SetReceiveTimeout(std::chrono::milliseconds(1000));
    controller.SetConversationTime(std::chrono::milliseconds(400));
    const auto start = Clock::now();
    const RunResult r = Run(controller, script);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_FALSE(Completed(r));
    EXPECT_EQ(DesktopTitles().count(201), 0u);
}

} // namespace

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
        // The desktop never writes a table of the handheld's own, so nothing
        // it declares runs.
        {"a table of the handheld's own with a CHECK and a DEFAULT expression",
         "CREATE TABLE settings (k TEXT CHECK (length(k) < 100), v TEXT DEFAULT (lower('X')));", false},
        {"a note far longer than a handheld writes, within what a read takes",
         "UPDATE RECORDSTABLE SET NOTES = randomblob(1000000);", false},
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

// The host on loopback, as the frame runs it, with ports the system picks.
class LoopbackHost
{
public:
    bool Start()
    {
        SWiFiSyncEndpoints endpoints;
        endpoints.bindAddress = "127.0.0.1";
        endpoints.iPhonePort = endpoints.androidPort = endpoints.iPhoneDiscoveryPort =
            endpoints.androidDiscoveryPort = 0;
        m_host->SetEndpoints(endpoints);
        return m_host->StartServers();
    }
    std::uint16_t Port(Kind kind) const
    {
        return m_host->Port(kind == Kind::iPhone ? CWiFiSyncHost::kiPhoneListener
                                                 : CWiFiSyncHost::kAndroidListener);
    }
    // False when the stop did not return within the time: the host is then
    // left to its threads, which nothing will end.
    bool StopWithin(std::chrono::milliseconds time)
    {
        CWiFiSyncHost* host = m_host.get();
        auto stopped = std::make_shared<std::promise<void>>();
        auto done = stopped->get_future();
        std::thread stopper([host, stopped] {
            host->StopAll();
            stopped->set_value();
        });
        if (done.wait_for(time) != std::future_status::ready) {
            stopper.detach();
            (void)m_host.release();
            return false;
        }
        stopper.join();
        return true;
    }

private:
    std::unique_ptr<CWiFiSyncHost> m_host = std::make_unique<CWiFiSyncHost>();
};

// One evaluation costs seconds: 400 calls of a built-in that each make and
// spell out ten million bytes.
std::string CostlyExpression()
{
    std::string sum;
    for (int i = 0; i < 400; ++i)
        sum += (i ? " + " : "") + std::string("length(hex(zeroblob(10000000)))");
    return sum;
}

// Changes the text of a table's definition in the file, as a handheld may.
std::string RewriteTable(const std::string& table, const std::string& from, const std::string& to)
{
    return "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = replace(sql, '" + from + "', '" + to +
           "') WHERE name = '" + table + "'; PRAGMA writable_schema = OFF;";
}

struct HostileFile
{
    const char* name;
    std::string (*sql)();
};

// From the file's arrival to the end of the conversation; unchecked, each of
// these files held the desktop for seconds to minutes.
constexpr auto kRefusedWithin = std::chrono::seconds(2);

const HostileFile kHostileFiles[] = {
    {"CheckOnTheRecords",
     [] {
         return RewriteTable("RECORDSTABLE", "STAMP INTEGER)",
                             "STAMP INTEGER, CHECK (" + CostlyExpression() + " > 0))");
     }},
    // The write-back gives a record new on the handheld no device integer:
    // the NULL is replaced by the default, worked out for each row.
    {"DefaultExpressionTheWriteBackRuns",
     [] {
         return RewriteTable("RECORDSTABLE", "DEVA INTEGER",
                             "DEVA INTEGER NOT NULL ON CONFLICT REPLACE DEFAULT (" + CostlyExpression() +
                                 ")");
     }},
    // No row of the records' table could be written back.
    {"UnknownCollation",
     [] {
         return "CREATE UNIQUE INDEX byuid ON RECORDSTABLE (UID); " +
                RewriteTable("RECORDSTABLE", "UID TEXT,", "UID TEXT COLLATE handheldorder,");
     }},
    {"HundredMegabyteText",
     [] { return std::string("UPDATE RECORDSTABLE SET NOTES = printf('%.*c', 100000000, 'x');"); }},
    {"TwentyThousandViews",
     [] {
         // Written into the schema table at once: made one by one, each view
         // would cost more than the last.
         return std::string(
             "PRAGMA writable_schema = ON; WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
             "FROM n WHERE x < 20000) INSERT INTO sqlite_master SELECT 'view', 'v' || x, 'v' || x, 0, "
             "'CREATE VIEW v' || x || ' AS SELECT ' || x FROM n; PRAGMA writable_schema = OFF;");
     }},
};

class HostileFiles : public HostileHandheld, public testing::WithParamInterface<std::tuple<int, Kind>>
{
};

// A handheld that knows the password sends a file that would run work of
// its own, or hold one statement long, when the desktop reads it or writes
// the merge back. It is refused at once, whatever the database budget; a
// handheld of the other kind beside it is served; a stop that comes the
// moment the file arrived returns at once; the wallet never holds anything
// of it.
TEST_P(HostileFiles, AreRefusedAtOnceBesideAnotherHandheldAndAStop)
{
    const HostileFile& hostile = kHostileFiles[std::get<0>(GetParam())];
    const Kind kind = std::get<1>(GetParam());
    const Kind otherKind = kind == Kind::iPhone ? Kind::Android : Kind::iPhone;
    SetMode(2);
    MakeDesktop();
    MakeHandheld();
    ASSERT_TRUE(vkpeer::ExecOnHandheldDb(m_handheldPath, hostile.sql()));
    const std::string otherPath = home.Base() + "/other.db";
    auto other = Handheld();
    other.records.push_back(HandheldRecord(301, "other handheld", 1000));
    WriteHandheld(other, otherPath);
    const std::string walletBefore = WalletBytes();
    const auto filesBefore = FilesIn(FilesFolder());

    {
        SCOPED_TRACE("a stop the moment the file arrived");
        LoopbackHost host;
        ASSERT_TRUE(host.Start());
        std::promise<void> sent;
        vkpeer::HandheldScript script;
        script.onDatabaseSent = [&sent] { sent.set_value(); };
        const std::uint16_t port = host.Port(kind);
        std::thread handheld([&, port] {
            vkpeer::SimulatedHandheld peer(PeerKind(kind), m_handheldPath);
            peer.Run(vkpeer::ConnectTcp("127.0.0.1", port), script, std::chrono::seconds(10));
        });
        const bool arrived =
            sent.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        EXPECT_TRUE(arrived) << "the file was never sent";
        const bool quick = host.StopWithin(std::chrono::seconds(2));
        EXPECT_TRUE(quick) << "the stop waited for the file's work";
        handheld.join();
        EXPECT_EQ(WalletBytes(), walletBefore);
        EXPECT_EQ(FilesIn(FilesFolder()), filesBefore);
        if (!quick)
            return;
    }

    SCOPED_TRACE("beside a handheld of the other kind");
    LoopbackHost host;
    ASSERT_TRUE(host.Start());
    std::promise<Clock::time_point> sent;
    vkpeer::HandheldScript script;
    script.onDatabaseSent = [&sent] { sent.set_value(Clock::now()); };
    vkpeer::HandheldTranscript hostileTranscript;
    Clock::time_point hostileEnd;
    const std::uint16_t port = host.Port(kind);
    std::thread handheld([&, port] {
        vkpeer::SimulatedHandheld peer(PeerKind(kind), m_handheldPath);
        hostileTranscript = peer.Run(vkpeer::ConnectTcp("127.0.0.1", port), script);
        hostileEnd = Clock::now();
    });
    auto sentAt = sent.get_future();
    ASSERT_EQ(sentAt.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the file was never sent";
    // The other handheld comes while the file is in the desktop's hands.
    const auto otherStart = Clock::now();
    vkpeer::HandheldTranscript otherTranscript;
    Clock::time_point otherEnd;
    const std::uint16_t otherPort = host.Port(otherKind);
    std::thread second([&, otherPort] {
        vkpeer::SimulatedHandheld peer(PeerKind(otherKind), otherPath);
        otherTranscript = peer.Run(vkpeer::ConnectTcp("127.0.0.1", otherPort), {});
        otherEnd = Clock::now();
    });
    handheld.join();
    second.join();
    const bool quick = host.StopWithin(std::chrono::seconds(2));
    EXPECT_TRUE(quick) << "the stop waited for the file's work";

    EXPECT_EQ(hostileTranscript.failureCodes, std::vector<std::string>{"00000007"});
    EXPECT_FALSE(hostileTranscript.databaseReceived);
    EXPECT_LT(hostileEnd - sentAt.get(), kRefusedWithin);
    // Served, or told the desktop is busy within the wait for a merge.
    const bool served = otherTranscript.failureCodes.empty() && otherTranscript.databaseReceived;
    if (!served) {
        EXPECT_EQ(otherTranscript.failureCodes, std::vector<std::string>{"00000005"});
        EXPECT_LT(otherEnd - otherStart,
                  CHandheldSyncController::kDefaultMergeWait + std::chrono::seconds(5));
    }
    const auto titles = DesktopTitles();
    EXPECT_EQ(titles.count(201), 0u) << "the refused handheld's record reached the wallet";
    EXPECT_EQ(titles.count(301), served ? 1u : 0u);
    EXPECT_EQ(titles.count(101), 1u);
    EXPECT_EQ(FilesIn(FilesFolder()), filesBefore);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, HostileFiles,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(kHostileFiles))),
                                          testing::Values(Kind::iPhone, Kind::Android)),
                         [](const testing::TestParamInfo<std::tuple<int, Kind>>& info) {
                             return std::string(kHostileFiles[std::get<0>(info.param)].name) +
                                    (std::get<1>(info.param) == Kind::iPhone ? "_iPhone" : "_Android");
                         });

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

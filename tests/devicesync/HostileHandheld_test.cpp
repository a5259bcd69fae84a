// Handhelds that mean harm, or merely do not know the password: a database
// file shaped to keep SQLite busy, a conversation that never ends, and what
// such a handheld may leave behind (nothing the user sees or keeps).
#include "HandheldFixture.h"

#include "HandheldNetwork.h"
#include "devicesync/WiFiSyncHost.h"
#include "support/TimeScale.h"

#include <sqlite3.h>

#include <QFile>

#include <chrono>
#include <cstring>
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
        // Short, so an unchecked file would run out of it; stretched on a busy
        // machine, where the checks that refuse a file take longer too.
        controller.SetDatabaseTimeBudget(vktest::Scaled(std::chrono::milliseconds(100)));
        const auto start = Clock::now();
        const RunResult r = Run(controller);
        // Unchecked, each file would keep SQLite busy until the default
        // budget ends it, a minute on: the bound tells that from the short
        // budget. The rest of the case (sending the file, opening it) takes
        // seconds under the sanitizers and more on a busy machine.
        EXPECT_LT(Clock::now() - start, vktest::Scaled(CHandheldSyncController::kDefaultDatabaseTimeBudget / 4));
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

std::string IndexesOfTheNotes(int count)
{
    std::string sql;
    for (int i = 0; i < count; ++i)
        sql += "CREATE INDEX notes" + std::to_string(i) + " ON RECORDSTABLE (NOTES); ";
    return sql;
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
        // The write-back would build each index for every record it writes:
        // hundreds of copies of the notes.
        {"four hundred and fifty indexes each naming the notes once", IndexesOfTheNotes(450), true},
        {"eight indexes of the notes", IndexesOfTheNotes(8), false},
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
            EXPECT_LT(took, vktest::Scaled(std::chrono::seconds(2)));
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
    const bool quick = stoppedFuture.wait_for(vktest::Scaled(std::chrono::seconds(3))) == std::future_status::ready;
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

    EXPECT_LT(took, vktest::Scaled(std::chrono::seconds(3)));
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

// Raw pages of a handheld's file, as a handheld could shape them.
class FilePages
{
public:
    explicit FilePages(const std::string& path) : m_file(QString::fromStdString(path))
    {
        m_ok = m_file.open(QIODevice::ReadWrite);
        m_bytes = m_file.readAll();
        m_pageSize = m_bytes.size() >= 100 ? Big(16, 2) : 0;
        if (m_pageSize == 1)
            m_pageSize = 65536;
        m_ok = m_ok && m_pageSize >= 512 && m_bytes.size() % m_pageSize == 0;
    }
    bool Ok() const { return m_ok; }
    std::uint32_t PageSize() const { return m_pageSize; }
    std::uint32_t Pages() const { return static_cast<std::uint32_t>(m_bytes.size() / m_pageSize); }
    // The offset of a page's tree header (page 1 holds the file's first).
    std::uint32_t Header(std::uint32_t page) const { return (page - 1) * m_pageSize + (page == 1 ? 100 : 0); }
    std::uint32_t Big(std::uint32_t at, int bytes) const
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | static_cast<unsigned char>(m_bytes[static_cast<qsizetype>(at) + i]);
        return value;
    }
    void SetBig(std::uint32_t at, std::uint32_t value, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i, value >>= 8)
            m_bytes[static_cast<qsizetype>(at) + i] = static_cast<char>(value & 0xFF);
    }
    // A page added at the end of the file (the header's page count follows).
    std::uint32_t Append(const QByteArray& page)
    {
        m_bytes += page;
        SetBig(28, Pages(), 4);
        return Pages();
    }
    QByteArray Page(std::uint32_t page) const { return m_bytes.mid((page - 1) * m_pageSize, m_pageSize); }
    void SetPage(std::uint32_t page, const QByteArray& bytes) { m_bytes.replace((page - 1) * m_pageSize, m_pageSize, bytes); }
    // An inner page of a table's tree whose every child is the given page.
    QByteArray InnerPageOf(std::uint32_t child, int cells) const
    {
        QByteArray page(static_cast<qsizetype>(m_pageSize), '\0');
        auto set = [&page](int at, std::uint32_t value, int bytes) {
            for (int i = bytes - 1; i >= 0; --i, value >>= 8)
                page[at + i] = static_cast<char>(value & 0xFF);
        };
        const int cellBytes = 5;  // the child's number and a one-byte key
        const int content = static_cast<int>(m_pageSize) - cells * cellBytes;
        page[0] = 0x05;
        set(3, static_cast<std::uint32_t>(cells), 2);
        set(5, static_cast<std::uint32_t>(content), 2);
        set(8, child, 4);
        for (int i = 0; i < cells; ++i) {
            const int cell = content + i * cellBytes;
            set(12 + 2 * i, static_cast<std::uint32_t>(cell), 2);
            set(cell, child, 4);
            page[cell + 4] = static_cast<char>(i + 1);
        }
        return page;
    }
    // Written back, the given number of bytes short.
    bool Save(int shortBy = 0)
    {
        m_file.resize(0);
        m_file.seek(0);
        return m_ok && m_file.write(m_bytes.left(m_bytes.size() - shortBy)) == m_bytes.size() - shortBy &&
               m_file.flush();
    }

private:
    QFile m_file;
    QByteArray m_bytes;
    std::uint32_t m_pageSize = 0;
    bool m_ok = false;
};

// The root page of a table of the file.
std::uint32_t RootPage(const std::string& path, const char* table)
{
    sqlite3* db = nullptr;
    std::uint32_t root = 0;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        const std::string sql = std::string("SELECT rootpage FROM sqlite_master WHERE name = '") + table + "';";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            root = static_cast<std::uint32_t>(sqlite3_column_int(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return root;
}

// 100,000 views whose first page of the schema is the file's last, and that
// page a few bytes short: bytes SQLite reads as zeros and never looks at
// (each page keeps its last 255 bytes free), so SQLite parses the whole
// schema, for seconds, before the first statement.
void ViewsPastTheLastWholePage(const std::string& path)
{
    sqlite3* db = nullptr;
    int reserve = 255;
    const bool made =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_file_control(db, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve) == SQLITE_OK &&
        sqlite3_exec(db,
                     "VACUUM; PRAGMA writable_schema = ON; WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + "
                     "1 FROM n WHERE x < 100000) INSERT INTO sqlite_master SELECT 'view', 'v' || x, 'v' || x, 0, "
                     "'CREATE VIEW v' || x || ' AS SELECT ' || x FROM n; PRAGMA writable_schema = OFF;",
                     nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    ASSERT_TRUE(made);
    FilePages pages(path);
    ASSERT_TRUE(pages.Ok());
    std::uint32_t parent = 1;
    std::uint32_t page = 1;
    while (pages.Big(pages.Header(page), 1) == 0x05) {
        parent = page;
        page = pages.Big(pages.Big(pages.Header(page) + 12, 2) + (page - 1) * pages.PageSize(), 4);
    }
    ASSERT_NE(page, 1u) << "the schema is one page";
    const std::uint32_t moved = pages.Append(pages.Page(page));
    const std::uint32_t firstCell = pages.Big(pages.Header(parent) + 12, 2) + (parent - 1) * pages.PageSize();
    pages.SetBig(firstCell, moved, 4);
    ASSERT_TRUE(pages.Save(200));
}

// A table's tree made of pages that lead, 61 ways each, to the same pages
// below them: 226,981 copies of each row in 64 KB. SQLite reads a tree whose
// pages are shared without a word.
void SharingItsPages(const std::string& path, const char* table)
{
    const std::uint32_t root = RootPage(path, table);
    FilePages pages(path);
    ASSERT_TRUE(pages.Ok());
    ASSERT_NE(root, 0u);
    ASSERT_EQ(pages.Big(pages.Header(root), 1), 0x0Du) << "the table is more than one page";
    std::uint32_t below = pages.Append(pages.Page(root));
    for (int level = 0; level < 2; ++level)
        below = pages.Append(pages.InnerPageOf(below, 60));
    pages.SetPage(root, pages.InnerPageOf(below, 60));
    ASSERT_TRUE(pages.Save());
}

struct HostileFile
{
    const char* name;
    std::string (*sql)();
    // Shapes the file's pages afterwards.
    void (*pages)(const std::string& path) = nullptr;
};

// The records' definition with columns added before its end.
std::string RecordsWithColumns(int count)
{
    std::string columns;
    for (int i = 0; i < count; ++i)
        columns += ", LATER" + std::to_string(i) + " BLOB";
    return RewriteTable("RECORDSTABLE", "STAMP INTEGER)", "STAMP INTEGER" + columns + ")");
}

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
    {"SchemaPastTheLastWholePage", [] { return std::string(); }, ViewsPastTheLastWholePage},
    {"RecordsSharingTheirPages", [] { return std::string(); },
     [](const std::string& path) { SharingItsPages(path, "RECORDSTABLE"); }},
    // A table the desktop never reads, only empties.
    {"EditedRecordsSharingTheirPages", [] { return std::string("INSERT INTO EDITEDRECORDSTABLE VALUES ('1');"); },
     [](const std::string& path) { SharingItsPages(path, "EDITEDRECORDSTABLE"); }},
    // Tables that would not take the desktop's rows: written back, the
    // handheld's wallet would lose them.
    {"RecordsWithAColumnMore", [] { return RecordsWithColumns(1); }},
    {"RecordsOfFiveHundredColumns", [] { return RecordsWithColumns(500 - 23); }},
    {"StrictRecordsWithAnIntegerValue",
     [] {
         return RewriteTable("RECORDSTABLE", "V1 BLOB", "V1 INTEGER") +
                RewriteTable("RECORDSTABLE", "STAMP INTEGER)", "STAMP INTEGER) STRICT");
     }},
    {"IndexRootedInAnotherTable",
     [] {
         return std::string(
             "CREATE INDEX byid ON RECORDSTABLE (RECID); PRAGMA writable_schema = ON; UPDATE sqlite_master SET "
             "rootpage = (SELECT rootpage FROM sqlite_master WHERE name = 'CATAGORIESTABLE') WHERE name = "
             "'byid'; PRAGMA writable_schema = OFF;");
     }},
    // Takes any one row, but never two: every record is written with the
    // same third column.
    {"OneRecordPerThirdColumn", [] { return std::string("CREATE UNIQUE INDEX once ON RECORDSTABLE (SPARE);"); }},
    // Each record written back would build a key of two hundred copies of
    // its megabyte of notes. Made on a table of its own and moved onto the
    // records, so that making the file builds none of them.
    {"IndexOfTwoHundredNotes",
     [] {
         std::string columns = "NOTES";
         for (int i = 1; i < 200; ++i)
             columns += ", NOTES";
         return "UPDATE RECORDSTABLE SET NOTES = randomblob(1000000); CREATE TABLE spare (NOTES BLOB); "
                "CREATE INDEX fat ON spare (" + columns + "); PRAGMA writable_schema = ON; UPDATE sqlite_master "
                "SET tbl_name = 'RECORDSTABLE', sql = replace(sql, 'ON spare', 'ON RECORDSTABLE') WHERE name = "
                "'fat'; PRAGMA writable_schema = OFF;";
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
    if (hostile.pages) {
        hostile.pages(m_handheldPath);
        if (HasFatalFailure())
            return;
    }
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
        const bool quick = host.StopWithin(vktest::Scaled(std::chrono::seconds(2)));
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
    const bool quick = host.StopWithin(vktest::Scaled(std::chrono::seconds(2)));
    EXPECT_TRUE(quick) << "the stop waited for the file's work";

    EXPECT_EQ(hostileTranscript.failureCodes, std::vector<std::string>{"00000007"});
    EXPECT_FALSE(hostileTranscript.databaseReceived);
    EXPECT_LT(hostileEnd - sentAt.get(), vktest::Scaled(kRefusedWithin));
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
    EXPECT_LT(Clock::now() - start, vktest::Scaled(std::chrono::milliseconds(1500)));
    EXPECT_FALSE(Completed(r));
    EXPECT_EQ(DesktopTitles().count(201), 0u);
}

} // namespace

/*
 * Runs CSQLiteDBWrapper against real database files in temporary folders and checks its connection
 * settings, its return values and its behaviour when a file or the SQLite library cannot be
 * opened. The tests open a connection, run SQL through it and read the answers back, in part
 * through QueryText, which prepares a statement, steps it once and finalizes it. The log path, the
 * library name and the load failure handler are set for the whole process, not for one connection,
 * so the tests that change them put them back before going on.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/Log.h"
#include "core/SQLiteDBWrapper.h"

namespace {

constexpr int kReadWriteCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// Runs a one-value query and gives the first column as text.
std::string QueryText(CSQLiteDBWrapper& db, const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (db.PrepareV2(sql, -1, &stmt, nullptr) != SQLITE_OK)
        return "<prepare failed>";
    std::string value;
    if (db.Step(stmt) == SQLITE_ROW) {
        // The text belongs to the statement and is gone after Finalize, so it is copied into value
        // first. A query without a row leaves value empty, while a NULL column gives "<null>".
        const unsigned char* text = db.ColumnText(stmt, 0);
        value = text ? reinterpret_cast<const char*>(text) : "<null>";
    }
    db.Finalize(stmt);
    return value;
}

}  // namespace

TEST(SQLiteWrapper, ConnectionKeepsItsJournalOnDiskAndWaitsForLocks)
{
    QTemporaryDir dir;
    CSQLiteDBWrapper db(dir.filePath("w.zdb"), kReadWriteCreate);
    ASSERT_TRUE(db.IsOpen());
    EXPECT_EQ(QueryText(db, "PRAGMA journal_mode;"), "delete");
    EXPECT_EQ(QueryText(db, "PRAGMA synchronous;"), "2");  // FULL
    EXPECT_EQ(QueryText(db, "PRAGMA temp_store;"), "2");   // MEMORY
    EXPECT_EQ(QueryText(db, "PRAGMA busy_timeout;"), "5000");
}

TEST(SQLiteWrapper, WriterWaitsForAnotherConnectionsLockInsteadOfFailing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("w.zdb");
    CSQLiteDBWrapper holder(path, kReadWriteCreate);
    ASSERT_EQ(holder.Exec("CREATE TABLE T (A INTEGER);", nullptr, nullptr, nullptr), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, before anything is changed, so the insert from
    // the other thread finds the database locked.
    ASSERT_EQ(holder.Exec("BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);

    // -100 is no SQLite result code, so it stands for an Exec that has not returned yet.
    std::atomic<int> writeResult{-100};
    std::thread writer([&] {
        CSQLiteDBWrapper other(path, kReadWriteCreate);
        writeResult = other.Exec("INSERT INTO T VALUES(1);", nullptr, nullptr, nullptr);
    });
    // 300 ms is far below the 5000 ms busy timeout, so the insert cannot have given up with
    // SQLITE_BUSY by the time the result is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(writeResult.load(), -100);  // still waiting for the lock
    ASSERT_EQ(holder.Exec("COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    writer.join();
    EXPECT_EQ(writeResult.load(), SQLITE_OK);
    EXPECT_EQ(QueryText(holder, "SELECT COUNT(*) FROM T;"), "1");
}

TEST(SQLiteWrapper, StatementsTextsAndNullColumns)
{
    QTemporaryDir dir;
    CSQLiteDBWrapper db(dir.filePath("w.zdb"), kReadWriteCreate);
    // Each operation binds its own entry point, whatever was bound before.
    ASSERT_NE(db.ErrMsg(), nullptr);
    // %Q adds the outer quotes and doubles the inner one. The result is memory from SQLite's
    // allocator and has to go back through Free.
    char* sql = db.Mprintf("SELECT %Q, NULL, %d;", "it's", 7);
    ASSERT_NE(sql, nullptr);
    EXPECT_STREQ(sql, "SELECT 'it''s', NULL, 7;");

    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(db.PrepareV2(sql, -1, &stmt, nullptr), SQLITE_OK);
    // SQLite does not need the caller's SQL text once the statement is prepared, so it can be
    // freed before the first Step.
    db.Free(sql);
    ASSERT_EQ(db.Step(stmt), SQLITE_ROW);
    EXPECT_EQ(db.ColumnText16(stmt, 0), QStringLiteral("it's"));
    EXPECT_TRUE(db.ColumnText16(stmt, 1).isEmpty());
    EXPECT_EQ(db.ColumnBlob(stmt, 1), nullptr);
    EXPECT_EQ(db.ColumnInt(stmt, 2), 7);
    EXPECT_EQ(db.Step(stmt), SQLITE_DONE);
    EXPECT_EQ(db.Finalize(stmt), SQLITE_OK);

    EXPECT_EQ(db.Close(), SQLITE_OK);
    EXPECT_EQ(db.Close(), -1);  // closed once only
}

TEST(SQLiteWrapper, UnopenableFileAndShortPath)
{
    QTemporaryDir dir;
    // The log file is this path with ".log" added, here program.log in the temporary folder.
    SetLogProgramPath(dir.filePath("program").toStdString());
    const QString path = dir.filePath("no/such/folder/w.zdb");
    {
        CSQLiteDBWrapper missingFolder(path, kReadWriteCreate);
        EXPECT_FALSE(missingFolder.IsOpen());
        EXPECT_EQ(missingFolder.OpenResult(), SQLITE_CANTOPEN);
    }
    SetLogProgramPath({});
    // The path, then SQLite's text with the result and the extended code.
    QFile log(dir.filePath("program.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(" - " + path)) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith("unable to open database file - 14 : 14")) << lines[1].toStdString();

    CSQLiteDBWrapper shortPath(QStringLiteral("x"), kReadWriteCreate);
    EXPECT_FALSE(shortPath.IsOpen());
    EXPECT_EQ(shortPath.PrepareV2("SELECT 1;", -1, nullptr, nullptr), -1);
    EXPECT_EQ(shortPath.Mprintf("SELECT 1;"), nullptr);
}

namespace {
std::atomic<int> g_loadFailures{0};
void CountLoadFailure(const char* text, const char* caption)
{
    EXPECT_STREQ(text, "Failed to load sqlite3 library");
    EXPECT_STREQ(caption, "Error in loading library");
    ++g_loadFailures;
}
}  // namespace

TEST(SQLiteWrapper, MissingLibraryGivesTheFailureResults)
{
    QTemporaryDir dir;
    const std::string realName = CSQLiteDBWrapper::LibraryName();
    CSQLiteDBWrapper::SetLibraryName("libvk-no-such-sqlite.so.0");
    CSQLiteDBWrapper::SetLoadFailureHandler(&CountLoadFailure);
    g_loadFailures = 0;
    {
        CSQLiteDBWrapper db(dir.filePath("w.zdb"), kReadWriteCreate);
        // Only a lower bound is checked, so the handler may report the same missing library more
        // than once.
        EXPECT_GE(g_loadFailures.load(), 1);
        EXPECT_FALSE(db.IsOpen());
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(db.PrepareV2("SELECT 1;", -1, &stmt, nullptr), -1);
        EXPECT_EQ(db.Mprintf("SELECT 1;"), nullptr);
        // The failure value depends on the call: -1 from PrepareV2 and Step, but 0, the same
        // number as SQLITE_OK, from Finalize and the binds. A bind result alone does not show that
        // the library is missing.
        EXPECT_EQ(db.Step(nullptr), -1);
        EXPECT_EQ(db.Finalize(nullptr), 0);
        EXPECT_EQ(db.BindInt(nullptr, 1, 5), 0);
        EXPECT_EQ(db.BindBlob(nullptr, 1, nullptr, 0, SQLITE_TRANSIENT), 0);
        EXPECT_TRUE(db.ColumnText16(nullptr, 0).isEmpty());
    }
    CSQLiteDBWrapper::SetLoadFailureHandler(nullptr);
    CSQLiteDBWrapper::SetLibraryName(realName);
    EXPECT_FALSE(QFile::exists(dir.filePath("w.zdb")));

    // A failed load is not final: once the real name is back, a new wrapper in the same process
    // opens.
    CSQLiteDBWrapper again(dir.filePath("w.zdb"), kReadWriteCreate);
    EXPECT_TRUE(again.IsOpen());
}

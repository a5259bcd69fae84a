// A process killed at any moment of a save leaves the last committed wallet:
// a child saves two wallets of a few megabytes in turn, forever, and is
// killed at random moments; after each kill the file must be whole and hold
// one of the two wallets exactly.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/CategoryItem.h"
#include "core/Record.h"
#include "core/TypeItem.h"
#include "support/WalletFiles.h"
#include "support/WalletFixture.h"

namespace {

struct Wallet {
    CCategoryList categories;
    CTypesList types;
    CRecordList records;
    std::int32_t version = 0;
};

// The fixed seed makes the drawn numbers the same on every run; the two wallets get different
// seeds, tags and record counts.
void Fill(Wallet& wallet, char tag, int recordCount, std::uint32_t seed)
{
    std::mt19937 random(seed);
    // The character code becomes the version, 65 for 'A' and 66 for 'B', so the info rows differ
    // too.
    wallet.version = tag;
    wallet.categories.CreateDefaults();
    wallet.types.CreateDefaults();
    // Bulk for the file: 1500 records of 1500 characters come to 2,250,000, above the 2,097,152
    // bytes the test asks for.
    const QString filler = QString(1500, QChar(u'x'));
    for (int i = 0; i < recordCount; ++i) {
        auto* record = new CRecord;
        record->SetUID(CUID::New());
        record->SetDUID(i + 1);
        // Types are dealt out in turn: record 16 gets type 0 again.
        record->SetType(static_cast<CTypeItem*>(wallet.types.GetAt(i % 16)));
        record->SetValueText(0, QString("%1 record %2").arg(tag).arg(i));
        record->SetValueText(2, QString::number(random()));
        record->SetNotesText(filler + QString::number(random()));
        wallet.records.AddItem(record);
    }
}

bool Save(const QString& path, Wallet& wallet)
{
    CSQLiteDBSession session(path, CSQLiteDBSession::Mode::Write);
    if (!session.BeginTransaction())
        return false;
    // The emptying and all inserts share one transaction; the first step that fails skips the
    // rest.
    const bool ok = session.DeleteAllRows() && session.InsertAllCategories(wallet.categories) &&
                    session.InsertAllTypes(wallet.types) && session.InsertAllRecords(wallet.records) &&
                    session.WriteDatabaseInfo(wallet.version, Bytes("k1", 2), Bytes("k2", 2));
    // EndTransaction stands first so that it also runs when ok is false; the other way round, &&
    // would skip it.
    return session.EndTransaction(ok) && ok;
}

std::string IntegrityCheck(const QString& path)
{
    // Opened for writing because SQLite may have to roll back a journal the killed process left
    // before it can read.
    CSQLiteDBWrapper db(path, SQLITE_OPEN_READWRITE);
    sqlite3_stmt* stmt = nullptr;
    if (db.PrepareV2("PRAGMA integrity_check;", -1, &stmt, nullptr) != SQLITE_OK) {
        db.Finalize(stmt);
        return std::string("cannot prepare: ") + (db.ErrMsg() ? db.ErrMsg() : "");
    }
    std::string result;
    // A whole file gives the single row "ok"; problem rows are strung together, and an error
    // before the first row leaves an empty string, which fails the comparison as well.
    while (db.Step(stmt) == SQLITE_ROW) {
        const unsigned char* text = db.ColumnText(stmt, 0);
        result += text ? reinterpret_cast<const char*>(text) : "<null>";
    }
    db.Finalize(stmt);
    return result;
}

using CrashSafety = vktest::WalletTest;

}  // namespace

TEST_F(CrashSafety, KilledSavesLeaveTheOldOrTheNewWallet)
{
    Wallet a, b;
    Fill(a, 'A', 1500, 1);
    Fill(b, 'B', 1700, 2);

    const QString path = Path("VellkeepDatabase.zdb");
    // B gets a file of its own only to take its dump; the file under test starts out holding A.
    ASSERT_TRUE(Save(Path("b.zdb"), b));
    ASSERT_TRUE(Save(path, a));
    const std::string dumpA = vktest::DumpWallet(path);
    const std::string dumpB = vktest::DumpWallet(Path("b.zdb"));
    ASSERT_GT(QFileInfo(path).size(), 2 * 1024 * 1024);
    ASSERT_NE(dumpA, dumpB);

    // How long one save takes here, so that kills land across whole saves.
    const auto start = std::chrono::steady_clock::now();
    // Timed over an existing wallet, so the measure includes deleting the old rows, as the child's
    // saves do.
    ASSERT_TRUE(Save(path, a));
    const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    std::mt19937 random(12345);
    int sawA = 0, sawB = 0;
    constexpr int kKills = 40;
    for (int kill = 0; kill < kKills; ++kill) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child inherits both wallets through fork and never leaves this loop, so it
            // cannot run on into the test's checks.
            for (bool useB = (kill % 2) == 0;; useB = !useB)
                Save(path, useB ? b : a);
        }
        // From 1 ms up to three saves more: a save of 20,000 µs gives 1,000 to 61,000 µs. The + 1
        // keeps the divisor above zero.
        const auto delay = std::chrono::microseconds(random() % (3 * saveTime.count() + 1) + 1000);
        std::this_thread::sleep_for(delay);
        // The loop variable hides the system call's name, hence the leading colons.
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        // Waiting ensures the child is gone, and its file locks with it, before the file is opened
        // here.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        ASSERT_EQ(IntegrityCheck(path), "ok") << "after kill " << kill;
        const std::string dump = vktest::DumpWallet(path);
        const bool isA = dump == dumpA, isB = dump == dumpB;
        ASSERT_TRUE(isA || isB) << "after kill " << kill << ": the wallet is neither the old nor the new one";
        sawA += isA;
        sawB += isB;
    }
    // Each round must match exactly one dump; how the kills divide between A and B is left to
    // timing and only printed.
    EXPECT_EQ(sawA + sawB, kKills);
    std::printf("one save: %lld ms; kills that left A: %d, B: %d\n",
                static_cast<long long>(saveTime.count() / 1000), sawA, sawB);
}

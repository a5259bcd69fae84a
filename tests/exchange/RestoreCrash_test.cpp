// A restore from a backup is all or nothing. A child process restores a
// backup as the restore command does and is killed at a random moment; after
// each kill the wallet opens either as it was (every old record live, none of
// the backup's) or restored (every old record deleted, every record of the
// backup live), never in between.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "exchange/VkxWriter.h"
#include "platform/zip/ZipReader.h"
#include "support/WalletObjectFixture.h"

namespace {

// Builds a wallet of known records, writes a second set as a .vkx backup, unpacks it and runs
// ImportFile on the result. The first test does that in forked children, kills them, and sorts the
// records it finds in the reopened wallet file with Count. The second runs it in this process on
// input that must make it return false, and compares memory and file before and after. The wallet
// is one process-wide instance, so Reopen has to release it before a count says anything about the
// file. Titles starting with "old " or "restored " tell Count where a record came from, so the
// tests and Count must agree on them.
const QString kPassword = QStringLiteral("Blue-Heron 42");
constexpr int kOldRecords = 300;
constexpr int kBackupRecords = 250;

bool Unpack(const QString& zip, const QString& folder)
{
    return vkzip::ExtractZipFile(QFile::encodeName(zip).toStdString(), QFile::encodeName(folder).toStdString());
}

// The text depends on the number alone, so Count can work out what a record's notes must be from
// its title. Notes(7) is 1501 characters long, Notes(42) is 1502.
QString Notes(int i)
{
    return QString(1500, QChar(u'n')) + QString::number(i);
}

class RestoreCrash : public vktest::WalletObjectTest
{
protected:
    // The process-wide wallet opened afresh from its file.
    static std::shared_ptr<CDatabaseObj> Reopen()
    {
        // Without the release, Wallet() would hand back the instance already in memory, and the
        // counts would show that instead of the file. The checks are EXPECT, since ASSERT cannot
        // be used in a function that returns a value.
        CDatabaseObj::ReleaseInstance();
        auto wallet = Wallet();
        EXPECT_TRUE(wallet->SetPassword(kPassword));
        EXPECT_EQ(wallet->OpenDatabase(1), 0);
        return wallet;
    }

    // The restore command's work, as the program does it.
    static void Restore(const QString& backup)
    {
        // Runs in the child, on the wallet it inherited open through fork. The result of
        // ImportFile is dropped because the parent judges the run by the wallet file alone.
        auto wallet = Wallet();
        wallet->TakeTempBackup();
        std::vector<CRecord*> imported;
        CUtilities::GetInstance()->ImportFile(fmtText, backup, imported, QString(), true);
    }

    // Count puts each record in exactly one of these, so the four add up to the length of the
    // record list.
    struct SCounts
    {
        int oldLive = 0;
        int oldDeleted = 0;
        int restoredLive = 0;
        // Whatever fits no expected state: an unknown title, an old record with the wrong notes,
        // or a restored record that is deleted.
        int other = 0;
    };
    static SCounts Count(CDatabaseObj& wallet)
    {
        SCounts counts;
        CRecordList& records = wallet.GetRecordList();
        for (int i = 0; i < records.GetCount(); ++i) {
            const auto* record = static_cast<const CRecord*>(records.GetAt(i));
            const QString title = record->GetValueText(0);
            // mid(4) drops "old ", so "old 17" gives 17 and the notes must equal Notes(17). An old
            // record whose notes were damaged therefore fails this test and falls through to
            // other, rather than passing as intact.
            if (title.startsWith(QStringLiteral("old ")) && record->GetNotesText() == Notes(title.mid(4).toInt()))
                ++(record->IsDeleted() ? counts.oldDeleted : counts.oldLive);
            else if (title.startsWith(QStringLiteral("restored ")) && !record->IsDeleted())
                ++counts.restoredLive;
            else
                ++counts.other;
        }
        return counts;
    }
};

} // namespace

TEST_F(RestoreCrash, AKilledRestoreLeavesTheOldWalletOrTheRestoredOne)
{
    auto wallet = Wallet();
    ASSERT_TRUE(wallet->SetPassword(kPassword));
    ASSERT_EQ(wallet->OpenDatabase(1), 0);
    ASSERT_TRUE(wallet->CreateDefaultContent());
    CTypeItem* logins = TypeNamed(*wallet, "Web Logins");
    std::vector<CRecord*> old;
    for (int i = 0; i < kOldRecords; ++i) {
        CRecord* record = NewRecord(logins, QString("old %1").arg(i), QString("pw %1").arg(i));
        record->SetUID(CUID::New());
        record->SetDUID(i + 1);
        record->SetNotesText(Notes(i));
        old.push_back(record);
    }
    ASSERT_TRUE(wallet->AddRecords(old, true));

    // The backup: other records, written as the export writes them and
    // unpacked as the restore command unpacks them.
    std::vector<std::unique_ptr<CRecord>> kept;
    // Borrowed pointers for WriteFile. The backup's records do not go into the wallet here, so
    // kept owns them and has to outlive this list.
    std::vector<const CRecord*> backupRecords;
    for (int i = 0; i < kBackupRecords; ++i) {
        kept.emplace_back(NewRecord(logins, QString("restored %1").arg(i), QString("pw %1").arg(i)));
        kept.back()->SetNotesText(Notes(i));
        backupRecords.push_back(kept.back().get());
    }
    const QString folder = QString::fromStdString(home.Base()) + QStringLiteral("/backup");
    ASSERT_TRUE(QDir().mkpath(folder));
    QString zip = folder + QStringLiteral("/Backup.vkx");
    ASSERT_TRUE(CVkxWriter().WriteFile(backupRecords, true, zip, nullptr));
    ASSERT_TRUE(Unpack(zip, folder + QStringLiteral("/Backup.vkx.d")));
    const QString backup = folder + QStringLiteral("/Backup.vkx.d/Backup.vkx");
    ASSERT_TRUE(QFile::exists(backup));

    const QString path = WalletPath();
    // Taken after all old records are saved: these bytes are the starting point that each round
    // returns to.
    const std::string pristine = vktest::ReadFile(path.toStdString());
    // The journal goes first: one left by a killed child belongs to that child's transaction, and
    // SQLite could roll it back into the fresh copy. Reopen comes last, so that the next child
    // forks with a wallet read from the restored file and not from the previous round.
    const auto putBack = [&] {
        QFile::remove(path + QStringLiteral("-journal"));
        vktest::WriteFile(path.toStdString(), pristine);
        Reopen();
    };

    // One whole restore, timed, in a child of its own.
    const auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Restore(backup);
        // _exit ends the child without running exit handlers or static destructors and without
        // flushing buffers copied from the parent. A return would let the child carry on with the
        // rest of the test.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Spans fork, restore and exit, and so gives the upper bound for the kill delays below.
    const auto cycle =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    // The exit status is not looked at; the counts prove that the timed run was a complete
    // restore. If it had stopped early, the measured time would be too short to spread the kills
    // over a whole restore.
    SCounts whole = Count(*Reopen());
    ASSERT_EQ(whole.oldDeleted, kOldRecords);
    ASSERT_EQ(whole.restoredLive, kBackupRecords);
    putBack();

    // The fixed seed repeats the same sequence of draws in each run, though where a kill lands
    // still depends on the machine's timing.
    std::mt19937 random(4242);
    int keptOld = 0, restored = 0;
    constexpr int kKills = 16;
    // The loop variable hides the function kill(), hence the ::kill below.
    for (int kill = 0; kill < kKills; ++kill) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Restore(backup);
            _exit(0);
        }
        // The remainder lies between 0 and the full cycle, both included: with a cycle of 80000
        // microseconds the delay is 0 to 80000. A kill can thus hit before the child has done
        // anything, or after it has finished.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (cycle.count() + 1)));
        ::kill(child, SIGKILL);
        // A child that finished early stays a zombie until this call, so its pid cannot have
        // passed to another process when the signal is sent. Waiting also makes sure that the
        // child is gone before the parent opens the file.
        ASSERT_EQ(waitpid(child, &status, 0), child);

        const SCounts counts = Count(*Reopen());
        // The two outcomes exclude each other, since oldLive is 300 in one and 0 in the other. A
        // mixture such as 299 live and 1 deleted matches neither and fails the assertion.
        const bool wasOld = counts.oldLive == kOldRecords && counts.oldDeleted == 0 && counts.restoredLive == 0;
        const bool isRestored =
            counts.oldLive == 0 && counts.oldDeleted == kOldRecords && counts.restoredLive == kBackupRecords;
        ASSERT_TRUE((wasOld || isRestored) && counts.other == 0)
            << "after kill " << kill << ": " << counts.oldLive << " old live, " << counts.oldDeleted
            << " old deleted, " << counts.restoredLive << " restored, " << counts.other << " others";
        // A bool adds 0 or 1, so after the loop the two sums make up kKills.
        keptOld += wasOld;
        restored += isRestored;
        putBack();
    }
    // Only reported, not asserted: how the kills divide between the two outcomes depends on
    // timing.
    std::printf("one restore: %lld ms; kills that left the old wallet: %d, the restored one: %d\n",
                static_cast<long long>(cycle.count() / 1000), keptOld, restored);
}

// A restore that cannot finish changes nothing, in memory or in the file.
TEST_F(RestoreCrash, ARestoreThatFailsLeavesTheWalletAsItWas)
{
    auto wallet = Wallet();
    ASSERT_TRUE(wallet->SetPassword(kPassword));
    ASSERT_EQ(wallet->OpenDatabase(1), 0);
    ASSERT_TRUE(wallet->CreateDefaultContent());
    CTypeItem* logins = TypeNamed(*wallet, "Web Logins");
    for (int i = 0; i < 5; ++i) {
        CRecord* record = NewRecord(logins, QString("old %1").arg(i), QString("pw %1").arg(i));
        record->SetNotesText(Notes(i));
        ASSERT_TRUE(wallet->AddRecord(record));
    }
    const QString folder = QString::fromStdString(home.Base()) + QStringLiteral("/backup");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A backup with a type of its own and two records.
    auto* boats = new CTypeItem;
    boats->SetNameText(QStringLiteral("Boats"));
    boats->SetDefaultLabels();
    // The type is not added to the wallet here, so the test frees it. Declared before kept, it is
    // destroyed after the records made from it.
    std::unique_ptr<CTypeItem> ownType(boats);
    std::vector<std::unique_ptr<CRecord>> kept;
    // The wallet has no "Boats", so restoring this record has to bring a type along; the next one
    // uses a type the wallet knows.
    kept.emplace_back(NewRecord(boats, QStringLiteral("restored 0")));
    kept.emplace_back(NewRecord(logins, QStringLiteral("restored 1")));
    QString zip = folder + QStringLiteral("/Two.vkx");
    ASSERT_TRUE(CVkxWriter().WriteFile({kept[0].get(), kept[1].get()}, true, zip, nullptr));
    ASSERT_TRUE(Unpack(zip, folder + QStringLiteral("/two")));
    QString emptyZip = folder + QStringLiteral("/None.vkx");
    ASSERT_TRUE(CVkxWriter().WriteFile({}, true, emptyZip, nullptr));
    ASSERT_TRUE(Unpack(emptyZip, folder + QStringLiteral("/none")));

    // One line per category, type and record, made of identifier, flags and time stamp, so an
    // added, dropped or restamped item shows up as a difference.
    const auto memory = [](CDatabaseObj& w) {
        std::vector<std::string> items;
        for (CBaseList* list : {static_cast<CBaseList*>(&w.GetCategoryList()),
                                static_cast<CBaseList*>(&w.GetTypesList()),
                                static_cast<CBaseList*>(&w.GetRecordList())}) {
            for (int i = 0; i < list->GetCount(); ++i) {
                const CBaseItem* item = list->GetAt(i);
                items.push_back(CUID::FormatHex(item->GetUID()) + ":" + std::to_string(item->GetFlags()) + ":" +
                                std::to_string(item->GetTimeStamp()));
            }
        }
        // Sorting leaves the order within the lists out of the comparison.
        std::sort(items.begin(), items.end());
        return items;
    };
    struct Case
    {
        const char* what;
        QString file;
        // Whether inserts into RECORDSTABLE are made to fail, so that the import gets as far as
        // saving and breaks there.
        bool refuseRows;
    };
    const Case cases[] = {
        {"a backup without records", folder + QStringLiteral("/none/None.vkx"), false},
        {"a save that fails", folder + QStringLiteral("/two/Two.vkx"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = WalletPath();
        if (c.refuseRows) {
            ASSERT_TRUE(Refuse(path, "INSERT", "RECORDSTABLE"));
        }
        // Read after the refusal is set up, so that both dumps are taken under the same
        // conditions.
        const std::string rows = vktest::DumpWallet(path);
        const auto before = memory(*wallet);
        std::vector<CRecord*> imported;
        EXPECT_FALSE(CUtilities::GetInstance()->ImportFile(fmtText, c.file, imported, QString(), true));
        EXPECT_TRUE(imported.empty());
        EXPECT_EQ(memory(*wallet), before);
        // Matters most for the second case, whose backup holds a "Boats" record: a type brought in
        // for it must not outlive the failed save.
        EXPECT_EQ(TypeNamed(*wallet, "Boats"), nullptr);
        EXPECT_TRUE(vktest::DumpWallet(path) == rows);
        // IF EXISTS lets this pass for the first case too, which sets up no refusal.
        ASSERT_TRUE(Exec(path, "DROP TRIGGER IF EXISTS refuse_RECORDSTABLE;"));
    }

    // With the rows let in, the same backup restores.
    std::vector<CRecord*> imported;
    // Runs on the same wallet object that has just been through both failures, so it also shows
    // that they left nothing behind that blocks a later restore.
    ASSERT_TRUE(CUtilities::GetInstance()->ImportFile(fmtText, folder + QStringLiteral("/two/Two.vkx"), imported,
                                                      QString(), true));
    EXPECT_EQ(imported.size(), 2u);
    // Counted from the reopened file: the five old records are still there, marked deleted, beside
    // the two restored ones.
    const SCounts counts = Count(*Reopen());
    EXPECT_EQ(counts.oldDeleted, 5);
    EXPECT_EQ(counts.oldLive, 0);
    EXPECT_EQ(counts.restoredLive, 2);
}

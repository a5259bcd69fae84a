// A process killed at any moment while the wallet object saves or changes
// the master password leaves a wallet that opens whole with exactly one of
// the two passwords, every text readable under it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "support/WalletObjectFixture.h"

namespace {

using WalletObjectCrash = vktest::WalletObjectTest;

const QString kFirst = QStringLiteral("first password 1");
const QString kSecond = QStringLiteral("second password 2");
constexpr int kRecords = 300;

QString Notes(int i)
{
    // The long run of letters gives each save about 450,000 characters of notes to write over 300
    // records, which widens the time in which a kill can hit it. The number at the end makes every
    // note different, so swapped notes are noticed.
    return QString(1500, QChar(u'n')) + QString::number(i);
}

std::string IntegrityCheck(const QString& path)
{
    // Opening for writing lets SQLite roll back a journal that a killed process left behind.
    // Without the create flag, a missing file is not replaced by an empty one that would pass.
    CSQLiteDBWrapper db(path, SQLITE_OPEN_READWRITE);
    sqlite3_stmt* stmt = nullptr;
    std::string result;
    if (db.PrepareV2("PRAGMA integrity_check;", -1, &stmt, nullptr) == SQLITE_OK) {
        // A sound database gives the single row "ok". Problems may come as several rows, which are
        // joined so that the failure message shows them all.
        while (db.Step(stmt) == SQLITE_ROW) {
            const unsigned char* text = db.ColumnText(stmt, 0);
            result += text ? reinterpret_cast<const char*>(text) : "<null>";
        }
    }
    db.Finalize(stmt);
    return result;
}

// Which password opens the file, after checking that every record reads
// back under it; empty when none does or a text is wrong.
QString OpenAndCheck()
{
    // Dropping the old object makes the checks below work on what is in the file, not on what an
    // earlier step left in memory.
    CDatabaseObj::ReleaseInstance();
    auto wallet = CDatabaseObj::GetInstance();
    const bool first = wallet->CheckPassword(kFirst);
    const bool second = wallet->CheckPassword(kSecond);
    // Equal answers mean that neither password opens the file or that both do, and both cases
    // count as failure.
    if (first == second)
        return {};
    const QString password = first ? kFirst : kSecond;
    wallet->SetPassword(password);
    if (wallet->Load() != 0 || wallet->GetRecordList().GetCount() != kRecords)
        return {};
    std::vector<bool> seen(kRecords, false);
    for (int i = 0; i < kRecords; ++i) {
        auto* record = static_cast<CRecord*>(wallet->GetRecordList().GetAt(i));
        const int n = record->GetValueText(0).mid(7).toInt();
        // "record 12" gives n = 12, and the text is rebuilt from n because toInt turns unreadable
        // text into 0. The range tests come before seen[n] to keep the index valid. With the count
        // already checked, no repeats means no record is missing.
        if (record->GetValueText(0) != QString("record %1").arg(n) || n < 0 || n >= kRecords || seen[n] ||
            record->GetNotesText() != Notes(n))
            return {};
        seen[n] = true;
    }
    return password;
}

} // namespace

TEST_F(WalletObjectCrash, KilledSavesAndPasswordChangesNeverMixTheKeys)
{
    auto wallet = Wallet();
    ASSERT_TRUE(wallet->SetPassword(kFirst));
    ASSERT_TRUE(wallet->CreateDefaultContent());
    CTypeItem* logins = TypeNamed(*wallet, "Web Logins");
    std::vector<CRecord*> records;
    for (int i = 0; i < kRecords; ++i) {
        CRecord* record = NewRecord(logins, QString("record %1").arg(i), QString("pw %1").arg(i));
        record->SetUID(CUID::New());
        record->SetDUID(i + 1);
        record->SetNotesText(Notes(i));
        records.push_back(record);
    }
    ASSERT_TRUE(wallet->AddRecords(records, true));
    ASSERT_EQ(wallet->Load(), 0);
    const QString path = WalletPath();

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(wallet->ChangePassword(kSecond));
    ASSERT_TRUE(wallet->Save());
    // The measured time of one change and save sets the range of the kill delays, so they fit the
    // speed of the machine.
    const auto cycle =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_EQ(OpenAndCheck(), kSecond);

    std::mt19937 random(777);
    int openedFirst = 0, openedSecond = 0;
    constexpr int kKills = 12;
    for (int kill = 0; kill < kKills; ++kill) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child inherits the wallet that OpenAndCheck last loaded, with its password set.
            // It loops until it is killed and so never returns into the test framework.
            auto own = CDatabaseObj::GetInstance();
            for (;;) {
                const QString next = own->GetPassword() == kFirst ? kSecond : kFirst;
                own->ChangePassword(next);
                own->Save();
            }
        }
        // The delay runs from 1 ms to 1 ms plus two cycles: with a cycle of 50,000 microseconds,
        // from 1,000 to 101,000. Kills can thus land in the change to either password.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (2 * cycle.count() + 1) + 1000));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        // The child must be gone, and its file locks with it, before the database is opened again.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        ASSERT_EQ(IntegrityCheck(path), "ok") << "after kill " << kill;
        const QString opened = OpenAndCheck();
        ASSERT_FALSE(opened.isEmpty()) << "after kill " << kill << ": no single password opens every text";
        openedFirst += opened == kFirst;
        openedSecond += opened == kSecond;
    }
    // The split is printed but not checked, since it depends on timing.
    std::printf("one change and save: %lld ms; kills that left the first password: %d, the second: %d\n",
                static_cast<long long>(cycle.count() / 1000), openedFirst, openedSecond);
}

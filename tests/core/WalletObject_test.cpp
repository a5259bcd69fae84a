// The wallet object end to end on a temporary data folder: create, lock with
// a password, reopen; whole-wallet loads and saves under the named mutex;
// single-item writes that report the real result; a wallet that did not load
// completely is never saved over.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "core/Blowfish.h"
#include "core/PathHelpers.h"
#include "core/Record.h"
#include "core/SQLiteDBSession.h"
#include "platform/NamedMutex.h"
#include "support/WalletFiles.h"
#include "support/WalletObjectFixture.h"

using namespace std::chrono_literals;

namespace {

using WalletObject = vktest::WalletObjectTest;

const QString kPassword = QStringLiteral("Blue-Heron 42");

QStringList Titles(CDatabaseObj& wallet)
{
    QStringList titles;
    for (int i = 0; i < wallet.GetRecordList().GetCount(); ++i)
        titles << static_cast<CRecord*>(wallet.GetRecordList().GetAt(i))->GetValueText(0);
    titles.sort();
    return titles;
}

// A wallet with the defaults, a password and three records, saved and
// loaded.
void MakeWallet(CDatabaseObj& wallet)
{
    ASSERT_TRUE(wallet.SetPassword(kPassword));
    ASSERT_TRUE(wallet.CreateDefaultContent());
    CTypeItem* logins = vktest::WalletObjectTest::TypeNamed(wallet, "Web Logins");
    for (const char* title : {"bank", "mail", "shop"})
        ASSERT_TRUE(wallet.AddRecord(vktest::WalletObjectTest::NewRecord(logins, title, "pw1234abc")));
    ASSERT_EQ(wallet.Load(), 0);
}

} // namespace

TEST_F(WalletObject, CreateLockAndReopenInAFreshObject)
{
    auto wallet = Wallet();
    EXPECT_EQ(wallet, Wallet());
    EXPECT_EQ(WalletPath(), CombinePath(CAppPrefMgr::GetInstance()->GetRootFolder(), "VellkeepDatabase.zdb"));
    EXPECT_FALSE(wallet->CheckPassword(kPassword)) << "a wallet without a verifier opens with nothing";

    MakeWallet(*wallet);
    EXPECT_TRUE(wallet->CreateDefaultContent());
    EXPECT_EQ(wallet->GetCategoryList().GetCount(), 2) << "the defaults are made once per object";
    EXPECT_EQ(wallet->GetTypesList().GetCount(), 16);
    ASSERT_TRUE(wallet->SetKey1("owner@example.org"));

    struct Case
    {
        QString password;
        bool opens;
    };
    for (const Case& c : {Case{kPassword, true}, Case{kPassword.toUpper(), false},
                          Case{"Blue-Heron 4", false}, Case{"", false}})
        EXPECT_EQ(wallet->CheckPassword(c.password), c.opens) << c.password.toStdString();

    CDatabaseObj::ReleaseInstance();
    auto fresh = Wallet();
    ASSERT_NE(fresh, wallet);
    EXPECT_TRUE(fresh->CheckPassword(kPassword)) << "the verifier comes from the file";
    EXPECT_EQ(fresh->GetKey1Email(), "owner@example.org");
    ASSERT_TRUE(fresh->SetPassword(kPassword));
    ASSERT_EQ(fresh->OpenDatabase(1), 0);
    EXPECT_TRUE(fresh->IsLoaded());
    EXPECT_EQ(Titles(*fresh), QStringList({"bank", "mail", "shop"}));
    EXPECT_EQ(fresh->GetTypesList().GetCount(), 16);
    auto* first = static_cast<CRecord*>(fresh->GetRecordList().GetAt(0));
    EXPECT_EQ(first->GetValueText(2), "pw1234abc");
    EXPECT_EQ(first->GetType(), TypeNamed(*fresh, "Web Logins")) << "records are linked to their type";
}

// An empty text is no bytes in memory and NULL in the file; the encrypted
// block that older wallets stored for it still reads as empty and is dropped
// when the file is read, so the next write stores NULL.
TEST_F(WalletObject, EmptyTextsAreNullInTheFileAndOldEmptyBlocksReadAsEmpty)
{
    auto wallet = Wallet();
    MakeWallet(*wallet);
    const std::string unsetColumns = "VALUE2 IS NOT NULL OR VALUE4 IS NOT NULL OR VALUE5 IS NOT NULL OR "
                                     "VALUE6 IS NOT NULL OR VALUE7 IS NOT NULL OR VALUE8 IS NOT NULL OR "
                                     "VALUE9 IS NOT NULL OR VALUE10 IS NOT NULL OR NOTES IS NOT NULL OR "
                                     "ATT_NAME IS NOT NULL OR ATT_KEY IS NOT NULL";
    const std::string count = "SELECT COUNT(*) FROM RECORDSTABLE WHERE " + unsetColumns + ";";
    EXPECT_EQ(QueryInt(WalletPath(), count), 0) << "a new record's unset texts are NULL in the file";

    // The file as an older version wrote it: every unset text one block.
    const std::vector<std::uint8_t> block = GetDatabaseCipher()->EncryptString("");
    std::string hex;
    for (std::uint8_t b : block)
        hex += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toStdString();
    const std::string blob = "x'" + hex + "'";
    std::string set;
    for (const char* column : {"VALUE2", "VALUE4", "VALUE5", "VALUE6", "VALUE7", "VALUE8", "VALUE9", "VALUE10",
                               "NOTES", "ATT_NAME", "ATT_KEY"})
        set += std::string(set.empty() ? "" : ", ") + column + " = " + blob;
    ASSERT_TRUE(Exec(WalletPath(), "UPDATE RECORDSTABLE SET " + set + ";"));
    ASSERT_EQ(QueryInt(WalletPath(), "SELECT COUNT(*) FROM RECORDSTABLE WHERE LENGTH(NOTES) = 8;"), 3);

    ASSERT_EQ(wallet->Load(), 0);
    ASSERT_EQ(wallet->GetRecordList().GetCount(), 3);
    for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i) {
        const auto* record = static_cast<const CRecord*>(wallet->GetRecordList().GetAt(i));
        EXPECT_EQ(record->GetValueText(2), "pw1234abc");
        for (int v : {1, 3, 4, 5, 6, 7, 8, 9}) {
            EXPECT_TRUE(record->GetValueText(v).isEmpty()) << v;
            EXPECT_EQ(record->GetValue(v).Length(), 0) << v;
        }
        EXPECT_EQ(record->GetNotes().Length(), 0);
        EXPECT_EQ(record->GetAttachmentName().Length(), 0);
        EXPECT_FALSE(record->HasAttachment());
    }
    ASSERT_TRUE(wallet->Save());
    EXPECT_EQ(QueryInt(WalletPath(), count), 0) << "saved again, the texts are NULL";

    // Re-encrypted under a new password, an old empty block becomes no bytes too.
    auto* first = static_cast<CRecord*>(wallet->GetRecordList().GetAt(0));
    first->SetNotes(UserBytes(block.data(), static_cast<int>(block.size())));
    ASSERT_TRUE(wallet->ChangePassword(QStringLiteral("Grey-Heron 43")));
    EXPECT_EQ(first->GetNotes().Length(), 0);
    EXPECT_EQ(QueryInt(WalletPath(), count), 0);
}

TEST_F(WalletObject, PasswordKeepsItsVerifierAndKey1IsTheAccountEmail)
{
    auto wallet = Wallet();
    EXPECT_FALSE(wallet->SetPassword(""));
    EXPECT_EQ(wallet->GetPassword(), "");
    ASSERT_TRUE(wallet->SetPassword(kPassword));
    ASSERT_TRUE(wallet->SetKey1(""));
    EXPECT_EQ(wallet->GetKey1Email(), "");

    CSQLiteDBWrapper db(WalletPath(), SQLITE_OPEN_READWRITE);
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(db.PrepareV2("SELECT length(KEY1), length(KEY2), VERSION, COUNT(*) FROM DATABASEINFOTABLE;", -1,
                           &stmt, nullptr),
              SQLITE_OK);
    ASSERT_EQ(db.Step(stmt), SQLITE_ROW);
    EXPECT_EQ(db.ColumnInt(stmt, 0), 8) << "the empty e-mail is 8 encrypted bytes";
    EXPECT_EQ(db.ColumnInt(stmt, 1), 40);
    EXPECT_EQ(db.ColumnInt(stmt, 2), CDatabaseObj::kNewWalletVersion);
    EXPECT_EQ(db.ColumnInt(stmt, 3), 1);
    db.Finalize(stmt);

    // Two wallets with one password share the verifier a handheld compares.
    CDatabaseObj other(home.Base().c_str() + QStringLiteral("/other/VellkeepDatabase.zdb"));
    ASSERT_TRUE(other.SetPassword(kPassword));
    Bytes verifier;
    CUtilities::GetInstance()->MakePasswordVerifier(kPassword, verifier);
    EXPECT_TRUE(other.IsVerifierEqual(verifier));
    EXPECT_TRUE(wallet->IsVerifierEqual(verifier));
    EXPECT_FALSE(wallet->IsVerifierEqual(Bytes()));
}

TEST_F(WalletObject, CustomDataFolderHoldsTheWallet)
{
    const QString folder = QString::fromStdString(home.Base()) + "/elsewhere/wallet";
    ASSERT_TRUE(Prefs()->SetDataFolder(folder));
    EXPECT_EQ(WalletPath(), folder + "/VellkeepDatabase.zdb");
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// The wallet and its journal are the user's alone whatever the umask; a
// custom data folder keeps the mode it has.
TEST_F(WalletObject, TheWalletAndItsJournalAreTheUsersAlone)
{
    const mode_t umaskBefore = ::umask(022);
    const QString folder = QString::fromStdString(home.Base()) + "/shared";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_TRUE(Prefs()->SetDataFolder(folder));
    const auto mode = [](const QString& path) {
        struct stat st{};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 01000u;
    };

    auto wallet = Wallet();
    MakeWallet(*wallet);
    const QString path = WalletPath();
    EXPECT_EQ(mode(path), 0600u);
    {
        CSQLiteDBSession session(path, CSQLiteDBSession::Mode::Write);
        ASSERT_TRUE(session.BeginTransaction());
        ASSERT_TRUE(session.DeleteAllRows());
        EXPECT_EQ(mode(path + "-journal"), 0600u) << "the journal, while it is there";
        session.EndTransaction(false);
    }
    EXPECT_EQ(mode(folder), 0755u);

    // A wallet left readable by others by an older version is closed up when
    // it is next opened; one made read-only stays read-only.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    ASSERT_EQ(wallet->Load(), 0);
    EXPECT_EQ(mode(path), 0600u);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
    ASSERT_EQ(wallet->Load(), 0);
    EXPECT_EQ(mode(path), 0400u);
    ::umask(umaskBefore);
}

TEST_F(WalletObject, SingleItemWritesReportTheRealResult)
{
    auto wallet = Wallet();
    MakeWallet(*wallet);
    const QString path = WalletPath();
    CTypeItem* logins = TypeNamed(*wallet, "Web Logins");

    // Refused rows: false, nothing in memory, the item's ids as they were,
    // the caller still owns it.
    ASSERT_TRUE(Refuse(path, "INSERT", "CATEGORIESTABLE"));
    ASSERT_TRUE(Refuse(path, "INSERT", "TYPESTABLE"));
    ASSERT_TRUE(Refuse(path, "INSERT", "RECORDSTABLE"));
    auto category = std::make_unique<CCategoryItem>();
    category->SetNameText("Travel");
    EXPECT_FALSE(wallet->AddCategory(category.get()));
    EXPECT_TRUE(category->GetUID().IsNull());
    auto type = std::make_unique<CTypeItem>();
    type->SetNameText("Boats");
    EXPECT_FALSE(wallet->AddType(type.get()));
    std::unique_ptr<CRecord> record(NewRecord(logins, "club"));
    EXPECT_FALSE(wallet->AddRecord(record.get()));
    EXPECT_EQ(record->GetDUID(), 0);
    std::unique_ptr<CRecord> second(NewRecord(logins, "gym"));
    EXPECT_FALSE(wallet->AddRecords({record.get(), second.get()}, true));
    EXPECT_EQ(wallet->GetCategoryList().GetCount(), 2);
    EXPECT_EQ(wallet->GetTypesList().GetCount(), 16);
    EXPECT_EQ(wallet->GetRecordList().GetCount(), 3);

    auto* bank = static_cast<CRecord*>(wallet->GetRecordList().GetAt(0));
    EXPECT_FALSE(wallet->UpdateRecord(bank)) << "a replace is a delete and an insert";
    EXPECT_FALSE(wallet->UpdateRecords({bank}));
    ASSERT_TRUE(Exec(path, "DROP TRIGGER refuse_RECORDSTABLE;"));

    ASSERT_TRUE(Refuse(path, "DELETE", "RECORDSTABLE"));
    EXPECT_FALSE(wallet->RemoveRecords({bank}));
    EXPECT_EQ(wallet->GetRecordList().GetCount(), 3) << "a refused delete leaves the record in place";
    ASSERT_TRUE(Exec(path, "DROP TRIGGER refuse_RECORDSTABLE; DROP TRIGGER refuse_CATEGORIESTABLE;"));

    // Accepted writes: in the file and in memory.
    EXPECT_TRUE(wallet->AddCategory(category.release()));
    for (CRecord* r : {record.get(), second.get()}) {
        r->SetUID(CUID::New());
        r->SetDUID(wallet->GetRecordList().NewRecordID());
    }
    const CUID given = record->GetUID();
    ASSERT_TRUE(wallet->AddRecords({record.get(), second.get()}, true));
    record.release();
    second.release();
    std::unique_ptr<CRecord> third(NewRecord(logins, "pool"));
    third->SetUID(given);
    ASSERT_TRUE(wallet->AddRecord(third.get()));
    EXPECT_NE(third->GetDUID(), 0);
    EXPECT_NE(third->GetUID(), given) << "a record without record id also gets a new uid";
    third.release();
    EXPECT_TRUE(wallet->RemoveRecords({bank}));

    auto unfiled = std::make_unique<CCategoryItem>();
    unfiled->SetNameText("unfiled");
    ASSERT_TRUE(wallet->AddCategory(unfiled.release()));
    EXPECT_EQ(QueryInt(path, "SELECT COUNT(*) FROM CATEGORIESTABLE WHERE UID = '0000000000000000';"), 1)
        << "an Unfiled category keeps the null uid in its row";

    CDatabaseObj::ReleaseInstance();
    auto fresh = Wallet();
    ASSERT_TRUE(fresh->SetPassword(kPassword));
    ASSERT_EQ(fresh->Load(), 0);
    EXPECT_EQ(Titles(*fresh), QStringList({"club", "gym", "mail", "pool", "shop"}));
    EXPECT_NE(fresh->GetCategoryList().FindByName("Travel"), nullptr);
}

TEST_F(WalletObject, AWalletNotReadCompletelyIsNeverSavedOver)
{
    auto wallet = Wallet();
    MakeWallet(*wallet);
    const QString path = WalletPath();
    const std::string before = vktest::DumpWallet(path);

    // Reading the records fails at the third row, as on a damaged page: what
    // was read stays, but the wallet is not loaded.
    ASSERT_TRUE(
        Exec(path, "ALTER TABLE RECORDSTABLE RENAME TO KEPT; CREATE VIEW RECORDSTABLE AS SELECT * FROM KEPT "
                   "WHERE CASE WHEN rowid < 3 THEN 1 ELSE abs(-9223372036854775807 - 1) END;"));
    EXPECT_EQ(wallet->Load(), CDatabaseObj::kLoadIncomplete);
    EXPECT_FALSE(wallet->IsLoaded());
    EXPECT_EQ(wallet->GetTypesList().GetCount(), 16);
    EXPECT_EQ(wallet->GetRecordList().GetCount(), 2);
    EXPECT_FALSE(wallet->Save());
    EXPECT_FALSE(wallet->MarkAllItemsDeleted());
    EXPECT_FALSE(wallet->ChangePassword("Other 77"));
    ASSERT_TRUE(Exec(path, "DROP VIEW RECORDSTABLE; ALTER TABLE KEPT RENAME TO RECORDSTABLE;"));
    EXPECT_TRUE(vktest::DumpWallet(path) == before);

    // A load that timed out: empty lists, and the save that would wipe the
    // file is refused even after the mutex is free again.
    wallet->SetMutexWait(50ms);
    {
        // The holder keeps the mutex until the load has given up, however
        // slowly the threads are scheduled.
        platform::NamedMutex other(platform::kDatabaseMutexName);
        std::promise<bool> locked;
        std::promise<void> loaded;
        std::thread holder([&] {
            const bool got = other.Lock(10s);
            locked.set_value(got);
            if (!got)
                return;
            loaded.get_future().wait();
            other.Unlock();
        });
        ASSERT_TRUE(locked.get_future().get());
        EXPECT_EQ(wallet->Load(), CDatabaseObj::kLoadTimedOut);
        EXPECT_EQ(wallet->GetRecordList().GetCount(), 0);
        loaded.set_value();
        holder.join();
    }
    EXPECT_FALSE(wallet->Save());
    EXPECT_TRUE(vktest::DumpWallet(path) == before);

    // A file that is no wallet at all.
    const QString junk = QString::fromStdString(home.Base()) + "/junk.zdb";
    vktest::WriteFile(junk.toStdString(), std::string(4096, 'j'));
    CDatabaseObj broken(junk);
    EXPECT_NE(broken.Load(), 0);
    EXPECT_FALSE(broken.IsLoaded());
    EXPECT_FALSE(broken.Save());
    EXPECT_EQ(vktest::ReadFile(junk.toStdString()), std::string(4096, 'j'));

    // A full load makes the wallet savable again.
    ASSERT_EQ(wallet->Load(), 0);
    EXPECT_TRUE(wallet->IsLoaded());
    EXPECT_EQ(wallet->GetRecordList().GetCount(), 3);
    EXPECT_TRUE(wallet->Save());
    EXPECT_TRUE(vktest::DumpWallet(path) == before);
}

// Also for the super-user, whom file modes do not stop: a wallet made
// read-only, or one in a folder made read-only, is not written.
TEST_F(WalletObject, ReadOnlyWalletIsNotWritten)
{
    auto wallet = Wallet();
    MakeWallet(*wallet);
    const QString path = WalletPath();
    const std::string before = vktest::ReadFile(path.toStdString());
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner));
    EXPECT_TRUE(wallet->IsReadOnly());
    EXPECT_FALSE(wallet->Save());
    EXPECT_FALSE(wallet->DeleteAllItems());
    EXPECT_FALSE(wallet->MarkAllItemsDeleted());
    EXPECT_EQ(wallet->GetRecordList().GetCount(), 3);
    EXPECT_EQ(vktest::ReadFile(path.toStdString()), before);

    const QString folder = QString::fromStdString(home.Base()) + "/closed";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    CDatabaseObj unmade(folder + "/VellkeepDatabase.zdb");
    EXPECT_TRUE(unmade.IsReadOnly());
    EXPECT_FALSE(unmade.CreateDefaultContent());
    EXPECT_FALSE(QFileInfo::exists(folder + "/VellkeepDatabase.zdb"));
}

TEST_F(WalletObject, WholeWalletWorkWaitsForTheMutexAcrossThreadsAndProcesses)
{
    auto wallet = Wallet();
    MakeWallet(*wallet);
    wallet->SetMutexWait(100ms);

    // Another thread of this process holds it.
    platform::NamedMutex mutex(platform::kDatabaseMutexName);
    std::thread holder([&] {
        ASSERT_TRUE(mutex.Lock(1s));
        std::this_thread::sleep_for(400ms);
        mutex.Unlock();
    });
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(wallet->Save());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
    wallet->SetMutexWait(2s);
    EXPECT_TRUE(wallet->Save()) << "a longer wait outlasts the holder";
    holder.join();

    // Another process holds it: the child takes it, tells the parent, and
    // lets go when the parent says so.
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::NamedMutex own(platform::kDatabaseMutexName);
        char c = own.Lock(1s) ? 'y' : 'n';
        (void)!write(toParent[1], &c, 1);
        (void)!read(toChild[0], &c, 1);
        own.Unlock();
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(toParent[0], &answer, 1), 1);
    ASSERT_EQ(answer, 'y');
    wallet->SetMutexWait(100ms);
    EXPECT_FALSE(wallet->Save());
    EXPECT_EQ(wallet->Load(), CDatabaseObj::kLoadTimedOut);
    const char go = 'g';
    ASSERT_EQ(write(toChild[1], &go, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(wallet->Load(), 0);
    EXPECT_EQ(wallet->GetRecordList().GetCount(), 3);
    EXPECT_TRUE(wallet->Save());
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        close(fd);
}

TEST_F(WalletObject, ConcurrentLoadsAndSavesOfTwoObjectsStayWhole)
{
    auto wallet = Wallet();
    MakeWallet(*wallet);
    CDatabaseObj second(WalletPath());
    ASSERT_EQ(second.Load(), 0);
    std::atomic<int> failures{0};
    auto work = [&](CDatabaseObj& w) {
        for (int i = 0; i < 20; ++i) {
            if (w.Load() != 0 || w.GetRecordList().GetCount() != 3 || !w.Save())
                ++failures;
        }
    };
    std::thread a([&] { work(*wallet); });
    std::thread b([&] { work(second); });
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}

// Another program moves every record into a category it adds, in one
// transaction, while the load is between two tables: the load never holds the
// records without the categories they link to in the file.
TEST_F(WalletObject, ALoadReadsItsThreeTablesAsOneMoment)
{
    auto wallet = Wallet();
    MakeWallet(*wallet);
    const QString path = WalletPath();
    ASSERT_TRUE(Exec(path, "UPDATE RECORDSTABLE SET CATEGORYUID = (SELECT UID FROM CATEGORIESTABLE LIMIT 1);"));
    int writes = 0;
    bool landed = false;
    CSQLiteDBSession::SetBetweenTablesHook([&] {
        if (writes++ > 0)
            return;
        CSQLiteDBWrapper db(path, SQLITE_OPEN_READWRITE);
        // No wait: the load is on this thread.
        landed = db.IsOpen() &&
                 db.Exec("PRAGMA busy_timeout = 0; BEGIN IMMEDIATE;"
                         "INSERT INTO CATEGORIESTABLE SELECT 'C0FFEE0000000001', NAME, FLAGS, DATESTAMP "
                         "FROM CATEGORIESTABLE LIMIT 1;"
                         "UPDATE RECORDSTABLE SET CATEGORYUID = 'C0FFEE0000000001'; COMMIT;",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
    });
    struct SResetHook
    {
        ~SResetHook() { CSQLiteDBSession::SetBetweenTablesHook({}); }
    } reset;
    ASSERT_EQ(wallet->Load(), 0);
    EXPECT_EQ(writes, 2);
    EXPECT_FALSE(landed) << "the write waits for the load";
    auto lock = wallet->LockItems();
    ASSERT_EQ(wallet->GetRecordList().GetCount(), 3);
    for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i) {
        const CUID category = static_cast<const CRecord*>(wallet->GetRecordList().GetAt(i))->GetCategoryUID();
        EXPECT_NE(wallet->GetCategoryList().FindByUID(category), nullptr) << "record " << i << " lost its category";
    }
}

TEST_F(WalletObject, RemovingATypeUnlinksItsRecordsInMemoryAndFile)
{
    auto wallet = Wallet();
    MakeWallet(*wallet);
    CTypeItem* logins = TypeNamed(*wallet, "Web Logins");
    auto* bank = static_cast<CRecord*>(wallet->GetRecordList().GetAt(0));
    bank->SetSynced(true);
    bank->SetTimeStamp(5);
    ASSERT_TRUE(wallet->UpdateRecord(bank));

    ASSERT_TRUE(Refuse(WalletPath(), "INSERT", "RECORDSTABLE"));
    EXPECT_FALSE(wallet->UnlinkRecordsFrom(logins));
    EXPECT_EQ(bank->GetType(), logins) << "memory follows only a write that succeeded";
    EXPECT_TRUE(bank->IsSynced());
    ASSERT_TRUE(Exec(WalletPath(), "DROP TRIGGER refuse_RECORDSTABLE;"));

    ASSERT_TRUE(wallet->UnlinkRecordsFrom(logins));
    ASSERT_TRUE(wallet->RemoveType(logins));
    delete logins;
    EXPECT_EQ(bank->GetType(), nullptr);
    EXPECT_TRUE(bank->GetTypeUID().IsNull());
    EXPECT_FALSE(bank->IsSynced());
    EXPECT_GT(bank->GetTimeStamp(), 5);

    ASSERT_EQ(wallet->Load(), 0);
    EXPECT_EQ(wallet->GetTypesList().GetCount(), 15);
    for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i) {
        auto* record = static_cast<CRecord*>(wallet->GetRecordList().GetAt(i));
        EXPECT_TRUE(record->GetTypeUID().IsNull());
        EXPECT_FALSE(record->IsSynced());
    }

    // Linking finds the item of the uid; an unknown uid changes nothing.
    CTypeItem* cards = TypeNamed(*wallet, "Credit Cards");
    CRecord probe;
    probe.SetTypeUID(cards->GetUID());
    wallet->LinkRecordType(&probe);
    EXPECT_EQ(probe.GetType(), cards);
    probe.SetCategoryUID(CUID::New());
    wallet->LinkRecordCategory(&probe);
    EXPECT_EQ(probe.GetCategory(), nullptr);
    EXPECT_FALSE(probe.GetCategoryUID().IsNull());
}

// A record left without its type keeps reading and hiding as before: the
// type's labels, icon and mask become its own, in memory and in the file. A
// record that already had its own layout keeps it.
TEST_F(WalletObject, RecordsOfARemovedTypeKeepItsLabelsIconAndMask)
{
    auto wallet = Wallet();
    MakeWallet(*wallet);
    CTypeItem* logins = TypeNamed(*wallet, "Web Logins");
    ASSERT_NE(logins->GetMask(), 0);
    auto* own = static_cast<CRecord*>(wallet->GetRecordList().GetAt(2));
    own->SetCustom(1);
    own->SetFieldLabels({"Name", "Locker code"});
    own->SetMask(1 << 1);
    own->SetIconID(7);
    ASSERT_TRUE(wallet->UpdateRecord(own));
    const QString ownTitle = own->GetValueText(0);

    QStringList typeLabels;
    logins->GetFieldLabels(typeLabels);
    const std::int32_t typeMask = logins->GetMask();
    const std::int32_t typeIcon = logins->GetIconID();
    int maskedField = 0;
    while (!(typeMask & (1 << maskedField)))
        ++maskedField;

    ASSERT_TRUE(wallet->UnlinkRecordsFrom(logins));
    ASSERT_TRUE(wallet->RemoveType(logins));
    delete logins;

    for (bool reloaded : {false, true}) {
        if (reloaded) {
            ASSERT_EQ(wallet->Load(), 0);
        }
        for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i) {
            auto* record = static_cast<CRecord*>(wallet->GetRecordList().GetAt(i));
            SCOPED_TRACE(record->GetValueText(0).toStdString() + (reloaded ? " after a reload" : ""));
            EXPECT_EQ(record->GetType(), nullptr);
            ASSERT_TRUE(record->IsCustom());
            QStringList labels;
            record->GetFieldLabels(labels);
            if (record->GetValueText(0) == ownTitle) {
                EXPECT_EQ(labels.value(1), "Locker code");
                EXPECT_EQ(record->GetMask(), 1 << 1);
                EXPECT_EQ(record->GetIconID(), 7);
                EXPECT_EQ(record->GetFieldDisplayText(1, true), "****");
                continue;
            }
            EXPECT_EQ(labels, typeLabels);
            EXPECT_EQ(record->GetMask(), typeMask);
            EXPECT_EQ(record->GetIconID(), typeIcon);
            EXPECT_EQ(record->GetFieldDisplayText(maskedField, true), "****");
            EXPECT_EQ(record->GetFieldDisplayText(maskedField, false), "pw1234abc");
        }
    }
}

TEST_F(WalletObject, TemporaryBackupRestoresByteForByte)
{
    auto wallet = Wallet();
    MakeWallet(*wallet);
    const QString path = WalletPath();
    ASSERT_TRUE(wallet->TakeTempBackup());
    const std::string saved = vktest::ReadFile(path.toStdString());
    EXPECT_EQ(vktest::ReadFile((path + ".bak").toStdString()), saved);
    EXPECT_FALSE(QFileInfo(path + ".bak").permissions().testAnyFlags(QFile::ReadGroup | QFile::ReadOther));

    ASSERT_TRUE(wallet->DeleteAllItems());
    EXPECT_EQ(wallet->GetRecordList().GetCount(), 0);
    ASSERT_TRUE(wallet->RestoreTempBackup());
    EXPECT_EQ(vktest::ReadFile(path.toStdString()), saved);
    ASSERT_EQ(wallet->Load(), 0);
    EXPECT_EQ(wallet->GetRecordList().GetCount(), 3);
}

// A writer that died half-way through a transaction leaves its journal
// beside the live file. That journal belongs to the live file: putting the
// copy back must not let it be played into the copy. Once back, the copy is
// the wallet, keys included.
TEST_F(WalletObject, TemporaryBackupComesBackWholeOverAJournalLeftByACrash)
{
    auto wallet = Wallet();
    MakeWallet(*wallet);
    const QString path = WalletPath();
    ASSERT_TRUE(wallet->TakeTempBackup());
    const std::string saved = vktest::ReadFile(path.toStdString());
    const std::string savedRows = vktest::DumpWallet(path);
    ASSERT_TRUE(wallet->SetKey1(QStringLiteral("later@example.com")));

    // The live file grows well past the copy, then a writer dies while it
    // empties it, with its changes spilled into the file.
    CTypeItem* logins = TypeNamed(*wallet, "Web Logins");
    std::vector<CRecord*> more;
    for (int i = 0; i < 200; ++i) {
        CRecord* record = NewRecord(logins, QString("later %1").arg(i), "pw");
        record->SetUID(CUID::New());
        record->SetDUID(1000 + i);
        record->SetNotesText(QString(1500, QChar(u'n')));
        more.push_back(record);
    }
    ASSERT_TRUE(wallet->AddRecords(more, true));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CSQLiteDBWrapper db(path, SQLITE_OPEN_READWRITE);
        db.Exec("PRAGMA cache_size = 2; BEGIN; DELETE FROM RECORDSTABLE; UPDATE CATEGORIESTABLE SET FLAGS = 1;",
                nullptr, nullptr, nullptr);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(QFileInfo::exists(path + "-journal")) << "the dead writer's journal";

    ASSERT_TRUE(wallet->RestoreTempBackup());
    EXPECT_FALSE(QFileInfo::exists(path + "-journal"));
    EXPECT_EQ(vktest::ReadFile(path.toStdString()), saved);
    EXPECT_TRUE(vktest::DumpWallet(path) == savedRows);
    EXPECT_EQ(wallet->GetKey1Email(), "") << "the wallet object holds the copy's keys";
    EXPECT_TRUE(wallet->CheckPassword(kPassword));
    ASSERT_EQ(wallet->Load(), 0);
    EXPECT_EQ(Titles(*wallet), (QStringList{"bank", "mail", "shop"}));
}

// An imported record's texts, sealed together, are the bytes each text
// encrypted alone gives (up to its first NUL, padded to the next multiple of
// eight above its length), as every other road writes them: every length
// around a block's end, a NUL inside a text, empty texts, labels given or not.
TEST(ImportedTexts, SealedTogetherAsEachTextAlone)
{
    const CBlowfish cipher("sealing key");
    const auto bytesOf = [](const UserBytes& sealed) {
        return std::vector<std::uint8_t>(sealed.Data(), sealed.Data() + sealed.Length());
    };
    const auto sealedAlone = [&](const std::string& text) {
        return text.empty() || text.front() == '\0' ? std::vector<std::uint8_t>() : cipher.EncryptString(text);
    };
    std::vector<std::string> texts;
    for (std::size_t length = 0; length <= 25; ++length)
        texts.push_back(std::string(length, static_cast<char>('a' + length)));
    texts.push_back(std::string("before\0after", 12));
    texts.push_back(std::string("\0hidden", 7));
    for (std::size_t first = 0; first + 10 <= texts.size(); first += 3) {
        SCOPED_TRACE(first);
        std::vector<std::string> values(texts.begin() + static_cast<std::ptrdiff_t>(first),
                                        texts.begin() + static_cast<std::ptrdiff_t>(first) + 9);
        values.push_back("March 05, 2021");  // the long form already
        const std::vector<std::string> labels(texts.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                                              texts.begin() + static_cast<std::ptrdiff_t>(first) + 8);
        const std::string& notes = texts[texts.size() - 1 - first];
        for (const bool withLabels : {true, false}) {
            const auto record =
                CDatabaseObj::SealImportedTexts(cipher, values, withLabels ? labels : std::vector<std::string>(), notes);
            ASSERT_NE(record, nullptr);
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(bytesOf(record->GetValue(i)), sealedAlone(values[static_cast<std::size_t>(i)])) << i;
            EXPECT_EQ(bytesOf(record->GetValue(CRecord::kDateModifiedValue)), sealedAlone(values.back()));
            for (int i = 0; i < CRecord::kValueCount; ++i) {
                const std::size_t at = static_cast<std::size_t>(i);
                const std::string label =
                    !withLabels ? "Field " + std::to_string(i) : at < labels.size() ? labels[at] : std::string();
                EXPECT_EQ(bytesOf(record->GetOwnLabel(i)), sealedAlone(label)) << "label " << i;
            }
            EXPECT_EQ(bytesOf(record->GetNotes()), sealedAlone(notes));
            EXPECT_TRUE(record->GetAttachmentName().IsEmpty());
            EXPECT_TRUE(record->GetAttachmentKey().IsEmpty());
        }
    }
}

TEST_F(WalletObject, ImportedRowsBecomeRecords)
{
    auto wallet = Wallet();
    MakeWallet(*wallet);
    const auto row = [](const std::string& type, const std::string& date) {
        std::vector<std::string> texts{type, "Title", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", date};
        return texts;
    };

    // A type nobody has yet (its icon taken by 255), an "Unfiled" category,
    // lone CRs in the notes.
    CRecord* made = wallet->MergeImportedItems(row("Boats", "March 05, 2021"), 0, {}, "Unfiled", "Boats", 255,
                                               "one\rtwo", false);
    ASSERT_NE(made, nullptr);
    CTypeItem* boats = TypeNamed(*wallet, "Boats");
    ASSERT_NE(boats, nullptr);
    EXPECT_EQ(boats->GetIconID(), 24);
    EXPECT_EQ(boats->GetFieldLabelText(0), "Field 1");
    EXPECT_EQ(made->GetType(), boats);
    EXPECT_EQ(made->GetCategory(), nullptr);
    EXPECT_TRUE(made->GetCategoryUID().IsNull());
    EXPECT_EQ(made->GetNotesText(), "one\r\ntwo");
    EXPECT_EQ(made->GetValueText(9), "March 05, 2021");
    EXPECT_NE(made->GetDUID(), 0);
    EXPECT_EQ(made->GetIconID(true), 24);
    EXPECT_FALSE(made->IsCustom()) << "same mask and icon as its type";

    // A known type, a new category, kept local, an ISO date that takes the
    // long form.
    CRecord* second = wallet->MergeImportedItems(row("Web Logins", "2020-02-29 10:00:00 +0100"), 4, {},
                                                 "Hobby", "Web Logins", 255, "n", true);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetType(), TypeNamed(*wallet, "Web Logins"));
    ASSERT_NE(second->GetCategory(), nullptr);
    EXPECT_EQ(second->GetCategory()->GetNameText(), "Hobby");
    EXPECT_EQ(second->GetValueText(9), "February 29, 2020");
    EXPECT_TRUE(second->IsLocal());
    EXPECT_FALSE(second->IsCustom());
    EXPECT_FALSE(second->IsSynced());

    std::vector<std::string> labels(10, "");
    labels[1] = "Member no";
    CRecord* custom =
        wallet->MergeImportedItems(row("Web Logins", ""), 4, labels, "", "Web Logins", 255, "", false);
    ASSERT_NE(custom, nullptr);
    EXPECT_TRUE(custom->IsCustom());
    EXPECT_EQ(custom->GetOwnLabel(1).GetWideText(), "Member no");

    // An icon this desktop does not have reads as the type's: the row is no
    // custom record for it. An icon it has is kept.
    CRecord* unknownIcon =
        wallet->MergeImportedItems(row("Web Logins", ""), 4, {}, "", "Web Logins", 1007, "", false);
    ASSERT_NE(unknownIcon, nullptr);
    EXPECT_EQ(unknownIcon->GetIconID(true), TypeNamed(*wallet, "Web Logins")->GetIconID());
    EXPECT_FALSE(unknownIcon->IsCustom());
    QFile icon(CAppPrefMgr::GetInstance()->GetIconsFolder() + "/1007.png");
    ASSERT_TRUE(icon.open(QIODevice::WriteOnly));
    icon.close();
    CRecord* knownIcon =
        wallet->MergeImportedItems(row("Web Logins", ""), 4, {}, "", "Web Logins", 1007, "", false);
    ASSERT_NE(knownIcon, nullptr);
    EXPECT_EQ(knownIcon->GetIconID(true), 1007);
    EXPECT_TRUE(knownIcon->IsCustom());

    // Too short a row is no record and adds nothing.
    const int types = wallet->GetTypesList().GetCount();
    EXPECT_EQ(wallet->MergeImportedItems({"Kayaks", "a", "b"}, 0, {}, "", "Kayaks", 0, "", false), nullptr);
    EXPECT_EQ(wallet->GetTypesList().GetCount(), types);

    // Memory only, until the importer saves.
    EXPECT_EQ(vktest::DumpWallet(WalletPath()).find("Boats"), std::string::npos);
    EXPECT_TRUE(wallet->Save());
    ASSERT_EQ(wallet->Load(), 0);
    EXPECT_EQ(wallet->GetRecordList().GetCount(), 8);
}

// Check mode's delete writes only the records' flags and stamps, in one
// transaction: a process killed at any moment of it leaves every record as
// the last finished write left it (one stamp for all), never some rows
// written and others not; and a write that fails puts every record in
// memory back as it was.
TEST_F(WalletObject, KilledOrFailedDeleteMarksLeaveEveryRecordAsBefore)
{
    auto wallet = Wallet();
    MakeWallet(*wallet);
    CTypeItem* logins = TypeNamed(*wallet, "Web Logins");
    std::vector<CRecord*> more;
    for (int i = 0; i < 1000; ++i)
        more.push_back(NewRecord(logins, QStringLiteral("record %1").arg(i)));
    const std::int32_t firstId = wallet->GetRecordList().NewRecordID();
    for (std::size_t i = 0; i < more.size(); ++i) {
        more[i]->SetUID(CUID::New());
        more[i]->SetDUID(firstId + static_cast<std::int32_t>(i));
    }
    ASSERT_TRUE(wallet->AddRecords(more, true));
    std::vector<CUID> all;
    for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i)
        all.push_back(wallet->GetRecordList().GetAt(i)->GetUID());
    ASSERT_TRUE(wallet->MarkRecordsDeleted(all, 1));
    const std::string stamps = "SELECT COUNT(DISTINCT DATESTAMP) FROM RECORDSTABLE;";
    ASSERT_EQ(QueryInt(WalletPath(), stamps), 1);

    // How long one write takes here, so that kills land across whole writes.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(wallet->MarkRecordsDeleted(all, 2));
    const auto once = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::mt19937 random(20261218);
    for (int kill = 0; kill < 8; ++kill) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (std::int32_t now = 100 + kill * 100000;; ++now)
                wallet->MarkRecordsDeleted(all, now);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (3 * once.count() + 1) + 1000));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_EQ(QueryInt(WalletPath(), stamps), 1) << "after kill " << kill << ": some rows written, others not";
        EXPECT_EQ(QueryInt(WalletPath(), "SELECT COUNT(*) FROM RECORDSTABLE WHERE (FLAGS & 1) = 0;"), 0);
    }

    // A write that fails (the records' table unreadable) leaves memory as it
    // was: flags, stamps and all.
    CRecord* first = static_cast<CRecord*>(wallet->GetRecordList().GetAt(0));
    first->SetDeleted(false);
    first->SetSynced(true);
    first->SetTimeStamp(7);
    std::vector<std::pair<std::uint32_t, std::int32_t>> before;
    for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i)
        before.emplace_back(wallet->GetRecordList().GetAt(i)->GetFlags(), wallet->GetRecordList().GetAt(i)->GetTimeStamp());
    ASSERT_TRUE(vktest::DamageTable(WalletPath(), "RECORDSTABLE"));
    EXPECT_FALSE(wallet->MarkRecordsDeleted(all, 9));
    std::vector<std::pair<std::uint32_t, std::int32_t>> after;
    for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i)
        after.emplace_back(wallet->GetRecordList().GetAt(i)->GetFlags(), wallet->GetRecordList().GetAt(i)->GetTimeStamp());
    EXPECT_EQ(after, before);
}

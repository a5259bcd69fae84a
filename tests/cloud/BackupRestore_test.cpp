// Restoring a cloud backup on this computer, against the fake service: the
// restored records replace the wallet's, records kept on this computer stay,
// and when the restored data does not arrive the wallet file is as it was.
#include "SyncFixture.h"

#include "cloud/CloudBackupRestore.h"
#include "core/TypeItem.h"
#include "core/Utilities.h"
#include "exchange/ImportFormat.h"

#include <atomic>
#include <ctime>
#include <chrono>
#include <thread>

using namespace synctest;

namespace {

class BackupRestoreTest : public SyncTest
{
protected:
    void SetUp() override
    {
        SyncTest::SetUp();
        wallet->password = kWalletPassword;  // the sign-in after the restore uses it
        wallet->key1 = QString::fromLatin1(kEmail);  // the account the backups belong to
    }

    // Two records and a type on the service, a backup of them, then later
    // changes the backup does not hold: one record edited, one added, and
    // the type renamed. Answers the backup's file id.
    std::string BackupThenChange()
    {
        type = new CTypeItem;
        type->SetUID(Uid(0x7001));
        type->SetNameText(QStringLiteral("Bank"));
        type->SetDefaultLabels();
        EXPECT_TRUE(Wallet()->AddType(type));
        CRecord* one = AddRecord(0x11, "one");
        one->SetTypeUID(type->GetUID());
        one->SetTypeLink(type);
        EXPECT_TRUE(Wallet()->UpdateRecord(one));
        AddRecord(0x12, "two");
        Sync();
        Tick();
        EXPECT_EQ(Cloud().BackupRecords(), 1);
        EXPECT_EQ(Cloud().GetBackupList(), 1);
        std::vector<std::string> ids, times, records;
        std::string locked;
        EXPECT_TRUE(CUtilities::GetInstance()->ParseBackupList(ids, times, records, locked));
        EXPECT_EQ(records, std::vector<std::string>{"2"});

        CRecord* two = FindRecord(0x12);
        two->SetValue(0, UserBytes("two, edited later"));
        two->SetTimeStamp(5000);
        two->SetSynced(false);
        EXPECT_TRUE(Wallet()->UpdateRecord(two));
        AddRecord(0x13, "three, added later", 5000);
        type->SetNameText(QStringLiteral("Bank, renamed later"));
        type->SetTimeStamp(5000);
        type->SetSynced(false);
        EXPECT_TRUE(Wallet()->UpdateType(type));
        Sync();
        return ids.empty() ? std::string() : ids[0];
    }

    // A record only this computer has, and one edited here since the last sync.
    void ChangeHereOnly()
    {
        CRecord* local = AddRecord(0x21, "kept here only");
        local->SetLocal(true);
        local->SetTypeUID(type->GetUID());
        local->SetTypeLink(type);
        ASSERT_TRUE(Wallet()->UpdateRecord(local));
        CRecord* three = FindRecord(0x13);
        three->SetValue(0, UserBytes("three, not synced"));
        three->SetSynced(false);
        ASSERT_TRUE(Wallet()->UpdateRecord(three));
    }

    static std::string WalletFile() { return ReadBytes(Wallet()->GetPath()); }

    CTypeItem* type = nullptr;
};

}  // namespace

TEST_F(BackupRestoreTest, TheBackupReplacesTheWalletAndRecordsKeptHereStay)
{
    const std::string fileId = BackupThenChange();
    ASSERT_FALSE(fileId.empty());
    ChangeHereOnly();

    const CCloudBackupRestore::SWalletState before = CCloudBackupRestore::LookAtWallet();
    EXPECT_EQ(before.keptLocalRecords, 1);
    EXPECT_EQ(before.unsyncedChanges, 1) << "the edit of record three";

    Tick();
    EXPECT_EQ(CCloudBackupRestore::Run(fileId), CCloudBackupRestore::EResult::Restored);
    auto titles = Titles();
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"kept here only", "one", "two"}));
    ASSERT_NE(FindRecord(0x21), nullptr);
    EXPECT_TRUE(FindRecord(0x21)->IsLocal());
    ASSERT_NE(FindRecord(0x21)->GetType(), nullptr) << "the kept record keeps its type";
    EXPECT_EQ(Text(FindRecord(0x21)->GetType()->GetName()), "Bank") << "as the backup has it";
    ASSERT_NE(FindRecord(0x11)->GetType(), nullptr);
    EXPECT_EQ(FindRecord(0x11)->GetType(), FindRecord(0x21)->GetType());
    EXPECT_EQ(Wallet()->GetTypesList().GetCount(), 1);
    EXPECT_EQ(Prefs()->GetSyncTime(true), clock.load()) << "the next sync goes on from the restore";

    // What memory shows is what the file holds.
    const std::string restored = WalletState();
    Use(*b);
    Use(*a);
    EXPECT_EQ(WalletState(), restored);

    // Another desktop of the account follows: the later record goes there too.
    Use(*b);
    Sync();
    titles = Titles();
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"one", "two"}));
}

TEST_F(BackupRestoreTest, WhenTheRestoredDataDoesNotArriveTheWalletIsAsItWas)
{
    const std::string fileId = BackupThenChange();
    ASSERT_FALSE(fileId.empty());
    ChangeHereOnly();
    const std::string file = WalletFile();
    const std::string state = WalletState();
    const auto syncTime = Prefs()->GetSyncTime(true);

    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        CCloudBackupRestore::Login login;
        CCloudBackupRestore::EResult expected;
    };
    const Case cases[] = {
        {"the service does not restore",
         [&] { service.QueueReply("backupRestore.php", peers::FakeReply{200, R"({"intStatus":0})", {}}); }, {},
         CCloudBackupRestore::EResult::NothingChanged},
        {"the sign-in fails", [] {}, [] { return 0; }, CCloudBackupRestore::EResult::RestoredOnService},
        {"the password was changed elsewhere", [] {}, [] { return 8; },
         CCloudBackupRestore::EResult::RestoredPasswordChangedElsewhere},
        {"the service answers 2 to the old password", [] {}, [] { return 2; },
         CCloudBackupRestore::EResult::RestoredPasswordChangedElsewhere},
        {"the download fails", [&] { service.FailOnce("getSyncDiff.php", peers::FakeFailure::Http500); }, {},
         CCloudBackupRestore::EResult::RestoredOnService},
        {"the download is cut off",
         [&] { service.FailOnce("getSyncDiff.php", peers::FakeFailure::TruncatedBody); }, {},
         CCloudBackupRestore::EResult::RestoredOnService},
    };
    for (const Case& c : cases) {
        Tick();
        c.arrange();
        ASSERT_TRUE(Prefs()->SetSyncDownloadOwed(false));
        EXPECT_EQ(CCloudBackupRestore::Run(fileId, c.login), c.expected) << c.what;
        EXPECT_EQ(WalletFile(), file) << c.what;
        EXPECT_EQ(WalletState(), state) << c.what;
        EXPECT_EQ(Prefs()->GetSyncTime(true), syncTime) << c.what;
        if (c.expected == CCloudBackupRestore::EResult::NothingChanged)
            continue;
        // The changes made here would go over what the service restored.
        service.ClearRequests();
        Cloud().UploadChanges();
        EXPECT_TRUE(service.RequestsTo("saveSyncDiff.php").empty()) << c.what;
        EXPECT_EQ(WalletState(), state) << c.what;
    }
}

// An import that comes while a restore waits for the service waits for the
// restore and then goes in: the copy the restore puts back when the restored
// data does not arrive undoes none of it, in memory or in the file.
TEST_F(BackupRestoreTest, AnImportThatComesWhileARestoreFailsIsKept)
{
    const std::string fileId = BackupThenChange();
    ASSERT_FALSE(fileId.empty());
    constexpr int kRows = 30;
    QByteArray rows = "Vellkeep Export File\r\n";
    for (int i = 0; i < kRows; ++i)
        rows += "Canoes,Canoe " + QByteArray::number(i) + ",,,,,,,,,,notes,Rivers\r\n";
    const QString path = QString::fromStdString(home.Base()) + "/import/canoes.csv";
    ASSERT_TRUE(WriteBytes(path, rows.toStdString()));

    std::thread import;
    std::atomic<bool> imported{false};
    bool importedWhole = false;
    const auto login = [&] {
        import = std::thread([&] {
            std::vector<CRecord*> records;
            importedWhole = CUtilities::GetInstance()->ImportFile(fmtText, path, records, QString()) &&
                            records.size() == kRows;
            imported = true;
        });
        // Over well within this when nothing holds it up.
        for (int i = 0; i < 200 && !imported; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        service.FailOnce("getSyncDiff.php", peers::FakeFailure::Http500);
        return Cloud().Login(QString());
    };
    Tick();
    EXPECT_EQ(CCloudBackupRestore::Run(fileId, login), CCloudBackupRestore::EResult::RestoredOnService);
    import.join();
    EXPECT_TRUE(importedWhole);

    const auto canoes = [] {
        const auto titles = Titles();
        return std::count_if(titles.begin(), titles.end(),
                             [](const std::string& title) { return title.rfind("Canoe ", 0) == 0; });
    };
    EXPECT_EQ(canoes(), kRows) << "in memory";
    const std::string memory = WalletState();
    // Read again from the file.
    Use(*b);
    Use(*a);
    EXPECT_EQ(canoes(), kRows) << "in the file";
    EXPECT_EQ(WalletState(), memory);
}

// A restore while another road holds the wallet is refused before the
// service hears of it: the copy it would put back could undo what that road
// writes. The other road is an import between its merge and its write (the
// wallet's change lock), or a cloud sync waiting for the service (the cloud
// client's sync lock); it lets go after a while, so that a restore that
// waited for it instead ends too.
TEST_F(BackupRestoreTest, ARestoreWhileAnotherRoadHoldsTheWalletIsRefused)
{
    const std::string fileId = BackupThenChange();
    ASSERT_FALSE(fileId.empty());
    struct Road
    {
        const char* what;
        std::function<void(std::atomic<bool>& holding, std::atomic<bool>& done)> hold;
    };
    const auto lettingGo = [](std::atomic<bool>& done) {
        for (int i = 0; i < 400 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    const Road roads[] = {
        {"an import merging",
         [&](std::atomic<bool>& holding, std::atomic<bool>& done) {
             const auto changes = Wallet()->LockChanges();
             holding = true;
             lettingGo(done);
         }},
        {"a cloud sync waiting for the service",
         [&](std::atomic<bool>& holding, std::atomic<bool>& done) {
             service.Sync().SetScriptHook([&](const std::string& script) {
                 if (script != "getSyncDiff.php")
                     return;
                 holding = true;
                 lettingGo(done);
             });
             Cloud().DownloadChanges();
             service.Sync().SetScriptHook({});
         }},
    };
    for (const Road& road : roads) {
        std::atomic<bool> holding{false}, done{false};
        std::thread other([&] { road.hold(holding, done); });
        while (!holding)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        service.ClearRequests();
        Tick();
        EXPECT_EQ(CCloudBackupRestore::Run(fileId), CCloudBackupRestore::EResult::WalletBusy) << road.what;
        done = true;
        other.join();
        EXPECT_TRUE(service.RequestsTo("backupRestore.php").empty()) << road.what;
        // The record the backup does not hold is still here.
        const auto titles = Titles();
        EXPECT_EQ(std::count(titles.begin(), titles.end(), "three, added later"), 1) << road.what;
    }
}

// One computer on the account: a record trashed, then the master password
// changed. The record's deletion stays on the service under the old
// password; a restore of a backup made since is taken at once, and the
// next sync tells of no other computer.
TEST_F(BackupRestoreTest, ARestoreAfterATrashAndAPasswordChangeIsTakenAtOnce)
{
    AddRecord(0x11, "one");
    AddRecord(0x12, "trashed");
    Sync();
    {
        const auto lock = Wallet()->LockItems();
        CRecord* record = FindRecord(0x12);
        Wallet()->GetRecordList().MarkRecordDeleted(record);
        record->SetSynced(false);
        record->SetTimeStamp(1700);
        ASSERT_TRUE(Wallet()->UpdateRecord(record));
    }
    Sync();
    ASSERT_TRUE(Server().records.at(0x12).deleted);
    ChangePasswordHere(QStringLiteral("the one password now"));
    wallet->password = QStringLiteral("the one password now");
    service.Accounts().Update(kEmail, [](peers::FakeAccount& account) {
        peers::FakeAccounts::ChangePassword(account, "the one password now");
    });
    Sync();

    Tick();
    ASSERT_EQ(Cloud().BackupRecords(), 1);
    ASSERT_EQ(Cloud().GetBackupList(), 1);
    std::vector<std::string> ids, times, records;
    std::string locked;
    ASSERT_TRUE(CUtilities::GetInstance()->ParseBackupList(ids, times, records, locked));
    ASSERT_FALSE(ids.empty());
    CRecord* one = FindRecord(0x11);
    one->SetValue(0, UserBytes("one, edited after the backup"));
    one->SetTimeStamp(5000);
    one->SetSynced(false);
    ASSERT_TRUE(Wallet()->UpdateRecord(one));
    Sync();

    Tick();
    EXPECT_EQ(CCloudBackupRestore::Run(ids[0]), CCloudBackupRestore::EResult::Restored);
    EXPECT_EQ(Titles(), std::vector<std::string>{"one"});
    Sync();
    EXPECT_EQ(Titles(), std::vector<std::string>{"one"});
    const std::vector<int> shown = syncUi->MessageIds();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 456), 0) << "no other computer to wait for";
}

// Another client stored a category whose one-block name holds a control
// byte, as older versions did, and no record is filed in it: nothing here can
// vouch that this key wrote it, so syncs pass it by. A restore passes it by
// the same way instead of refusing the whole backup.
TEST_F(BackupRestoreTest, ARestoreBesideACategoryNothingVouchesForIsTaken)
{
    AddRecord(0x11, "one");
    Sync();
    Tick();
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
        s.categories[CUID::FormatHex(Uid(962))] =
            peers::FakeSyncItem{{Cipher("e\vf"), Cell(CUID::FormatHex(Uid(962))), Cell("1500"), Cell("0")},
                                {},
                                false,
                                service.Now()};
    });
    Sync();
    ASSERT_EQ(Wallet()->GetCategoryList().FindByUID(Uid(962)), nullptr) << "passed by";

    Tick();
    ASSERT_EQ(Cloud().BackupRecords(), 1);
    ASSERT_EQ(Cloud().GetBackupList(), 1);
    std::vector<std::string> ids, times, records;
    std::string locked;
    ASSERT_TRUE(CUtilities::GetInstance()->ParseBackupList(ids, times, records, locked));
    ASSERT_FALSE(ids.empty());
    CRecord* one = FindRecord(0x11);
    one->SetValue(0, UserBytes("one, edited after the backup"));
    one->SetTimeStamp(5000);
    one->SetSynced(false);
    ASSERT_TRUE(Wallet()->UpdateRecord(one));
    Sync();

    Tick();
    EXPECT_EQ(CCloudBackupRestore::Run(ids[0]), CCloudBackupRestore::EResult::Restored);
    EXPECT_EQ(Titles(), std::vector<std::string>{"one"});
    Sync();
    EXPECT_EQ(Titles(), std::vector<std::string>{"one"});
    const std::vector<int> shown = syncUi->MessageIds();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 456), 0) << "no other key is in play";
}

// Only a backup the list dates surely before the account's password time
// (the stored one or the last account check's, whichever is later) is
// refused before the service hears of it; its time reads as UTC whatever the
// local zone, here one whose clocks skip 02:00-03:00 on the day the backup
// was made. Any other goes to the service, which here knows no such backup.
TEST_F(BackupRestoreTest, OnlyABackupSurelyOlderThanThePasswordIsRefusedUnasked)
{
    vktest::ScopedEnv env;
    env.Set("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    constexpr int kMade = 1711852200;  // 2024-03-31 02:30:00 UTC
    struct Case
    {
        const char* what;
        const char* time;
        int stored;        // key54
        int accountCheck;  // the last account reply's
        bool refused;
    };
    const Case cases[] = {
        {"an hour older", "2024-03-31 02:30:00", kMade + 3600, 0, true},
        {"a second older", "2024-03-31 02:30:00", kMade + 1, 0, true},
        {"older than the account check's time", "2024-03-31 02:30:00", kMade - 60, kMade + 60, true},
        {"of the same second", "2024-03-31 02:30:00", kMade, 0, false},
        {"newer", "2024-03-31 02:30:00", kMade - 1, 0, false},
        {"no password time known", "2024-03-31 02:30:00", 0, 0, false},
        {"a time that does not read", "31/03/2024 02:30", kMade + 3600, 0, false},
    };
    for (const Case& c : cases) {
        Prefs()->SetCachedBackupList(
            QStringLiteral(R"({"intStatus":1,"bkupList":{"backups":"1","lastBackupTime":"","lockedFileId":"",)"
                           R"("0":{"fid":"elsewhere","ts":"%1","recs":"3"}}})")
                .arg(QString::fromLatin1(c.time)));
        Prefs()->SetSyncTime(c.stored, false);
        GetAppState()->m_nPasswordTime = c.accountCheck;
        service.ClearRequests();
        EXPECT_EQ(CCloudBackupRestore::Run("elsewhere"), c.refused
                                                              ? CCloudBackupRestore::EResult::MadeUnderAnotherPassword
                                                              : CCloudBackupRestore::EResult::NothingChanged)
            << c.what;
        EXPECT_EQ(service.RequestsTo("backupRestore.php").size(), c.refused ? 0u : 1u) << c.what;
    }
    GetAppState()->m_nPasswordTime = 0;
    env.Set("TZ", std::nullopt);
    tzset();
}

// A backup made before the master password was changed holds texts no
// computer of the account reads any more. The list's time tells it is older
// than the password: it is refused before the service hears of it. Made in
// the same second as the change, that is not known: the service restores it,
// the wallet stays as it was, the user is told once, and this computer's
// copies of the items the service now holds unreadably go up in their place.
// Either way no record anyone holds is lost and nothing blames a connection
// or another computer.
struct EarlierPasswordCase
{
    const char* what;
    long secondsToTheChange;
    CCloudBackupRestore::EResult expected;
    std::vector<std::string> titlesAfter;
};

class BackupUnderAnEarlierPasswordTest : public BackupRestoreTest,
                                         public testing::WithParamInterface<EarlierPasswordCase>
{
};

TEST_P(BackupUnderAnEarlierPasswordTest, NothingAnyoneHoldsIsLost)
{
    const EarlierPasswordCase& c = GetParam();
    const QString later = QStringLiteral("the password since");
    AddRecord(0x11, "one");
    AddRecord(0x12, "two");
    Sync();
    Use(*b);
    Sync();
    Use(*a);
    Tick();
    ASSERT_EQ(Cloud().BackupRecords(), 1);
    ASSERT_EQ(Cloud().GetBackupList(), 1);
    const std::string fileId = service.Backups().For(kEmail).front().fileId;

    // The account takes the new password, and A with it; A's items go up
    // under it.
    Tick(c.secondsToTheChange);
    service.Accounts().Update(kEmail, [&](peers::FakeAccount& account) {
        peers::FakeAccounts::ChangePassword(account, later.toStdString());
        account.passwordTime = clock.load();
    });
    ChangePasswordHere(later);
    wallet->password = later;
    ASSERT_EQ(Cloud().Login(QString()), 1);
    Sync();
    CRecord* two = FindRecord(0x12);
    two->SetValue(0, UserBytes("two, edited later"));
    two->SetTimeStamp(5000);
    two->SetSynced(false);
    ASSERT_TRUE(Wallet()->UpdateRecord(two));
    AddRecord(0x13, "three, added later", 5000);
    Sync();
    // B takes the password over.
    Use(*b);
    TakeOverPassword(later);
    Sync();
    Use(*a);
    const auto sorted = [] {
        auto titles = Titles();
        std::sort(titles.begin(), titles.end());
        return titles;
    };
    const std::vector<std::string> before = sorted();
    syncUi->messages.clear();

    Tick();
    service.ClearRequests();
    EXPECT_EQ(CCloudBackupRestore::Run(fileId), c.expected) << c.what;
    EXPECT_EQ(service.RequestsTo("backupRestore.php").size(),
              c.expected == CCloudBackupRestore::EResult::MadeUnderAnotherPassword ? 0u : 1u);
    EXPECT_EQ(sorted(), before) << c.what << ": the wallet right after the restore";

    // Every computer syncs until quiet, A first.
    for (int round = 0; round < 2; ++round) {
        Use(*a);
        Sync();
        Use(*b);
        Sync();
    }
    Use(*a);
    EXPECT_EQ(sorted(), c.titlesAfter) << c.what;
    const std::string ours = WalletState();
    Use(*b);
    EXPECT_EQ(sorted(), c.titlesAfter) << c.what << " on B";
    Use(*a);
    EXPECT_EQ(WalletState(), ours);
    // The service holds every live record readably under the new password.
    const peers::FakeSyncAccount server = Server();
    for (const auto& [id, title] : std::vector<std::pair<std::uint32_t, std::string>>{{0x11, "one"},
                                                                                       {0x12, "two, edited later"}}) {
        ASSERT_TRUE(server.records.count(id)) << c.what;
        EXPECT_FALSE(server.records.at(id).deleted) << c.what << ": " << title;
        EXPECT_EQ(server.records.at(id).cells.at(4), Cipher(title)) << c.what << ": " << title;
    }
    // Quiet: a further sync sends nothing, and nobody was told of a
    // connection or of another computer to wait for.
    service.ClearRequests();
    Sync();
    EXPECT_TRUE(service.RequestsTo("saveSyncDiff.php").empty()) << c.what;
    std::lock_guard lock(syncUi->mutex);
    for (const auto& m : syncUi->messages)
        ADD_FAILURE() << c.what << ": told " << m.id << " " << m.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Roads, BackupUnderAnEarlierPasswordTest,
    testing::Values(EarlierPasswordCase{"made before the change", 10,
                                        CCloudBackupRestore::EResult::MadeUnderAnotherPassword,
                                        {"one", "three, added later", "two, edited later"}},
                    // The service deleted what the backup lacks.
                    EarlierPasswordCase{"made in the second of the change", 0,
                                        CCloudBackupRestore::EResult::RestoredUnderAnotherPassword,
                                        {"one", "two, edited later"}}),
    [](const testing::TestParamInfo<EarlierPasswordCase>& info) {
        return info.param.secondsToTheChange > 0 ? std::string("Older") : std::string("SameSecond");
    });

// A restore no computer took before another computer set a new master
// password: the service holds what it put back under the old password only,
// beside the other computer's items under the new one. Its download failed
// on the computer that asked for it, or the computer asked for it not
// knowing of the change. That computer, still under the old password, takes
// what the service holds under it before it takes the new password over:
// the record the restore brought back is on every computer again, and on the
// service under the new password.
class RestoreLeftUnderTheOldPasswordTest : public BackupRestoreTest, public testing::WithParamInterface<bool>
{
};

TEST_P(RestoreLeftUnderTheOldPasswordTest, TheRestoredRecordsComeBackEverywhere)
{
    const bool restoreAfterTheChange = GetParam();
    const QString later = QStringLiteral("the password since");
    AddRecord(0x11, "one");
    AddRecord(0x12, "deleted after the backup");
    Sync();
    Use(*b);
    Sync();
    Use(*a);
    Tick();
    ASSERT_EQ(Cloud().BackupRecords(), 1);
    ASSERT_EQ(Cloud().GetBackupList(), 1);
    const std::string fileId = service.Backups().For(kEmail).front().fileId;
    {
        const auto lock = Wallet()->LockItems();
        CRecord* record = FindRecord(0x12);
        Wallet()->GetRecordList().MarkRecordDeleted(record);
        record->SetSynced(false);
        record->SetTimeStamp(5000);
        ASSERT_TRUE(Wallet()->UpdateRecord(record));
    }
    Sync();
    Use(*b);
    Sync();
    ASSERT_EQ(FindRecord(0x12), nullptr);

    const auto restore = [&](CCloudBackupRestore::EResult expected) {
        Use(*a);
        wallet->password = kWalletPassword;
        Tick();
        if (!restoreAfterTheChange)
            service.FailOnce("getSyncDiff.php", peers::FakeFailure::Http500);
        EXPECT_EQ(CCloudBackupRestore::Run(fileId), expected);
        EXPECT_EQ(FindRecord(0x12), nullptr) << "the wallet is as it was";
    };
    const auto changeOnB = [&] {
        Use(*b);
        Tick();
        service.Accounts().Update(kEmail, [&](peers::FakeAccount& account) {
            peers::FakeAccounts::ChangePassword(account, later.toStdString());
            account.passwordTime = clock.load();
        });
        ChangePasswordHere(later);
        wallet->password = later;
        Sync();
    };
    if (restoreAfterTheChange) {
        changeOnB();
        restore(CCloudBackupRestore::EResult::RestoredPasswordChangedElsewhere);
    } else {
        restore(CCloudBackupRestore::EResult::RestoredOnService);
        changeOnB();
    }

    // A learns of the new password and takes it over.
    Use(*a);
    wallet->password = later;
    ASSERT_EQ(Cloud().Login(QString()), 1);
    TakeOverPassword(later);
    for (int round = 0; round < 2; ++round) {
        Use(*a);
        Sync();
        Use(*b);
        Sync();
    }
    const auto sorted = [] {
        auto titles = Titles();
        std::sort(titles.begin(), titles.end());
        return titles;
    };
    const std::vector<std::string> expected = {"deleted after the backup", "one"};
    EXPECT_EQ(sorted(), expected) << "on B";
    const std::string theirs = WalletState();
    Use(*a);
    EXPECT_EQ(sorted(), expected) << "on A";
    EXPECT_EQ(WalletState(), theirs);
    const peers::FakeSyncAccount server = Server();
    ASSERT_TRUE(server.records.count(0x12));
    EXPECT_FALSE(server.records.at(0x12).deleted);
    EXPECT_EQ(server.records.at(0x12).cells.at(4), Cipher("deleted after the backup")) << "under the new password";
}

INSTANTIATE_TEST_SUITE_P(Roads, RestoreLeftUnderTheOldPasswordTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("RestoredNotKnowingOfTheChange")
                                               : std::string("DownloadFailedBeforeTheChange");
                         });

// A category and a type in a backup, deleted since on one computer (the one
// that restores, or the other) after every computer heard of them: the
// restore brings both back, and every computer ends with them, the record
// filed under them too.
TEST_F(BackupRestoreTest, ACategoryAndATypeDeletedSinceTheBackupComeBackEverywhere)
{
    struct Case
    {
        const char* what;
        bool deletedHere;  // on the computer that restores
    };
    const Case cases[] = {{"deleted on the restoring computer", true}, {"deleted on the other computer", false}};
    std::uint32_t next = 0x400;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Use(*a);
        const CUID categoryId = Uid(++next), typeId = Uid(++next);
        const auto recordId = static_cast<std::int32_t>(++next);
        {
            const auto lock = Wallet()->LockItems();
            auto* category = new CCategoryItem;
            category->SetUID(categoryId);
            category->SetNameText(QStringLiteral("Travel"));
            category->SetTimeStamp(2000);
            ASSERT_TRUE(Wallet()->AddCategory(category));
            auto* type = new CTypeItem;
            type->SetUID(typeId);
            type->SetNameText(QStringLiteral("Passport"));
            type->SetDefaultLabels();
            type->SetTimeStamp(2000);
            ASSERT_TRUE(Wallet()->AddType(type));
        }
        CRecord* record = AddRecord(recordId, "filed", 2000);
        record->SetCategoryUID(categoryId);
        record->SetTypeUID(typeId);
        ASSERT_TRUE(Wallet()->UpdateRecord(record));
        Sync();
        Use(*b);
        Sync();
        Use(*a);
        Tick();
        ASSERT_EQ(Cloud().BackupRecords(), 1);
        ASSERT_EQ(Cloud().GetBackupList(), 1);
        std::vector<std::string> ids, times, records;
        std::string locked;
        ASSERT_TRUE(CUtilities::GetInstance()->ParseBackupList(ids, times, records, locked));
        ASSERT_FALSE(ids.empty());
        Tick();

        // As the panes delete them: marked deleted and written, then their
        // records let go of them.
        Use(c.deletedHere ? *a : *b);
        {
            const auto lock = Wallet()->LockItems();
            auto* category = static_cast<CCategoryItem*>(Wallet()->GetCategoryList().FindByUID(categoryId));
            auto* type = static_cast<CTypeItem*>(Wallet()->GetTypesList().FindByUID(typeId));
            ASSERT_NE(category, nullptr);
            ASSERT_NE(type, nullptr);
            category->SetDeleted(true);
            category->SetSynced(false);
            category->SetTimeStamp(3000);
            ASSERT_TRUE(Wallet()->UpdateCategory(category));
            ASSERT_TRUE(Wallet()->UnlinkRecordsFrom(category));
            type->SetDeleted(true);
            type->SetSynced(false);
            type->SetTimeStamp(3000);
            ASSERT_TRUE(Wallet()->UpdateType(type));
            ASSERT_TRUE(Wallet()->UnlinkRecordsFrom(type));
        }
        Sync();
        Use(c.deletedHere ? *b : *a);
        Sync();
        // The deleting computer's next sync brings its own deletion back.
        Use(c.deletedHere ? *a : *b);
        Sync();
        ASSERT_TRUE(Server().categories.at(CUID::FormatHex(categoryId)).deleted);

        Use(*a);
        Tick();
        ASSERT_EQ(CCloudBackupRestore::Run(ids[0]), CCloudBackupRestore::EResult::Restored);
        const auto holdsThem = [&](const std::string& where) {
            SCOPED_TRACE(where);
            const auto lock = Wallet()->LockItems();
            const auto* category = Wallet()->GetCategoryList().FindByUID(categoryId);
            const auto* type = Wallet()->GetTypesList().FindByUID(typeId);
            ASSERT_NE(category, nullptr);
            ASSERT_NE(type, nullptr);
            EXPECT_FALSE(category->IsDeleted());
            EXPECT_FALSE(type->IsDeleted());
            EXPECT_NE(FindRecord(recordId), nullptr);
        };
        holdsThem("A after the restore");
        for (int round = 0; round < 2; ++round) {
            Use(*b);
            Sync();
            holdsThem("B after syncing");
            Use(*a);
            Sync();
            holdsThem("A after syncing");
        }
        EXPECT_FALSE(Server().categories.at(CUID::FormatHex(categoryId)).deleted);
        EXPECT_FALSE(Server().types.at(CUID::FormatHex(typeId)).deleted);
    }
}

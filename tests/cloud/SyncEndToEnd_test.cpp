// The two-way sync against the fake service on loopback: a prepared server
// state with attachments and icons comes down, local edits go up, and a
// second desktop on the same account ends up with the same wallet.
#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "FakeCloudZip.h"
#include "SyncFixture.h"
#include "cloud/SyncDateText.h"
#include "cloud/SyncDiffCodec.h"
#include "core/Blowfish.h"
#include "core/PasswordKey.h"

using namespace synctest;

namespace {

std::string Hex(const CUID& uid)
{
    return CUID::FormatHex(uid);
}

peers::FakeSyncItem TypeItem(const CUID& uid, const std::string& name, int icon, long storedAt)
{
    std::vector<std::string> cells = {Cell(Hex(uid)), Cipher(name), Cell(std::to_string(icon)), Cell("2")};
    for (int i = 1; i <= 10; ++i)
        cells.push_back(Cipher(name + " label " + std::to_string(i)));
    cells.push_back(Cell("1500"));
    cells.push_back(Cell("0"));
    return {cells, {}, false, storedAt};
}

peers::FakeSyncItem CategoryItem(const CUID& uid, const std::string& name, long storedAt)
{
    return {{Cipher(name), Cell(Hex(uid)), Cell("1500"), Cell("0")}, {}, false, storedAt};
}

peers::FakeSyncItem RecordItem(std::uint32_t id, const std::string& title, const CUID& category, const CUID& type,
                               bool attachment, bool custom, long storedAt)
{
    std::vector<std::string> cells = {Cell(Hex(Uid(id))), Cell(std::to_string(id)), Cell(Hex(category)), Cell(Hex(type))};
    cells.push_back(Cipher(title));
    for (int i = 2; i <= 9; ++i)
        cells.push_back(Cipher(title + " value " + std::to_string(i)));
    cells.push_back(Cipher("2013-05-01 10:20:30 +0200"));
    cells.push_back(Cipher(title + " notes"));
    cells.push_back(Cell(attachment ? "1" : "0"));
    cells.push_back(Cell(custom ? "1" : "0"));
    cells.push_back(Cell("1601"));
    cells.push_back(Cell("0"));
    std::vector<std::string> fields(12);
    if (custom) {
        fields = {Cell("31"), Cell("5")};
        for (int i = 1; i <= 10; ++i)
            fields.push_back(Cipher("own " + std::to_string(i)));
    }
    return {cells, fields, false, storedAt};
}

class SyncEndToEndTest : public SyncTest
{
protected:
    // One type, one category, a record with an attachment, a custom record,
    // and a custom icon.
    void PrepareServer()
    {
        const long now = service.Now();
        service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
            s.types[Hex(Uid(900))] = TypeItem(Uid(900), "Wine", 1001, now);
            s.categories[Hex(Uid(901))] = CategoryItem(Uid(901), "Cellar", now);
            s.records[101] = RecordItem(101, "Chateau", Uid(901), Uid(900), true, false, now);
            s.records[102] = RecordItem(102, "Custom", Uid(901), CUID(), false, true, now);
            s.attachments[101] = peers::FakeSyncFile{Cipher("key-101"), Cipher("label.jpg"), Cell("1601"),
                                                     std::string("encrypted\0bytes", 15), now};
            s.icons[1001] = peers::FakeSyncIcon{"\x89PNG icon 1001", now};
        });
    }
};

}  // namespace

TEST_F(SyncEndToEndTest, TwoDesktopsOnOneAccountEndUpWithTheSameWallet)
{
    const QString startFolder = QDir::currentPath();
    PrepareServer();

    // Desktop A: the first sync brings the server's wallet down.
    Sync();
    {
        const auto lock = Wallet()->LockItems();
        const CRecord* chateau = FindRecord(101);
        ASSERT_NE(chateau, nullptr);
        EXPECT_EQ(Title(*chateau), "Chateau");
        EXPECT_EQ(Text(chateau->GetValue(9)), "May 01, 2013");
        ASSERT_NE(chateau->GetType(), nullptr);
        EXPECT_EQ(chateau->GetType()->GetNameText(), "Wine");
        ASSERT_NE(chateau->GetCategory(), nullptr);
        EXPECT_TRUE(chateau->IsSynced());
        EXPECT_EQ(Text(chateau->GetAttachmentName()), "label.jpg");
        EXPECT_EQ(Text(chateau->GetAttachmentKey()), "key-101");
        const CRecord* custom = FindRecord(102);
        ASSERT_NE(custom, nullptr);
        EXPECT_TRUE(custom->IsCustom());
        EXPECT_EQ(custom->GetIconID(true), 31);
        EXPECT_EQ(Text(custom->GetOwnLabel(9)), "own 10");
    }
    EXPECT_EQ(ReadBytes(FilesFolder() + "/65.zfa"), std::string("encrypted\0bytes", 15));
    EXPECT_EQ(ReadBytes(IconsFolder() + "/1001.png"), "\x89PNG icon 1001");
    EXPECT_EQ(syncUi->iconReloads, 1);
    EXPECT_GT(Prefs()->GetSyncTime(true), 0);
    EXPECT_EQ(Prefs()->GetPasswordChanged(), 0);
    EXPECT_FALSE(Cloud().HasUnsyncedItems());

    // Local edits on A: a changed record, a new one with a file, a deleted
    // one, a new category and a new custom icon.
    {
        const auto lock = Wallet()->LockItems();
        CRecord* custom = FindRecord(102);
        custom->SetValue(0, UserBytes("Custom, edited"));
        custom->SetTimeStamp(1700);
        custom->SetSynced(false);
        ASSERT_TRUE(Wallet()->UpdateRecord(custom));
        CRecord* chateau = FindRecord(101);
        Wallet()->GetRecordList().MarkRecordDeleted(chateau);
        chateau->SetSynced(false);
        chateau->SetTimeStamp(1700);
        ASSERT_TRUE(Wallet()->UpdateRecord(chateau));
        auto* category = new CCategoryItem();
        category->SetNameText("Travel");
        category->SetTimeStamp(1700);
        ASSERT_TRUE(Wallet()->AddCategory(category));
    }
    const QString source = QString::fromStdString(home.Base()) + "/ticket.pdf";
    ASSERT_TRUE(WriteBytes(source, "%PDF ticket"));
    CRecord* ticket = AddRecord(0x203, "Ticket", 1700);
    ASSERT_TRUE(ticket->AttachFile(source));
    ASSERT_TRUE(Wallet()->UpdateRecord(ticket));
    ASSERT_TRUE(WriteBytes(IconsFolder() + "/2002.png", "png 2002"));
    ASSERT_TRUE(WriteBytes(IconsFolder() + "/SyncIcons/2002.png", "png 2002"));
    Cloud().UploadChanges();

    EXPECT_FALSE(Cloud().HasUnsyncedItems());
    EXPECT_EQ(FindRecord(101), nullptr) << "the service confirmed the deletion";
    EXPECT_FALSE(QFile::exists(IconsFolder() + "/SyncIcons/2002.png"));
    const peers::FakeSyncAccount server = Server();
    EXPECT_TRUE(server.records.at(101).deleted);
    ASSERT_TRUE(server.attachments.count(0x203));
    EXPECT_EQ(server.attachments.at(0x203).bytes, ReadBytes(FilesFolder() + "/203.zfa"));
    EXPECT_EQ(server.icons.at(2002).bytes, "png 2002");
    const auto archives = service.RequestsTo("saveAttachment.php");
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_EQ(archives[0].Header("Content-Type"), "application/zip");
    EXPECT_NE(archives[0].query.find("&platformid=win"), std::string::npos);
    Sync();
    const std::string walletA = WalletState();

    // Desktop B, with a data folder of its own, downloads exactly that wallet.
    Use(*b);
    EXPECT_TRUE(Titles().empty());
    Sync();
    EXPECT_EQ(WalletState(), walletA);
    EXPECT_EQ(ReadBytes(IconsFolder() + "/2002.png"), "png 2002");
    EXPECT_EQ(ReadBytes(IconsFolder() + "/1001.png"), "\x89PNG icon 1001");
    EXPECT_FALSE(QFile::exists(FilesFolder() + "/65.zfa"));

    // An edit on B comes back to A.
    {
        const auto lock = Wallet()->LockItems();
        CRecord* record = FindRecord(0x203);
        ASSERT_NE(record, nullptr);
        record->SetValue(3, UserBytes("seat 12A"));
        record->SetTimeStamp(1800);
        record->SetSynced(false);
        ASSERT_TRUE(Wallet()->UpdateRecord(record));
    }
    Sync();
    const std::string walletB = WalletState();
    Use(*a);
    Sync();
    EXPECT_EQ(WalletState(), walletB);
    EXPECT_EQ(QDir::currentPath(), startFolder) << "the process's current folder never changes";

    const auto diffs = service.RequestsTo("getSyncDiff.php");
    ASSERT_FALSE(diffs.empty());
    EXPECT_EQ(diffs[0].path, "/personal/webclient/sync/getSyncDiff.php");
    EXPECT_NE(diffs[0].Header("Cookie").find("PHPSESSID="), std::string::npos);
}

TEST_F(SyncEndToEndTest, AnEditDuringAnInFlightUploadStaysUnsynced)
{
    CRecord* edited = AddRecord(1, "original");
    AddRecord(2, "untouched");
    service.Sync().SetScriptHook([&](const std::string& script) {
        if (script != "saveSyncDiff.php")
            return;
        // The user saves the record while the diff is on its way.
        const auto lock = Wallet()->LockItems();
        edited->SetValue(0, UserBytes("edited meanwhile"));
        edited->SetSynced(false);
        EXPECT_TRUE(Wallet()->UpdateRecord(edited));
    });
    Cloud().UploadChanges();
    service.Sync().SetScriptHook(nullptr);

    EXPECT_FALSE(FindRecord(1)->IsSynced()) << "the newer text was not sent";
    EXPECT_TRUE(FindRecord(2)->IsSynced());
    OpenWalletAtHome();
    EXPECT_FALSE(FindRecord(1)->IsSynced());
    EXPECT_TRUE(FindRecord(2)->IsSynced());

    Cloud().UploadChanges();
    EXPECT_TRUE(FindRecord(1)->IsSynced());
    const auto row = Server().records.at(1).cells;
    EXPECT_EQ(row[4], Cipher("edited meanwhile"));
}

// A password change that comes while the upload is making its diff waits for
// it: the diff is made under the one key its copies were stored under (the
// date read and written again in the service's layout), and the record, now
// stored under the new key, stays unsynced and goes up again.
TEST_F(SyncEndToEndTest, APasswordChangeWaitsForTheDiffBeingMade)
{
    const QString newPassword = QStringLiteral("battery staple 43");
    auto* record = new CRecord();
    record->SetUID(Uid(1));
    record->SetDUID(1);
    record->SetValue(0, UserBytes("changed in between"));
    record->SetValue(CRecord::kDateModifiedValue, UserBytes("May 01, 2013"));
    record->SetTimeStamp(1000);
    ASSERT_TRUE(Wallet()->AddRecord(record));
    // Only the record goes up, so the first text the upload decrypts is one
    // of its diff.
    ASSERT_EQ(Wallet()->GetTypesList().GetCount() + Wallet()->GetCategoryList().GetCount(), 0);
    const auto wireDate = cloud::ToWireDateText("May 01, 2013");
    ASSERT_TRUE(wireDate);
    const std::string oldTitle = Cipher("changed in between");
    const std::string oldDate = Cipher(*wireDate);

    // The user changes the master password just as the upload decrypts its
    // first text, and the upload gives the change a moment to finish.
    struct Race
    {
        std::atomic<bool> armed{false};
        std::thread changer;
        std::promise<bool> changed;
        bool doneBeforeTheDiff = false;
    };
    const auto race = std::make_shared<Race>();
    const std::weak_ptr<CDatabaseObj> wallet = Wallet();
    SetDatabasePasswordSource([race, wallet, newPassword] {
        const auto current = wallet.lock();
        if (current && race->armed.exchange(false)) {
            std::future<bool> done = race->changed.get_future();
            race->changer = std::thread([race, current, newPassword] {
                race->changed.set_value(current->ChangePassword(newPassword));
            });
            race->doneBeforeTheDiff = done.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        }
        return current ? current->GetPassword() : QString();
    });
    race->armed = true;
    Cloud().UploadChanges();
    ASSERT_TRUE(race->changer.joinable()) << "the upload decrypted nothing";
    race->changer.join();
    EXPECT_FALSE(race->doneBeforeTheDiff) << "the key changed while the diff was being made";
    EXPECT_TRUE(Wallet()->CheckPassword(newPassword));

    auto row = Server().records.at(1).cells;
    EXPECT_EQ(row[4], oldTitle);
    EXPECT_EQ(row[13], oldDate) << "the date read and written under one key";
    EXPECT_FALSE(FindRecord(1)->IsSynced()) << "its texts are stored under the new key now";

    Cloud().UploadChanges();
    EXPECT_TRUE(FindRecord(1)->IsSynced());
    row = Server().records.at(1).cells;
    EXPECT_EQ(row[4], Cipher("changed in between"));
    EXPECT_NE(row[4], oldTitle);
    EXPECT_EQ(row[13], Cipher(*wireDate));
}

TEST_F(SyncEndToEndTest, AFailedAttachmentUploadIsSentAgainWithItsRecord)
{
    const QString source = QString::fromStdString(home.Base()) + "/scan.png";
    ASSERT_TRUE(WriteBytes(source, "scan"));
    CRecord* record = AddRecord(0x42, "Passport");
    ASSERT_TRUE(record->AttachFile(source));
    ASSERT_TRUE(Wallet()->UpdateRecord(record));
    AddRecord(0x43, "no file");

    service.QueueReply("saveAttachment.php", peers::FakeReply{403, "<h1>Access Denied</h1>", {}});
    Cloud().UploadChanges();
    EXPECT_FALSE(FindRecord(0x42)->IsSynced()) << "its file did not arrive";
    EXPECT_TRUE(FindRecord(0x43)->IsSynced());
    EXPECT_FALSE(Server().attachments.count(0x42));

    Cloud().UploadChanges();
    EXPECT_TRUE(FindRecord(0x42)->IsSynced());
    ASSERT_TRUE(Server().attachments.count(0x42));
    EXPECT_EQ(Server().attachments.at(0x42).bytes, ReadBytes(FilesFolder() + "/42.zfa"));
    EXPECT_EQ(service.RequestsTo("saveAttachment.php").size(), 2u);
}

TEST_F(SyncEndToEndTest, OnlyAnAcceptedDiffConfirmsItemsAndSendsFiles)
{
    const QString source = QString::fromStdString(home.Base()) + "/a.txt";
    ASSERT_TRUE(WriteBytes(source, "a"));
    CRecord* record = AddRecord(0x51, "with file");
    ASSERT_TRUE(record->AttachFile(source));
    ASSERT_TRUE(Wallet()->UpdateRecord(record));

    // The reply as the service was first described: the arrays alone. The
    // session layer finds no status key in it, so nothing counts as taken.
    service.Sync().SetSaveReplyStatus(false);
    Cloud().UploadChanges();
    EXPECT_FALSE(FindRecord(0x51)->IsSynced());
    EXPECT_TRUE(service.RequestsTo("saveAttachment.php").empty());
    EXPECT_TRUE(service.RequestsTo("saveCustomIcon.php").empty());

    // A refused request: no entries applied either.
    service.Sync().SetSaveReplyStatus(true);
    service.QueueReply("saveSyncDiff.php", peers::FakeReply{200, "<h1>Access Denied</h1>", {}});
    Cloud().UploadChanges();
    EXPECT_FALSE(FindRecord(0x51)->IsSynced());

    // With the status key beside the arrays the answers are applied.
    Cloud().UploadChanges();
    EXPECT_TRUE(FindRecord(0x51)->IsSynced());
    EXPECT_EQ(service.RequestsTo("saveAttachment.php").size(), 1u);
}

TEST_F(SyncEndToEndTest, TheSyncTimeMovesOnlyAfterAWholeDiffWasMerged)
{
    Prefs()->SetSyncTime(500, true);
    const long now = service.Now();
    const peers::FakeSyncItem wine = TypeItem(Uid(900), "Wine", 1, now);
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
        s.types[Hex(Uid(900))] = wine;
        s.records[7] = RecordItem(7, "r", CUID(), Uid(900), false, false, now);
    });

    // No service at all, then an error page: nothing comes, nothing moves.
    const CCloudSettings reachable = GetCloudSettings();
    CCloudSettings closed = reachable;
    closed.baseAddress = "https://127.0.0.1:1/personal/webclient/";
    SetCloudSettings(closed);
    Cloud().DownloadChanges();
    SetCloudSettings(reachable);
    service.QueueReply("getSyncDiff.php", peers::FakeReply{500, "<html>Internal error</html>", {}});
    Cloud().DownloadChanges();
    EXPECT_EQ(Prefs()->GetSyncTime(true), 500);
    EXPECT_TRUE(service.RequestsTo("getAttachment.php").empty()) << "no diff, no archives";

    // A diff cut short: what was read is merged, the time stays.
    std::string typeRow = "[";
    for (std::size_t i = 0; i < wine.cells.size(); ++i)
        typeRow += (i ? ",\"" : "\"") + wine.cells[i] + "\"";
    typeRow += "]";
    service.QueueReply("getSyncDiff.php",
                       peers::FakeReply{200,
                                        "{\"timeStamp\":\"900\",\"types\":{\"def\":[],\"data\":[" + typeRow +
                                            "]},\"categories\":{\"def\":[],\"data\":[]},"
                                            "\"records\":{\"def\":[],\"data\":[]}}",
                                        {}});
    Cloud().DownloadChanges();
    EXPECT_NE(Wallet()->GetTypesList().FindByUID(Uid(900)), nullptr);
    EXPECT_EQ(Prefs()->GetSyncTime(true), 500);

    const long before = service.Now();
    Cloud().DownloadChanges();
    EXPECT_GE(Prefs()->GetSyncTime(true), before);
    EXPECT_LE(Prefs()->GetSyncTime(true), service.Now());
    EXPECT_NE(FindRecord(7), nullptr);
    EXPECT_EQ(GetAppState()->m_nSyncTimeStamp.load(), Prefs()->GetSyncTime(true));
}

// After a password change here (its upload owed) the service holds this desktop's
// items under the old key: a download first sends them, brings nothing but
// deletions down while they are not all there, and the flag goes with the
// upload that took them all, which carries it.
TEST_F(SyncEndToEndTest, AChangedPasswordSendsEverythingBeforeAnythingComesDown)
{
    AddRecord(1, "mine");
    AddRecord(2, "mine too");
    Prefs()->SetSyncTime(500, true);
    ASSERT_TRUE(Prefs()->SetRekeyedUploadOwed(true));
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
        s.records[1] = RecordItem(1, "the service's old copy", CUID(), CUID(), false, false, service.Now() + 1);
    });
    Tick();

    service.QueueReply("saveSyncDiff.php", peers::FakeReply{500, "<html>Internal error</html>", {}});
    Cloud().DownloadChanges();
    EXPECT_TRUE(Prefs()->GetRekeyedUploadOwed());
    EXPECT_EQ(service.RequestsTo("getSyncDiff.php").size(), 1u) << "only the deletions come before the upload";
    EXPECT_EQ(Prefs()->GetSyncTime(true), 500);
    EXPECT_EQ(Title(*FindRecord(1)), "mine");

    service.ClearRequests();
    Cloud().DownloadChanges();
    EXPECT_FALSE(Prefs()->GetRekeyedUploadOwed());
    std::vector<std::string> scripts;
    for (const auto& request : service.Requests())
        if (request.script == "saveSyncDiff.php" || request.script == "getSyncDiff.php")
            scripts.push_back(request.script);
    EXPECT_EQ(scripts, (std::vector<std::string>{"getSyncDiff.php", "saveSyncDiff.php", "getSyncDiff.php"}));
    EXPECT_NE(OnlyRequest("saveSyncDiff.php").query.find("passwordChanged=1"), std::string::npos);
    EXPECT_NE(service.RequestsTo("getSyncDiff.php").back().query.find("passwordChanged=0"), std::string::npos);
    EXPECT_EQ(Title(*FindRecord(1)), "mine");
    EXPECT_EQ(Server().records.at(1).cells[4], Cipher("mine"));
}

// A record deleted on one desktop while another was away, whose user then
// changes the master password: the change sends everything up before
// anything comes down, yet the deletion stays, there and everywhere.
TEST_F(SyncEndToEndTest, ADeletionStaysWhenADesktopBehindChangesThePassword)
{
    AddRecord(1, "kept");
    AddRecord(2, "deleted on A");
    Sync();
    Use(*b);
    Sync();
    ASSERT_EQ(Titles().size(), 2u);

    Use(*a);
    {
        const auto lock = Wallet()->LockItems();
        CRecord* record = FindRecord(2);
        Wallet()->GetRecordList().MarkRecordDeleted(record);
        record->SetSynced(false);
        record->SetTimeStamp(1700);
        ASSERT_TRUE(Wallet()->UpdateRecord(record));
    }
    Sync();
    ASSERT_TRUE(Server().records.at(2).deleted);

    const QString changed = QStringLiteral("changed on B");
    Use(*b);
    ChangePasswordHere(changed);
    Sync();
    EXPECT_EQ(FindRecord(2), nullptr);
    EXPECT_TRUE(Server().records.at(2).deleted) << "B's change did not bring the record back";
    EXPECT_EQ(Titles(), std::vector<std::string>{"kept"});

    Use(*a);
    TakeOverPassword(changed);
    Sync();
    EXPECT_EQ(Titles(), std::vector<std::string>{"kept"});
    EXPECT_TRUE(Server().records.at(2).deleted);
}

// A record sent again under this wallet's key whose file's key and name are
// still under another master password on the service: the record comes, the
// file stays owed until its key comes under this one.
TEST_F(SyncEndToEndTest, AnAttachmentKeyUnderAnotherPasswordStaysOwed)
{
    const CBlowfish otherKey(std::string_view("the old password"));
    auto foreign = [&](const std::string& text) {
        const auto encrypted = otherKey.EncryptString(text);
        return Cell(std::string(encrypted.begin(), encrypted.end()));
    };
    const std::string bytes("encrypted\0bytes", 15);
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
        s.records[101] = RecordItem(101, "Chateau", CUID(), CUID(), true, false, service.Now());
        s.attachments[101] = peers::FakeSyncFile{foreign("key-101"), foreign("label.jpg"), Cell("1601"), bytes,
                                                 service.Now()};
    });
    Sync();
    {
        const auto lock = Wallet()->LockItems();
        ASSERT_NE(FindRecord(101), nullptr);
        EXPECT_EQ(Title(*FindRecord(101)), "Chateau");
        EXPECT_TRUE(FindRecord(101)->GetAttachmentKey().IsEmpty());
        EXPECT_TRUE(FindRecord(101)->GetAttachmentName().IsEmpty());
    }

    // The file goes up again under the new key.
    Tick();
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
        s.attachments[101] = peers::FakeSyncFile{Cipher("key-101"), Cipher("label.jpg"), Cell("1601"), bytes,
                                                 service.Now()};
    });
    Sync();
    const auto lock = Wallet()->LockItems();
    EXPECT_EQ(Text(FindRecord(101)->GetAttachmentKey()), "key-101");
    EXPECT_EQ(Text(FindRecord(101)->GetAttachmentName()), "label.jpg");
    EXPECT_EQ(ReadBytes(FilesFolder() + "/65.zfa"), bytes);
}

TEST_F(SyncEndToEndTest, ADownloadWaitsForARunningUpload)
{
    AddRecord(1, "one");
    std::thread download;
    std::size_t diffsDuringUpload = 99;
    service.Sync().SetScriptHook([&](const std::string& script) {
        if (script != "saveSyncDiff.php" || download.joinable())
            return;
        download = std::thread([this] { Cloud().DownloadChanges(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        diffsDuringUpload = service.RequestsTo("getSyncDiff.php").size();
    });
    Cloud().UploadChanges();
    ASSERT_TRUE(download.joinable());
    download.join();
    service.Sync().SetScriptHook(nullptr);
    EXPECT_EQ(diffsDuringUpload, 0u);
    EXPECT_EQ(service.RequestsTo("getSyncDiff.php").size(), 1u);
}

TEST_F(SyncEndToEndTest, AKeptLocalRecordLeavesTheCloudButNotTheWallet)
{
    CRecord* record = AddRecord(0x61, "only here");
    record->SetLocal(true);
    ASSERT_TRUE(Wallet()->UpdateRecord(record));
    // The "Unfiled" entry counts as unsynced but never goes up.
    auto* unfiled = new CCategoryItem();
    unfiled->SetNameText("Unfiled");
    ASSERT_TRUE(Wallet()->AddCategory(unfiled));

    Cloud().UploadChanges();
    EXPECT_TRUE(Server().records.at(0x61).deleted) << "sent as deleted";
    EXPECT_TRUE(Server().categories.empty());
    ASSERT_NE(FindRecord(0x61), nullptr) << "the answer 6 does not remove a kept record";
    EXPECT_TRUE(FindRecord(0x61)->IsSynced());
    EXPECT_FALSE(FindRecord(0x61)->IsDeleted());

    service.ClearRequests();
    Cloud().UploadChanges();
    EXPECT_TRUE(Cloud().HasUnsyncedItems()) << "the Unfiled entry";
    EXPECT_TRUE(service.RequestsTo("saveSyncDiff.php").empty()) << "nothing left to send";
}

// A record kept local here whose removal the service took, and which a
// restore brought back on the service since: a password change here (made
// here or taken over) sends every item again under the new key, but not the
// removal, which carries nothing under a key; sent, its stamp (newer than
// the restored copy's) would take the record away from every computer again.
TEST_F(SyncEndToEndTest, APasswordChangeNeverSendsAgainARemovalTheServiceTook)
{
    for (const bool takenOver : {false, true}) {
        SCOPED_TRACE(takenOver ? "taken over" : "made here");
        const std::int32_t id = takenOver ? 0x82 : 0x81;
        Use(*a);
        AddRecord(id, "restored", 1800);
        Sync();
        const peers::FakeSyncItem restored = Server().records.at(static_cast<std::uint32_t>(id));
        {
            const auto lock = Wallet()->LockItems();
            CRecord* record = FindRecord(id);
            record->SetLocal(true);
            record->SetSynced(false);
            record->SetTimeStamp(1900);
            ASSERT_TRUE(Wallet()->UpdateRecord(record));
        }
        Sync();
        ASSERT_TRUE(Server().records.at(static_cast<std::uint32_t>(id)).deleted);
        ASSERT_TRUE(FindRecord(id)->IsSynced());
        // The restore: the service holds the record's earlier copy again.
        service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
            s.records[static_cast<std::uint32_t>(id)] = restored;
            s.records[static_cast<std::uint32_t>(id)].storedAt = service.Now();
        });
        Tick();
        const QString password = QStringLiteral("password of case %1").arg(id);
        if (takenOver)
            TakeOverPassword(password);
        else
            ChangePasswordHere(password);
        Sync();
        EXPECT_FALSE(Server().records.at(static_cast<std::uint32_t>(id)).deleted) << "the restored copy went again";
        ASSERT_NE(FindRecord(id), nullptr);
        EXPECT_TRUE(FindRecord(id)->IsLocal());
    }
}

// The same for a category and a type deleted here, whose deletions came
// down again and stay as rows the service took, and which a restore brought
// back on the service since: a password change here sent the deletions
// again under the new key, which undid the restore on every computer.
TEST_F(SyncEndToEndTest, APasswordChangeNeverSendsAgainADeletedCategoryOrTypeTheServiceTook)
{
    for (const bool takenOver : {false, true}) {
        SCOPED_TRACE(takenOver ? "taken over" : "made here");
        const CUID categoryUid = Uid(takenOver ? 0x9302u : 0x9301u);
        const CUID typeUid = Uid(takenOver ? 0x9402u : 0x9401u);
        const std::string categoryKey = CUID::FormatHex(categoryUid);
        const std::string typeKey = CUID::FormatHex(typeUid);
        Use(*a);
        auto* category = new CCategoryItem();
        category->SetUID(categoryUid);
        category->SetNameText("Travel");
        category->SetTimeStamp(1500);
        ASSERT_TRUE(Wallet()->AddCategory(category));
        auto* type = new CTypeItem();
        type->SetUID(typeUid);
        type->SetDefaultLabels();
        type->SetNameText("Lockers");
        type->SetTimeStamp(1500);
        ASSERT_TRUE(Wallet()->AddType(type));
        Sync();
        const peers::FakeSyncAccount restored = Server();
        ASSERT_TRUE(restored.categories.count(categoryKey) && restored.types.count(typeKey));
        {
            const auto lock = Wallet()->LockItems();
            for (CBaseItem* item : {static_cast<CBaseItem*>(category), static_cast<CBaseItem*>(type)}) {
                item->SetDeleted(true);
                item->SetSynced(true);
                item->SetTimeStamp(1900);
            }
            ASSERT_TRUE(Wallet()->UpdateCategory(category));
            ASSERT_TRUE(Wallet()->UpdateType(type));
        }
        // The restore: the service holds the earlier copies.
        service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
            s.categories[categoryKey] = restored.categories.at(categoryKey);
            s.categories[categoryKey].storedAt = service.Now();
            s.types[typeKey] = restored.types.at(typeKey);
            s.types[typeKey].storedAt = service.Now();
        });
        Tick();
        const QString password = QStringLiteral("password of case %1").arg(takenOver ? 2 : 1);
        if (takenOver)
            TakeOverPassword(password);
        else
            ChangePasswordHere(password);
        Sync();
        EXPECT_FALSE(Server().categories.at(categoryKey).deleted) << "the restored category went again";
        EXPECT_FALSE(Server().types.at(typeKey).deleted) << "the restored type went again";
    }
}

// A category deleted on a computer after it deleted, or kept to itself, a
// record filed there: the unlink changes the record here only, and its
// removal goes up with the time the user removed it. Stamped with the
// category's deletion, the removal outranked an edit made elsewhere after it
// (the record went again everywhere) and the copy a restore brought back.
TEST_F(SyncEndToEndTest, ACategoryDeletionNeverRestampsARecordRemovedHere)
{
    for (const bool keptLocal : {false, true}) {
        SCOPED_TRACE(keptLocal ? "kept local" : "deleted");
        const std::int32_t id = keptLocal ? 0x92 : 0x91;
        Use(*a);
        auto* category = new CCategoryItem();
        category->SetUID(Uid(0x9100u + static_cast<std::uint32_t>(id)));
        category->SetNameText("Travel");
        category->SetTimeStamp(1500);
        ASSERT_TRUE(Wallet()->AddCategory(category));
        CRecord* record = AddRecord(id, "filed", 1500);
        record->SetCategoryUID(category->GetUID());
        ASSERT_TRUE(Wallet()->UpdateRecord(record));
        Sync();
        const peers::FakeSyncItem served = Server().records.at(static_cast<std::uint32_t>(id));
        {
            const auto lock = Wallet()->LockItems();
            keptLocal ? record->SetLocal(true) : record->SetDeleted(true);
            record->SetSynced(false);
            record->SetTimeStamp(1900);
            ASSERT_TRUE(Wallet()->UpdateRecord(record));
        }
        std::string title = "filed";
        if (keptLocal) {
            Sync();
            ASSERT_TRUE(Server().records.at(static_cast<std::uint32_t>(id)).deleted);
            // A restore: the service holds the record's earlier copy again.
            service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
                s.records[static_cast<std::uint32_t>(id)] = served;
                s.records[static_cast<std::uint32_t>(id)].storedAt = service.Now();
            });
        } else {
            // Another computer edits the record after it was deleted here.
            Use(*b);
            Sync();
            const auto lock = Wallet()->LockItems();
            CRecord* there = FindRecord(id);
            ASSERT_NE(there, nullptr);
            title = "edited after the deletion";
            there->SetValue(0, UserBytes(title));
            there->SetTimeStamp(2000);
            there->SetSynced(false);
            ASSERT_TRUE(Wallet()->UpdateRecord(there));
        }
        Sync();
        Use(*a);
        {
            const auto lock = Wallet()->LockItems();
            category = static_cast<CCategoryItem*>(
                Wallet()->GetCategoryList().FindByUID(Uid(0x9100u + static_cast<std::uint32_t>(id))));
            ASSERT_NE(category, nullptr);
            category->SetDeleted(true);
            category->SetSynced(false);
            category->SetTimeStamp(2100);
            ASSERT_TRUE(Wallet()->UpdateCategory(category));
            ASSERT_TRUE(Wallet()->UnlinkRecordsFrom(category));
        }
        Sync();
        const peers::FakeSyncItem after = Server().records.at(static_cast<std::uint32_t>(id));
        EXPECT_FALSE(after.deleted) << "the record went again";
        for (Desktop* desktop : {a.get(), b.get()}) {
            Use(*desktop);
            Sync();
            const auto lock = Wallet()->LockItems();
            const CRecord* here = FindRecord(id);
            ASSERT_NE(here, nullptr) << (desktop == a.get() ? "A" : "B");
            EXPECT_FALSE(here->IsDeleted());
            EXPECT_EQ(here->IsLocal(), keptLocal && desktop == a.get());
            EXPECT_EQ(Text(here->GetValue(0)), title);
        }
    }
}

namespace {

// The definition row of a file the service holds, without its entry.
peers::FakeReply ArchiveWithoutEntry(const peers::FakeSyncAccount& server, std::int32_t recordId)
{
    const auto id = static_cast<std::uint32_t>(recordId);
    const peers::FakeSyncFile& file = server.attachments.at(id);
    const std::string definition = "{\"def\":[],\"data\":[[\"" + Cell(std::to_string(id)) + "\",\"" + file.keyCell +
                                   "\",\"" + file.nameCell + "\",\"" + file.timeCell + "\"]]}";
    return peers::FakeReply{200, peers::MakeZip({{"definition.json", definition}}), {}};
}

class SyncFailuresTest : public SyncEndToEndTest
{
protected:
    // Each case of a test works on a record of its own.
    void NextCase(const char* what)
    {
        Use(*a);
        ++m_record;
        m_file = std::string("file\0bytes of ", 14) + what;
    }

    std::int32_t m_record = 0x70;
    std::string m_file;

    // A record with a file made on desktop A and sent up.
    void MakeRecordWithFileOnA()
    {
        const QString source = QString::fromStdString(home.Base()) + "/passport.pdf";
        ASSERT_TRUE(WriteBytes(source, m_file));
        ASSERT_NE(m_file, "");
        CRecord* record = AddRecord(m_record, "Passport", 1700);
        ASSERT_NE(record, nullptr);
        ASSERT_TRUE(record->AttachFile(source));
        ASSERT_TRUE(Wallet()->UpdateRecord(record));
        // What every desktop must end up with: the stored (encrypted) file.
        m_file = ReadBytes(FilesFolder() + u'/' + record->GetAttachmentFileName());
    }

    void EditTitle(const std::string& title, std::int32_t stamp)
    {
        const auto lock = Wallet()->LockItems();
        CRecord* record = FindRecord(m_record);
        ASSERT_NE(record, nullptr);
        record->SetValue(0, UserBytes(title));
        record->SetTimeStamp(stamp);
        record->SetSynced(false);
        ASSERT_TRUE(Wallet()->UpdateRecord(record));
    }

    std::string FileHere()
    {
        const auto lock = Wallet()->LockItems();
        const CRecord* record = FindRecord(m_record);
        return record ? ReadBytes(FilesFolder() + u'/' + record->GetAttachmentFileName()) : "<no record>";
    }
};

}  // namespace

// A download whose archive does not bring the file, on desktop B, twice, with
// an edit on B in between: the file stays on the service and on A, and comes
// to B once the service behaves. Each way the archive can fail is one case.
TEST_F(SyncFailuresTest, AFileThatFailsToComeDownIsLostNowhere)
{
    struct Case
    {
        const char* what;
        std::function<void()> fail;
    };
    const Case cases[] = {
        {"HTTP 500", [&] { service.FailOnce("getAttachment.php", peers::FakeFailure::Http500); }},
        {"a failure status", [&] { service.FailOnce("getAttachment.php", peers::FakeFailure::FailureStatus); }},
        {"a truncated archive", [&] { service.FailOnce("getAttachment.php", peers::FakeFailure::TruncatedBody); }},
        {"a broken archive", [&] { service.FailOnce("getAttachment.php", peers::FakeFailure::BrokenArchive); }},
        {"a missing archive entry",
         [&] { service.QueueReply("getAttachment.php", ArchiveWithoutEntry(Server(), m_record)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NextCase(c.what);
        MakeRecordWithFileOnA();
        Sync();
        ASSERT_EQ(Server().attachments.at(m_record).bytes, m_file);

        Use(*b);
        c.fail();
        Sync();
        ASSERT_NE(FindRecord(m_record), nullptr);
        EditTitle("Passport, renewed", 1800);
        c.fail();
        Sync();
        EXPECT_TRUE(Server().attachments.count(m_record)) << "the edit from B kept the file on the service";

        Use(*a);
        Sync();
        EXPECT_EQ(Title(*FindRecord(m_record)), "Passport, renewed");
        EXPECT_EQ(FileHere(), m_file) << "A keeps its file";

        Use(*b);
        Sync();
        EXPECT_EQ(FileHere(), m_file) << "B got the file once the service behaved";
        const std::string walletB = WalletState();
        Use(*a);
        Sync();
        EXPECT_EQ(WalletState(), walletB);
    }
}

// An archive the service refuses on upload: the record goes up again with
// its file, and desktop B, which got the record before its file, gets the
// file after.
TEST_F(SyncFailuresTest, AFileTheServiceRefusedReachesEveryDesktop)
{
    for (peers::FakeFailure failure : {peers::FakeFailure::Http500, peers::FakeFailure::FailureStatus}) {
        const char* what = failure == peers::FakeFailure::Http500 ? "HTTP 500" : "a failure status";
        SCOPED_TRACE(what);
        NextCase(what);
        MakeRecordWithFileOnA();
        service.FailOnce("saveAttachment.php", failure);
        Sync();
        EXPECT_FALSE(FindRecord(m_record)->IsSynced());
        EXPECT_FALSE(Server().attachments.count(m_record));

        Use(*b);
        Sync();
        ASSERT_NE(FindRecord(m_record), nullptr);

        Use(*a);
        Sync();
        EXPECT_TRUE(FindRecord(m_record)->IsSynced());
        ASSERT_TRUE(Server().attachments.count(m_record));
        EXPECT_EQ(Server().attachments.at(m_record).bytes, m_file);

        Use(*b);
        Sync();
        EXPECT_EQ(FileHere(), m_file);
        const std::string walletB = WalletState();
        Use(*a);
        Sync();
        EXPECT_EQ(FileHere(), m_file);
        EXPECT_EQ(WalletState(), walletB);
    }
}

// A file replaced on desktop A whose upload fails while the service keeps the
// older file: B takes the record with the older file, and when A sends the
// newer one with the same record again, B takes it, though the record comes
// with the stamp and texts B holds.
TEST_F(SyncFailuresTest, ANewerFileTheServiceTookLateReachesEveryDesktop)
{
    for (peers::FakeFailure failure : {peers::FakeFailure::Http500, peers::FakeFailure::FailureStatus}) {
        const char* what = failure == peers::FakeFailure::Http500 ? "HTTP 500" : "a failure status";
        SCOPED_TRACE(what);
        NextCase(what);
        MakeRecordWithFileOnA();
        Sync();
        const std::string older = m_file;
        Use(*b);
        Sync();
        ASSERT_EQ(FileHere(), older);

        Use(*a);
        const QString source = QString::fromStdString(home.Base()) + "/passport-renewed.pdf";
        ASSERT_TRUE(WriteBytes(source, std::string("renewed passport of ") + what));
        {
            const auto lock = Wallet()->LockItems();
            CRecord* record = FindRecord(m_record);
            ASSERT_TRUE(record->AttachFile(source));
            record->SetTimeStamp(1800);
            record->SetSynced(false);
            ASSERT_TRUE(Wallet()->UpdateRecord(record));
        }
        const std::string newer = FileHere();
        ASSERT_NE(newer, older);
        service.FailOnce("saveAttachment.php", failure);
        Sync();
        ASSERT_EQ(Server().attachments.at(m_record).bytes, older);

        Use(*b);
        Sync();
        ASSERT_EQ(FileHere(), older) << "the service had nothing newer yet";

        Use(*a);
        Sync();
        ASSERT_EQ(Server().attachments.at(m_record).bytes, newer);

        Use(*b);
        Sync();
        EXPECT_EQ(FileHere(), newer);
        EXPECT_TRUE(FindRecord(m_record)->IsSynced());
        const std::string walletB = WalletState();
        Use(*a);
        Sync();
        EXPECT_EQ(FileHere(), newer);
        EXPECT_EQ(WalletState(), walletB);
        service.ClearRequests();
        Use(*b);
        Sync();
        EXPECT_EQ(WalletState(), walletB);
        EXPECT_TRUE(service.RequestsTo("saveSyncDiff.php").empty()) << "quiet afterwards";
    }
}

// A file stored in the second B's previous reply named, whose first fetch
// fails, on a service that answers what was stored after the time asked
// from: it is owed from the time the diff that brought its record asked
// from, and so it comes with the next download.
TEST_F(SyncFailuresTest, AFileOwedFromTheSecondOfTheLastReplyComes)
{
    NextCase("same second");
    Use(*b);
    Tick();
    Cloud().DownloadChanges();
    const int bLast = Prefs()->GetSyncTime(true);
    ASSERT_EQ(bLast, service.Now());

    Use(*a);
    MakeRecordWithFileOnA();
    Cloud().UploadChanges();  // stored in the second of B's last reply
    ASSERT_EQ(Server().records.at(static_cast<std::uint32_t>(m_record)).storedAt, bLast);

    Use(*b);
    service.FailOnce("getAttachment.php", peers::FakeFailure::Http500);
    Tick();
    Cloud().DownloadChanges();
    ASSERT_NE(FindRecord(m_record), nullptr);
    ASSERT_EQ(FileHere(), "<missing>");
    service.ClearRequests();
    Tick();
    Cloud().DownloadChanges();
    const auto archives = service.RequestsTo("getAttachment.php");
    ASSERT_EQ(archives.size(), 1u);
    EXPECT_NE(archives[0].target.find("lastUpdatedTimestamp=" + std::to_string(bLast - 1)), std::string::npos)
        << archives[0].target;
    EXPECT_EQ(FileHere(), m_file);
}

// A file replaced on desktop A does not come to B at first; B's user then
// changes the master password. B's change sends its records up first, but
// never B's older file as the newer one, and once A takes the change over
// both desktops hold the newer file.
TEST_F(SyncFailuresTest, AFileOwedWhenThePasswordChangesHereStaysTheNewerOne)
{
    NextCase("older");
    MakeRecordWithFileOnA();
    Sync();
    const std::string older = m_file;
    Use(*b);
    Sync();
    ASSERT_EQ(FileHere(), older);

    Use(*a);
    const QString source = QString::fromStdString(home.Base()) + "/passport-renewed.pdf";
    ASSERT_TRUE(WriteBytes(source, "file bytes of the renewed passport"));
    {
        const auto lock = Wallet()->LockItems();
        CRecord* record = FindRecord(m_record);
        ASSERT_TRUE(record->AttachFile(source));
        record->SetTimeStamp(1800);
        record->SetSynced(false);
        ASSERT_TRUE(Wallet()->UpdateRecord(record));
    }
    const std::string newer = FileHere();
    ASSERT_NE(newer, older);
    Sync();
    ASSERT_EQ(Server().attachments.at(m_record).bytes, newer);

    const QString changed = QStringLiteral("changed on B");
    Use(*b);
    service.FailOnce("getAttachment.php", peers::FakeFailure::Http500);
    Sync();
    ASSERT_EQ(FileHere(), older) << "B owes the newer file";
    ChangePasswordHere(changed);
    Sync();
    EXPECT_EQ(Server().attachments.at(m_record).bytes, newer) << "B's change sent its older file";

    Use(*a);
    TakeOverPassword(changed);
    Sync();
    EXPECT_EQ(FileHere(), newer);
    Use(*b);
    Sync();
    EXPECT_EQ(FileHere(), newer);
    const std::string walletB = WalletState();
    Use(*a);
    Sync();
    EXPECT_EQ(WalletState(), walletB);
}

// A record whose file did not come to desktop B, whose user then changes the
// master password: B's change sends the record up without a file, the
// service keeps A's file with its key under the old password, and A, which
// takes the change over, gets B's copy of the record with that file. The
// file reaches B all the same, it is not fetched again at every sync
// meanwhile, and B's user is told once.
TEST_F(SyncFailuresTest, AFileUnderAPasswordGoneEverywhereArrivesOnce)
{
    NextCase("gone password");
    m_file.assign(1 << 20, '\0');
    std::uint32_t state = 11;
    for (char& c : m_file) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    MakeRecordWithFileOnA();
    Sync();

    const QString changed = QStringLiteral("changed on B");
    Use(*b);
    service.FailOnce("getAttachment.php", peers::FakeFailure::Http500);
    Sync();
    ASSERT_EQ(FileHere(), "<missing>");
    ChangePasswordHere(changed);
    const auto archiveBytes = [&] {
        std::size_t bytes = 0;
        for (const auto& request : service.RequestsTo("getAttachment.php"))
            bytes += request.replyBody.size();
        return bytes;
    };
    std::vector<std::size_t> fetched;
    for (int i = 0; i < 4; ++i) {
        service.ClearRequests();
        Sync();
        fetched.push_back(archiveBytes());
    }
    EXPECT_TRUE(FileHere() == "<missing>") << "its key is under the old password";
    // The record went up in the second its next download asks from, and
    // brings its file once more; no later sync fetches it.
    EXPECT_LT(fetched[2] + fetched[3], 4096u) << "fetched again at every sync";
    std::vector<int> ids = syncUi->MessageIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 456), 1);

    Use(*a);
    TakeOverPassword(changed);
    Sync();
    EXPECT_TRUE(FileHere() == m_file);
    Use(*b);
    Sync();
    EXPECT_TRUE(FileHere() == m_file) << "the file arrived";
    const std::string walletB = WalletState();
    Use(*a);
    Sync();
    EXPECT_TRUE(WalletState() == walletB) << "the same wallet on both (a megabyte, not printed)";
    for (Desktop* desktop : {b.get(), a.get()}) {
        Use(*desktop);
        service.ClearRequests();
        Sync();
        EXPECT_LT(archiveBytes(), 4096u) << "nothing fetched once quiet";
    }
    ids = syncUi->MessageIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 456), 1) << "told once";
}

// A record whose file did not reach the service from desktop A, where it was
// made, comes to B without its file (owed there). B's user changes the
// master password, so B sends the record up again, and it comes back to A
// two seconds above A's copy, with A's texts. A, which took the change over,
// holds the only copy of the file: it sends it, and every desktop ends with
// it, where before A took the service's copy and owed its own file, which
// then never went up.
TEST_F(SyncFailuresTest, AFileOnlyItsMakerHoldsGoesUpAfterAnotherSentItsRecordAgain)
{
    for (peers::FakeFailure failure : {peers::FakeFailure::Http500, peers::FakeFailure::FailureStatus}) {
        const std::string what = failure == peers::FakeFailure::Http500 ? "HTTP 500" : "a failure status";
        SCOPED_TRACE(what);
        NextCase(what.c_str());
        MakeRecordWithFileOnA();
        service.FailOnce("saveAttachment.php", failure);
        Sync();
        ASSERT_EQ(Server().attachments.count(static_cast<std::uint32_t>(m_record)), 0u);

        Use(*b);
        Sync();
        ASSERT_EQ(FileHere(), "<missing>");
        const QString changed = QString::fromStdString("changed on B after " + what);
        ChangePasswordHere(changed);
        Sync();

        Use(*a);
        TakeOverPassword(changed);
        Sync();
        const peers::FakeSyncAccount server = Server();
        const auto served = server.attachments.find(static_cast<std::uint32_t>(m_record));
        ASSERT_TRUE(served != server.attachments.end()) << "A never sent the file only it holds";
        EXPECT_TRUE(served->second.bytes == m_file);
        EXPECT_TRUE(FileHere() == m_file);

        Use(*b);
        Sync();
        EXPECT_TRUE(FileHere() == m_file) << "the file reached B";
        Use(*a);
        Sync();
        Use(*b);
        Sync();
        const std::string walletB = WalletState();
        Use(*a);
        service.ClearRequests();
        Sync();
        EXPECT_EQ(WalletState(), walletB);
        EXPECT_TRUE(service.RequestsTo("saveSyncDiff.php").empty()) << "quiet afterwards";
    }
}

// The reply of "saveSyncDiff.php" as the service was first described (the
// arrays alone) really comes without a status key in these tests, and the
// fake's default reply carries one.
TEST_F(SyncEndToEndTest, TheFakeServiceSendsBothSaveRepliesAsAsked)
{
    AddRecord(0x81, "one");
    service.Sync().SetSaveReplyStatus(false);
    Cloud().UploadChanges();
    service.Sync().SetSaveReplyStatus(true);
    AddRecord(0x82, "two");
    Cloud().UploadChanges();
    const auto replies = service.RequestsTo("saveSyncDiff.php");
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].replyBody.find("\"status\""), std::string::npos) << replies[0].replyBody;
    EXPECT_NE(replies[0].replyBody.find("\"records\""), std::string::npos);
    EXPECT_NE(replies[1].replyBody.find("\"status\""), std::string::npos) << replies[1].replyBody;
}

// A changed item comes down once: the service answers what changed after the
// given time, so a desktop that syncs again gets nothing it already has.
TEST_F(SyncEndToEndTest, TheServiceAnswersOnlyWhatChangedAfterTheLastSync)
{
    PrepareServer();
    Sync();
    service.ClearRequests();
    Sync();
    const auto diffs = service.RequestsTo("getSyncDiff.php");
    ASSERT_EQ(diffs.size(), 1u);
    EXPECT_EQ(diffs[0].replyBody.find(Cell("101")), std::string::npos) << "record 101 came again";
    std::vector<peers::FakeZipEntry> entries;
    const auto archives = service.RequestsTo("getAttachment.php");
    ASSERT_EQ(archives.size(), 1u);
    ASSERT_TRUE(peers::ReadZip(archives[0].replyBody, entries));
    EXPECT_EQ(entries.size(), 1u) << "only the definition";
}

// A record the service holds under another master password is not taken,
// and never holds the sync back: the last sync time moves on at every good
// download, each later sync carries what a sync carries without it (nothing
// it already has: no item again, no file again), a new computer leaves "not
// synced yet" at its first download, and the user is told once. The record
// comes once the computer that sent it sends it again under this password.
TEST_F(SyncEndToEndTest, AnItemUnderAnotherPasswordNeverHoldsTheSyncBack)
{
    // A file of 1 MiB that does not pack smaller.
    std::string file(1 << 20, '\0');
    std::uint32_t state = 7;
    for (char& c : file) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    Sync();
    Tick();
    const long stored = service.Now();
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
        s.records[301] = RecordItem(301, "Scan", CUID(), CUID(), true, false, stored);
        s.attachments[301] =
            peers::FakeSyncFile{Cipher("key-301"), Cipher("scan.pdf"), Cell("1601"), file, stored};
    });
    const peers::FakeSyncItem readable = RecordItem(201, "Harbour", CUID(), CUID(), false, false, stored);
    peers::FakeSyncItem foreign = readable;
    const CBlowfish earlier(std::string_view("an earlier password"));
    for (std::size_t cell = 4; cell <= 14; ++cell) {
        const auto bytes = earlier.EncryptString("value " + std::to_string(cell));
        foreign.cells[cell] = Cell(std::string(bytes.begin(), bytes.end()));
    }
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) { s.records[201] = foreign; });

    // What each sync carries down: diff rows and archive bytes.
    struct SCarried
    {
        std::size_t records = 0, archiveBytes = 0;
        long askedFrom = -1;
    };
    const auto syncAndCount = [&] {
        service.ClearRequests();
        Sync();
        SCarried carried;
        for (const auto& request : service.RequestsTo("getSyncDiff.php")) {
            // The rows of the field array, the reply's last table: one per
            // record (cells are base64, never a bracket).
            const std::size_t at = request.replyBody.find("\"fieldArray\":");
            if (at != std::string::npos)
                carried.records +=
                    static_cast<std::size_t>(std::count(request.replyBody.begin() + static_cast<long>(at),
                                                        request.replyBody.end(), '[')) - 1;
            carried.askedFrom = std::stol(request.target.substr(request.target.find('=') + 1));
        }
        for (const char* script : {"getAttachment.php", "getCustomIcon.php"})
            for (const auto& request : service.RequestsTo(script))
                carried.archiveBytes += request.replyBody.size();
        return carried;
    };
    const SCarried first = syncAndCount();
    EXPECT_EQ(first.records, 2u);
    EXPECT_GT(first.archiveBytes, file.size() / 2) << "the file came once";
    ASSERT_NE(FindRecord(301), nullptr);
    EXPECT_EQ(FindRecord(201), nullptr);
    const QString scan = FilesFolder() + u'/' + FindRecord(301)->GetAttachmentFileName();
    const QDateTime written = QFileInfo(scan).lastModified();
    std::vector<int> ids = syncUi->MessageIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 456), 1);

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const int before = Prefs()->GetSyncTime(true);
        const SCarried later = syncAndCount();
        EXPECT_GT(Prefs()->GetSyncTime(true), before) << "the sync time moves on";
        EXPECT_EQ(later.askedFrom, before - 1);
        EXPECT_EQ(later.records, 0u) << "nothing it already has";
        EXPECT_LT(later.archiveBytes, 1024u) << "no file again";
    }
    EXPECT_EQ(QFileInfo(scan).lastModified(), written) << "the file was not written again";
    ids = syncUi->MessageIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 456), 1) << "told once";

    // A new computer: its first good download ends "not synced yet", and
    // what it asks for next says no password change.
    Use(*b);
    ASSERT_EQ(Prefs()->GetSyncTime(true), 0);
    Sync();
    EXPECT_NE(Prefs()->GetSyncTime(true), 0);
    ASSERT_NE(FindRecord(301), nullptr);
    service.ClearRequests();
    Sync();
    const auto diffs = service.RequestsTo("getSyncDiff.php");
    ASSERT_EQ(diffs.size(), 1u);
    EXPECT_NE(diffs[0].target.find("passwordChanged=0"), std::string::npos) << diffs[0].target;

    // The computer that sent it sends it again under this password: the
    // service stores that copy anew, and it comes.
    Tick();
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
        s.records[201] = readable;
        s.records[201].storedAt = service.Now();
    });
    Sync();
    ASSERT_NE(FindRecord(201), nullptr);
    EXPECT_EQ(Title(*FindRecord(201)), "Harbour");
    Use(*a);
    Sync();
    ASSERT_NE(FindRecord(201), nullptr);
    EXPECT_EQ(Title(*FindRecord(201)), "Harbour");
}

// Items passed by under another key read once this wallet takes that key
// (it took over a password another computer set): the next download asks
// again from where they were met, once; the user, told of them before, is
// not told again.
TEST_F(SyncEndToEndTest, ItemsPassedByComeOnceThisWalletTakesTheirKey)
{
    const QString later = QStringLiteral("a later password");
    Sync();
    Tick();
    const long stored = service.Now();
    const CBlowfish laterKey(PasswordKeyBytes(later));
    peers::FakeSyncItem newer = RecordItem(401, "Harbour", CUID(), CUID(), false, false, stored);
    for (std::size_t cell = 4; cell <= 14; ++cell) {
        const auto bytes = laterKey.EncryptString("value " + std::to_string(cell));
        newer.cells[cell] = Cell(std::string(bytes.begin(), bytes.end()));
    }
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) { s.records[401] = newer; });
    Sync();
    Sync();
    EXPECT_EQ(FindRecord(401), nullptr);
    EXPECT_GT(Prefs()->GetSyncTime(true), stored);

    ASSERT_TRUE(Wallet()->ChangePassword(later, CDatabaseObj::EResync::MarkAllUnsynced));
    service.ClearRequests();
    Sync();
    ASSERT_NE(FindRecord(401), nullptr);
    EXPECT_EQ(Title(*FindRecord(401)), "value 4");
    service.ClearRequests();
    Sync();
    const auto diffs = service.RequestsTo("getSyncDiff.php");
    ASSERT_EQ(diffs.size(), 1u);
    EXPECT_EQ(diffs[0].replyBody.find(Cell("401")), std::string::npos) << "asked again once";
    const std::vector<int> ids = syncUi->MessageIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 456), 1);
}

// A category stored by an earlier version with a one-block name holding a
// control byte, and a record in it: a new desktop takes both, linked; its
// edit of the record keeps the category on the other desktop too. A lone
// such category that nothing vouches for is not taken, and since no
// password change is the reason, nothing is said about earlier passwords.
TEST_F(SyncEndToEndTest, AnEarlierVersionsCategoryWithAControlByteArrivesWithItsRecord)
{
    const long now = service.Now();
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
        s.categories[Hex(Uid(951))] = CategoryItem(Uid(951), "a\vb", now);
        s.categories[Hex(Uid(952))] = CategoryItem(Uid(952), "c\vd", now);
        s.records[501] = RecordItem(501, "Filed", Uid(951), CUID(), false, false, now);
    });
    Use(*b);
    Sync();
    {
        const auto lock = Wallet()->LockItems();
        ASSERT_NE(FindRecord(501), nullptr);
        ASSERT_NE(FindRecord(501)->GetCategory(), nullptr);
        EXPECT_EQ(Text(FindRecord(501)->GetCategory()->GetName()), "a\vb");
        EXPECT_EQ(Wallet()->GetCategoryList().FindByUID(Uid(952)), nullptr);
    }
    std::vector<int> ids = syncUi->MessageIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 456), 0);

    {
        const auto lock = Wallet()->LockItems();
        CRecord* record = FindRecord(501);
        record->SetValue(0, UserBytes("Filed, edited on B"));
        record->SetTimeStamp(1700);
        record->SetSynced(false);
        ASSERT_TRUE(Wallet()->UpdateRecord(record));
    }
    Sync();
    Use(*a);
    Sync();
    const auto lock = Wallet()->LockItems();
    ASSERT_NE(FindRecord(501), nullptr);
    EXPECT_EQ(Title(*FindRecord(501)), "Filed, edited on B");
    EXPECT_EQ(FindRecord(501)->GetCategoryUID(), Uid(951));
    ASSERT_NE(FindRecord(501)->GetCategory(), nullptr);
    EXPECT_EQ(Text(FindRecord(501)->GetCategory()->GetName()), "a\vb");
    ids = syncUi->MessageIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 456), 0);
}

// Such a category that came alone, in an earlier download than its first
// record, was not taken; the record that comes later keeps its link, so an
// edit on this desktop takes the category away from nobody, and the
// category itself comes once a record vouches for it.
TEST_F(SyncEndToEndTest, ARecordKeepsACategoryThatCameInAnEarlierDownload)
{
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
        s.categories[Hex(Uid(961))] = CategoryItem(Uid(961), "e\vf", service.Now());
    });
    Use(*b);
    Sync();
    EXPECT_EQ(Wallet()->GetCategoryList().FindByUID(Uid(961)), nullptr) << "nothing vouches for it yet";

    Tick();
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
        s.records[601] = RecordItem(601, "Filed later", Uid(961), CUID(), false, false, service.Now());
    });
    Sync();
    {
        const auto lock = Wallet()->LockItems();
        ASSERT_NE(FindRecord(601), nullptr);
        EXPECT_EQ(FindRecord(601)->GetCategoryUID(), Uid(961));
        CRecord* record = FindRecord(601);
        record->SetValue(0, UserBytes("Filed later, edited on B"));
        record->SetTimeStamp(1700);
        record->SetSynced(false);
        ASSERT_TRUE(Wallet()->UpdateRecord(record));
    }
    Sync();
    Sync();
    {
        const auto lock = Wallet()->LockItems();
        ASSERT_NE(FindRecord(601)->GetCategory(), nullptr) << "the category came once the record vouched for it";
        EXPECT_EQ(Text(FindRecord(601)->GetCategory()->GetName()), "e\vf");
    }
    const std::string walletB = WalletState();

    Use(*a);  // a computer new to the account
    Sync();
    {
        const auto lock = Wallet()->LockItems();
        ASSERT_NE(FindRecord(601), nullptr);
        EXPECT_EQ(Title(*FindRecord(601)), "Filed later, edited on B");
        ASSERT_NE(FindRecord(601)->GetCategory(), nullptr);
        EXPECT_EQ(FindRecord(601)->GetCategoryUID(), Uid(961));
    }
    EXPECT_EQ(WalletState(), walletB);
    const std::vector<int> ids = syncUi->MessageIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 456), 0);
}

// Such a category that came alone, and then its first record in a download
// whose icon archive did not come: the record is taken and the sync time
// stays, so the record comes again, as a copy held here or older than an
// edit made here meanwhile; the category comes all the same, where before
// nothing asked for it again.
TEST_F(SyncEndToEndTest, ACategoryComesWhenItsRecordCameInADownloadThatDidNotComplete)
{
    struct Case
    {
        const char* what;
        peers::FakeFailure failure;
        bool editedHere;
    };
    const Case cases[] = {{"cut", peers::FakeFailure::TruncatedBody, false},
                          {"HTTP 500", peers::FakeFailure::Http500, false},
                          {"cut, edited here", peers::FakeFailure::TruncatedBody, true}};
    std::int32_t id = 700;
    for (const auto& [what, failure, editedHere] : cases) {
        SCOPED_TRACE(what);
        ++id;
        const CUID category = Uid(static_cast<std::uint32_t>(id + 100));
        service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
            s.categories[Hex(category)] = CategoryItem(category, "g\vh", service.Now());
        });
        Use(*b);
        Sync();
        ASSERT_EQ(Wallet()->GetCategoryList().FindByUID(category), nullptr) << "nothing vouches for it yet";

        Tick();
        service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
            s.records[static_cast<std::uint32_t>(id)] = RecordItem(static_cast<std::uint32_t>(id), "Filed", category, CUID(), false, false,
                                                                       service.Now());
        });
        service.FailOnce("getCustomIcon.php", failure);
        Sync();
        ASSERT_NE(FindRecord(id), nullptr);
        if (editedHere) {
            const auto lock = Wallet()->LockItems();
            CRecord* record = FindRecord(id);
            record->SetValue(0, UserBytes("Filed, edited on B"));
            record->SetTimeStamp(1800);
            record->SetSynced(false);
            ASSERT_TRUE(Wallet()->UpdateRecord(record));
        }
        for (int i = 0; i < 3; ++i)
            Sync();
        const auto lock = Wallet()->LockItems();
        ASSERT_NE(FindRecord(id)->GetCategory(), nullptr) << "the category never came";
        EXPECT_EQ(Text(FindRecord(id)->GetCategory()->GetName()), "g\vh");
    }
}

// The service stores a record's stamp one higher than it was sent, so a
// deletion made in the second after the record's last edit went up has the
// stamp of the copy that comes back with the next download; it is still the
// newer change, though it holds the same texts.
TEST_F(SyncEndToEndTest, ADeletionInTheSecondAfterTheUploadIsNotUndone)
{
    AddRecord(2, "two", 5000);
    Sync();
    {
        const auto lock = Wallet()->LockItems();
        CRecord* record = FindRecord(2);
        record->SetNotes(UserBytes("edited"));
        record->SetTimeStamp(5001);
        record->SetSynced(false);
        ASSERT_TRUE(Wallet()->UpdateRecord(record));
    }
    Tick();
    Cloud().UploadChanges();
    {
        const auto lock = Wallet()->LockItems();
        CRecord* record = FindRecord(2);
        ASSERT_TRUE(record->IsSynced());
        record->SetDeleted(true);
        record->SetTimeStamp(5002);
        record->SetSynced(false);
        ASSERT_TRUE(Wallet()->UpdateRecord(record));
    }
    Sync();
    EXPECT_TRUE(Server().records.at(2).deleted);
    EXPECT_EQ(FindRecord(2), nullptr) << "the service confirmed the deletion";
}

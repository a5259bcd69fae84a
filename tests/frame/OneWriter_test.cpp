// The wallet has one writer at a time: a write made while another road has
// read the wallet to write it back (a handheld sync between its read and its
// save, an import between its merge and its write) is either kept, in memory
// and in the file, or refused whole with a word why. Nothing is lost, and
// every text still reads under the wallet's key. The cloud client's roads
// write against the fake service on loopback.
#include "WiFiSyncFrameFixture.h"
#include "CloudFrameFixture.h"

#include "FakeCloudCodec.h"
#include "cloud/SharePayload.h"
#include "cloud/ui/BackupListBox.h"
#include "cloud/ui/BackupView.h"
#include "cloud/ui/ShareDialogs.h"
#include "core/CategoryItem.h"
#include "core/HandheldSyncTurn.h"
#include "core/CloudAccountService.h"
#include "core/Utilities.h"
#include "devicesync/HandheldSyncController.h"
#include "devicesync/ui/SyncConfirmationDlg.h"
#include "exchange/ImportFormat.h"
#include "res/Prompts.h"
#include "shell/FrameHooks.h"
#include "shell/ProgramWiring.h"
#include "shell/BackupsFrameView.h"
#include "shell/SettingsGeneral.h"
#include "shell/TypesFrameView.h"
#include "views/ChooseIconDlg.h"
#include "views/RecordDetailsForm.h"
#include "views/TypesDetailsPane.h"
#include "views/UpdatePasswordDialog.h"
#include "views/FieldWnd.h"
#include "views/RecordToolbar.h"
#include "controls/ColorBGButton.h"
#include "controls/MyListBox.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ostream>
#include <set>
#include <thread>
#include <tuple>

using namespace frametest;
using namespace std::chrono_literals;

namespace {

// The account side of a password change: it always agrees.
class CAgreeingAccount : public ICloudAccountService
{
public:
    int SavePassword(const QString&, const QString&, const QString&) override { return 1; }
    int SavePasswordOffline(const QString&, const QString&, const QString&) override { return 1; }
    void UploadChanges() override {}
    void DownloadChanges() override {}
};

const QString kNewPassword = QStringLiteral("Brackwater-Inn 44");
const std::string kHandheldIcon = "the handheld's lantern icon";
const QColor kUserIconColour(12, 120, 200);
const QString kNewLogin = QStringLiteral("ada@harbour.example");
const QString kNewTypeName = QStringLiteral("Harbour Accounts");
const QString kCloudTitle = QStringLiteral("Cloud Ferry");
constexpr std::uint32_t kCloudRecordId = 880001;
const QString kWriterFriend = QStringLiteral("friend@example.org");
const QString kWriterSharePassword = QStringLiteral("tmp-pass");
const QString kSharedTitle = QStringLiteral("Harbor Bank (from a friend)");

bool WriteText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// An export file of rows titled "<prefix> <n>" in a category of their own.
QString MakeImportFile(const std::string& folder, const QByteArray& prefix, int rows,
                       const QString& name = QStringLiteral("import.csv"))
{
    QByteArray text = "Vellkeep Export File\r\n";
    for (int i = 0; i < rows; ++i)
        text += "Canoes," + prefix + " " + QByteArray::number(i) + ",,,,,,,,,,notes,Rivers\r\n";
    const QString path = QString::fromStdString(folder) + u'/' + name;
    return WriteText(path, text) ? path : QString();
}

class OneWriterTest : public WiFiSyncFrameTest {
public:
    // For the table's rows.
    using WiFiSyncFrameTest::ClickRecord;
    using WiFiSyncFrameTest::files;
    using WiFiSyncFrameTest::Find;
    using WiFiSyncFrameTest::frame;
    using WiFiSyncFrameTest::home;
    using WiFiSyncFrameTest::kPassword;
    using WiFiSyncFrameTest::mail;
    using WiFiSyncFrameTest::prompts;
    using WiFiSyncFrameTest::wallet;
    using WiFiSyncFrameTest::logins;
    using WiFiSyncFrameTest::personal;
    using WiFiSyncFrameTest::bank;
    using WiFiSyncFrameTest::RunUntil;
    // The row's write was taken (kept) or refused.
    bool accepted = false;
    // What the user was told of the write, and what a refusal says while
    // the other road runs (empty: it says something).
    QStringList shown;
    QString refusal;
    bool importResult = false;
    int importCount = 0;
    // The other road brings the handheld's icon 1001.png at its end.
    bool handheldSendsIcons = true;
    // The fake cloud service, for the rows that write through the cloud
    // client.
    CFrameCloud cloud;
    std::atomic<bool> cloudAsked{false};
    // An upload started before the other road, answered in its window.
    std::thread uploadWorker;
    std::atomic<bool> uploadSent{false}, uploadRelease{false};
    int uploadedRecords = 0;
    // The other road is the frame's cloud sync.
    bool besideDownload = false;
    // Titles a row took out of the wallet on purpose, and the record id of
    // the mail record.
    std::set<QString> letGo;
    std::int32_t mailId = 0;

    // The wallet file read again by an object of its own: it opens with the
    // wallet's password (a load under another one would rewrite the file's
    // verifier).
    std::unique_ptr<CDatabaseObj> Reopen()
    {
        auto fresh = std::make_unique<CDatabaseObj>(wallet->GetPath());
        EXPECT_TRUE(fresh->CheckPassword(wallet->GetPassword())) << "the file opens with the wallet's password";
        EXPECT_TRUE(fresh->SetPassword(wallet->GetPassword()));
        EXPECT_EQ(fresh->Load(), 0);
        return fresh;
    }

protected:
    void TearDown() override
    {
        uploadRelease = true;
        if (uploadWorker.joinable())
            uploadWorker.join();
        frame.reset();
        cloud.Stop();
        UnregisterFrameView(kViewTypes);
        UnregisterFrameView(kViewBackups);
        SetCloudAccountService(nullptr);
        CHandheldSyncController::DropRestorePoint();
        WiFiSyncFrameTest::TearDown();
    }

public:
    // Titles of the records, decrypted under the wallet's key, from memory
    // and from the file read by an object of its own.
    std::set<QString> MemoryTitles()
    {
        std::set<QString> titles;
        const auto lock = wallet->LockItems();
        const CRecordList& list = wallet->GetRecordList();
        for (int i = 0; i < list.GetCount(); ++i)
            titles.insert(static_cast<const CRecord*>(list.GetAt(i))->GetValueText(0));
        return titles;
    }
    std::set<QString> FileTitles()
    {
        std::set<QString> titles;
        const auto file = Reopen();
        const CRecordList& list = file->GetRecordList();
        for (int i = 0; i < list.GetCount(); ++i)
            titles.insert(static_cast<const CRecord*>(list.GetAt(i))->GetValueText(0));
        return titles;
    }
    // The mail record's login and whether it is in the trash, in memory and
    // in the file.
    std::pair<QString, bool> MailInMemory()
    {
        const auto lock = wallet->LockItems();
        const CRecord* r = Find(mail);
        return {r ? r->GetValueText(1) : QString(), r && r->IsDeleted()};
    }
    std::pair<QString, bool> MailInFile()
    {
        const auto file = Reopen();
        const auto* r = static_cast<const CRecord*>(file->GetRecordList().FindByUID(mail));
        return {r ? r->GetValueText(1) : QString(), r && r->IsDeleted()};
    }
    static bool HasType(CDatabaseObj& w, const QString& name)
    {
        const auto lock = w.LockItems();
        const CBaseItem* type = w.GetTypesList().FindByName(name);
        return type && !type->IsDeleted();
    }
    // Refused, with the message that names the running sync.
    void ExpectRefused(const QStringList& told)
    {
        EXPECT_FALSE(accepted);
        if (refusal.isEmpty())
            EXPECT_EQ(told.size(), 1) << told.join(u'|').toStdString();
        else
            EXPECT_EQ(told, QStringList{refusal});
    }
    int RecordCount()
    {
        const auto lock = wallet->LockItems();
        return wallet->GetRecordList().GetCount();
    }
    static bool HasCategory(CDatabaseObj& w, const QString& name)
    {
        const auto lock = w.LockItems();
        return w.GetCategoryList().FindByName(name) != nullptr;
    }
    static int Count(const std::set<QString>& titles, const QString& prefix)
    {
        int n = 0;
        for (const QString& title : titles)
            n += title.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

enum : unsigned {
    kIPhoneBoth = 1,
    kAndroidBoth = 2,
    kIPhoneToDesktop = 4,
    kImportMerging = 8,
    kCloudDownloadMerging = 16,
    kIPhoneStopped = 32,
    kAndroidStopped = 64,
    kIPhoneDropped = 128,
    kAndroidDropped = 256,
    kRestoreMerging = 512,
};
constexpr unsigned kHandhelds = kIPhoneBoth | kAndroidBoth | kIPhoneToDesktop;
// Two-way syncs whose handheld stops once the merge is written: the data
// folder goes back to the copy taken before the merge.
constexpr unsigned kStoppedAfterMerge = kIPhoneStopped | kAndroidStopped | kIPhoneDropped | kAndroidDropped;
// Both kinds and both ways of stopping, for the writers not run on every one.
constexpr unsigned kSomeStops = kIPhoneStopped | kAndroidDropped;
constexpr unsigned kEveryRoad =
    kHandhelds | kImportMerging | kCloudDownloadMerging | kStoppedAfterMerge | kRestoreMerging;

// The other road, held in the window between its read of the wallet and
// its write: a handheld sync through the frame's host, of one kind in one
// direction, held at the desktop's word that follows its read; an import
// through the frame, in its merge; or the frame's cloud sync, in its
// download's merge; or a restore of a local backup through the frame, in
// its merge. Or a two-way handheld sync held between its written
// merge and the handheld's answer to it, which stops the sync: the data
// folder then goes back to the copy the sync took before its merge.
struct SOtherRoad
{
    const char* name;
    unsigned bit;
    vkpeer::EHandheldKind kind;
    int mode;  // 0 desktop to handheld, 1 handheld to desktop, 2 both ways
    const char* wordAfterTheRead;  // none: the import and the download
    // The desktop's records stay (both ways, the import, the download); one
    // way to the desktop, the handheld's file replaces them.
    bool keepsTheDesktops;
    // How the handheld stops after the merge: not at all, answering the
    // merged database's offer with "SyncHasToStop", or closing the
    // connection at that offer.
    enum EStop { kNoStop, kStopWord, kConnectionLost } stop = kNoStop;
    // The restore is an import of the backup that marks every item there
    // was deleted, in the same write.
    bool IsImport() const { return bit == kImportMerging || bit == kRestoreMerging; }
    bool IsDownload() const { return bit == kCloudDownloadMerging; }
    bool IsHandheld() const { return wordAfterTheRead != nullptr; }
};

void PrintTo(const SOtherRoad& road, std::ostream* out) { *out << road.name; }

const SOtherRoad kOtherRoads[] = {
    {"iPhoneBothWays", kIPhoneBoth, vkpeer::EHandheldKind::iPhone, 2, "SyncModeSynchronization", true},
    {"AndroidBothWays", kAndroidBoth, vkpeer::EHandheldKind::Android, 2, "SyncModeSynchronization", true},
    // Desktop to handheld says nothing between its read and its save, so
    // the one-way road is the other direction.
    {"iPhoneToDesktop", kIPhoneToDesktop, vkpeer::EHandheldKind::iPhone, 1, "SyncModeIphoneOverides", false},
    {"ImportMerging", kImportMerging, vkpeer::EHandheldKind::iPhone, 0, nullptr, true},
    {"LocalRestoreMerging", kRestoreMerging, vkpeer::EHandheldKind::iPhone, 0, nullptr, true},
    {"CloudDownloadMerging", kCloudDownloadMerging, vkpeer::EHandheldKind::iPhone, 0, nullptr, true},
    // The desktop's first offer of a file is the merged database's.
    {"iPhoneStoppedAfterMerge", kIPhoneStopped, vkpeer::EHandheldKind::iPhone, 2, "FileSend", true,
     SOtherRoad::kStopWord},
    {"AndroidStoppedAfterMerge", kAndroidStopped, vkpeer::EHandheldKind::Android, 2, "FileSend", true,
     SOtherRoad::kStopWord},
    {"iPhoneLostAfterMerge", kIPhoneDropped, vkpeer::EHandheldKind::iPhone, 2, "FileSend", true,
     SOtherRoad::kConnectionLost},
    {"AndroidLostAfterMerge", kAndroidDropped, vkpeer::EHandheldKind::Android, 2, "FileSend", true,
     SOtherRoad::kConnectionLost},
};
constexpr int kMergingImportRows = 6000;
// Records the service holds for the download road: enough for a merge of
// seconds under the sanitizers.
constexpr int kDownloadedRecords = 1000;
constexpr std::uint32_t kFirstDownloadedId = 700000;

// The fake service with the wallet's account, signed in; no first cloud
// set-up waits. Once per test: a row and the download road may both ask.
void StartCloud(OneWriterTest& t)
{
    if (t.cloud.started)
        return;
    t.cloud.Start(t.home.Base(), OneWriterTest::kPassword);
    CAppPrefMgr::GetInstance()->GetPrefs()->SetCloudSetupPending(0);
}

// Each writer writes, through the road the user takes, while the other road
// stands between its read of the wallet and its write.
struct SWriterRow
{
    const char* name;
    // Runs on the interface thread in the window. May start a worker of its
    // own, which it leaves in `worker` to be joined once the other road ended.
    std::function<void(OneWriterTest&, std::thread& worker)> write;
    // What must hold once the other road ended and every worker returned.
    std::function<void(OneWriterTest&)> check;
    // The roads it runs against. A write refused by the frame or the turn
    // alone, the same under every handheld sync, runs against the first.
    unsigned roads = kIPhoneBoth;
    // Before the frame is made (the fake cloud service, what it holds).
    std::function<void(OneWriterTest&)> prepare = {};
};

void PrintTo(const SWriterRow& row, std::ostream* out) { *out << row.name; }

class OneWriterBesideAnotherRoad : public OneWriterTest,
                                    public testing::WithParamInterface<std::tuple<SOtherRoad, SWriterRow>> {
};

TEST_P(OneWriterBesideAnotherRoad, TheWriteIsKeptOrRefusedAndTheOtherRoadIsWhole)
{
    const auto& [road, row] = GetParam();
    besideDownload = road.IsDownload();
    if (row.prepare) {
        row.prepare(*this);
        if (HasFatalFailure())
            return;
    }
    if (road.IsDownload()) {
        // Records another computer sent, all new to this wallet.
        StartCloud(*this);
        for (int i = 0; i < kDownloadedRecords; ++i)
            cloud.PutRecord(kFirstDownloadedId + i,
                            UIDFromHexString(QStringLiteral("7A7A%1").arg(i, 12, 16, QLatin1Char('0')).toUpper().toStdString()),
                            QStringLiteral("Skiff %1").arg(i), logins->GetUID(), personal->GetUID());
    }
    std::string handheldPath;
    CMainFrame& f = MakeFrameAndHandheld(handheldPath);
    CAppPrefMgr::GetInstance()->GetPrefs()->SetWiFiSyncMode(road.mode, true);
    handheldSendsIcons = road.IsHandheld() && road.kind == vkpeer::EHandheldKind::iPhone && !road.stop;
    refusal = road.IsImport() ? QString() : road.IsDownload() ? WalletBusyMessage() : HandheldSyncRunningMessage();
    // The records in use (a trashed one may go with the sync's merge); one
    // way to the desktop keeps none of them.
    const std::set<QString> before = [&] {
        std::set<QString> titles;
        if (!road.keepsTheDesktops)
            return titles;
        const auto lock = wallet->LockItems();
        const CRecordList& list = wallet->GetRecordList();
        for (int i = 0; i < list.GetCount(); ++i)
            if (!list.GetAt(i)->IsDeleted())
                titles.insert(static_cast<const CRecord*>(list.GetAt(i))->GetValueText(0));
        return titles;
    }();

    std::atomic<bool> inWindow{false}, written{false};
    std::future<vkpeer::HandheldTranscript> handheld;
    const int recordsBefore = RecordCount();
    if (road.IsImport()) {
        // The import's first rows are in memory, its write is still to come.
        files->nextPath = MakeImportFile(home.Base(), "Kayak", kMergingImportRows, QStringLiteral("kayaks.csv"));
        const int count = RecordCount();
        f.OnCommand(road.bit == kRestoreMerging ? vk::cmd::ID_BTN_RESTORE : vk::cmd::ID_FILE_IMPORT);
        ASSERT_TRUE(RunUntil([&] { return RecordCount() > count || f.RunningWorkers() == 0; }));
        ASSERT_GT(f.RunningWorkers(), 0) << "the import was over before its merge was seen; make the file larger";
    } else if (road.IsDownload()) {
        // The frame's cloud sync, as the sync pane starts it; its download
        // merges under the wallet's change lock, which this thread then
        // cannot take.
        ASSERT_TRUE(RunUntil([&] { return !f.IsCloudSyncRunning() && f.RunningWorkers() == 0; }));
        Prefs()->SetSyncMethod(1);
        FrameHooks().downloadChanges = [] { CCloudManager::GetInstance()->DownloadChanges(); };
        FrameHooks().uploadChanges = [] { CCloudManager::GetInstance()->UploadChanges(); };
        ASSERT_TRUE(f.SyncNow());
        ASSERT_TRUE(RunUntil([&] { return !wallet->TryLockChanges(0ms).owns_lock() || !f.IsCloudSyncRunning(); }));
        ASSERT_TRUE(f.IsCloudSyncRunning()) << "the sync was over before its merge was seen";
    } else {
        vkpeer::HandheldScript script = HoldAt(road.wordAfterTheRead, inWindow, written);
        // The handheld's own icon comes at the end, under the first number
        // the user's icons take.
        script.icons = {{"1001.png", kHandheldIcon}};
        script.stopOnDatabaseOffer = road.stop == SOtherRoad::kStopWord;
        if (road.stop == SOtherRoad::kConnectionLost)
            script.closeAfter = road.wordAfterTheRead;
        handheld = StartHandheld(f, handheldPath, script, road.kind);
        ASSERT_TRUE(RunUntil([&] { return inWindow.load(); }));
    }
    // When the download's records were first seen in memory: the merge
    // holds the item lock to its end, so a look that waits for them ends
    // with it.
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> looking{false};
    std::atomic<Clock::rep> mergeEnded{0};
    std::thread mergeWatch;
    const auto joinWatch = qScopeGuard([&] {
        if (mergeWatch.joinable())
            mergeWatch.join();
    });
    if (road.IsDownload()) {
        mergeWatch = std::thread([&, count = recordsBefore] {
            looking = true;
            const auto until = Clock::now() + 60s;
            while (RecordCount() < count + kDownloadedRecords && Clock::now() < until)
                std::this_thread::sleep_for(1ms);
            mergeEnded = Clock::now().time_since_epoch().count();
        });
        while (!looking)
            std::this_thread::yield();
    }
    const Clock::rep writeBegan = Clock::now().time_since_epoch().count();
    std::thread worker;
    prompts.Clear();
    row.write(*this, worker);
    shown = prompts.ShownTexts();
    // A worker that waits for its turn is given a moment to show it waits.
    RunUntil([] { return false; }, 200);
    written = true;
    if (road.IsImport()) {
        ASSERT_TRUE(RunUntil([&] { return f.RunningWorkers() == 0; }));
    } else if (road.IsDownload()) {
        ASSERT_TRUE(RunUntil([&] { return !f.IsCloudSyncRunning() && f.RunningWorkers() == 0; }));
        mergeWatch.join();
        EXPECT_LT(writeBegan, mergeEnded.load()) << "the write was made after the download's merge";
    } else if (road.stop) {
        // A stopped sync leaves the last sync time as it was.
        ASSERT_TRUE(RunUntil([&] {
            return handheld.wait_for(0ms) == std::future_status::ready && !f.IsRecordsReadOnly() &&
                   !f.WiFiSyncHost().IsConversationRunning();
        }));
        EXPECT_TRUE(handheld.get().failureCodes.empty());
    } else {
        ASSERT_TRUE(RunUntilTheSyncEnded(f, handheld));
        // The sync is whole: the handheld heard no failure.
        const auto transcript = handheld.get();
        EXPECT_TRUE(transcript.ended);
        EXPECT_TRUE(transcript.failureCodes.empty());
    }
    if (worker.joinable())
        worker.join();
    Settle();

    // The other road's records are in memory and in the file, beside
    // everything the desktop had (unless the handheld's file replaced it);
    // a stopped sync's merge went back whole.
    const std::set<QString> memory = MemoryTitles();
    const std::set<QString> file = FileTitles();
    for (const std::set<QString>* titles : {&memory, &file}) {
        if (road.IsImport())
            EXPECT_EQ(Count(*titles, QStringLiteral("Kayak ")), kMergingImportRows);
        else if (road.IsDownload())
            EXPECT_EQ(Count(*titles, QStringLiteral("Skiff ")), kDownloadedRecords);
        else
            EXPECT_EQ(titles->count(QStringLiteral("Harbour Locker")), road.stop ? 0u : 1u);
        for (const QString& title : before) {
            if (!letGo.count(title)) {
                EXPECT_TRUE(titles->count(title)) << title.toStdString() << " reads under the wallet's key";
            }
        }
    }
    EXPECT_EQ(memory, file);
    row.check(*this);
}

const SWriterRow kWriterRows[] = {
    {"PasswordChange",
     [](OneWriterTest& t, std::thread&) {
         SetCloudAccountService(std::make_shared<CAgreeingAccount>());
         t.files->messages.clear();
         t.accepted = CUtilities::GetInstance()->ChangeMasterPassword(kNewPassword, QString());
         // Refused, not queued, while a handheld holds the turn; beside an
         // import or a download it is refused unless that let go within its
         // wait.
         if (!t.accepted || t.refusal == HandheldSyncRunningMessage()) {
             EXPECT_FALSE(t.accepted);
             EXPECT_EQ(t.files->messages, std::vector<QString>{t.refusal.isEmpty() ? WalletBusyMessage() : t.refusal});
         }
     },
     [](OneWriterTest& t) {
         // Whole either way: the wallet opens with the one password, in
         // memory and in the file (the titles read under its key).
         const QString password = t.accepted ? kNewPassword : OneWriterTest::kPassword;
         EXPECT_TRUE(t.wallet->CheckPassword(password));
         EXPECT_TRUE(t.Reopen()->CheckPassword(password));
     },
     kEveryRoad},
    {"CategoryAdded",
     [](OneWriterTest& t, std::thread&) {
         auto* moorings = new CCategoryItem;
         moorings->SetNameText(QStringLiteral("Moorings"));
         t.accepted = t.wallet->AddCategory(moorings);
         if (!t.accepted)
             delete moorings;
     },
     [](OneWriterTest& t) {
         // Kept in memory and file, or in neither.
         const auto file = t.Reopen();
         EXPECT_EQ(OneWriterTest::HasCategory(*t.wallet, QStringLiteral("Moorings")), t.accepted);
         EXPECT_EQ(OneWriterTest::HasCategory(*file, QStringLiteral("Moorings")), t.accepted);
     },
     kEveryRoad},
    {"IconAdded",
     [](OneWriterTest& t, std::thread&) {
         QImage picture(8, 8, QImage::Format_RGB32);
         picture.fill(kUserIconColour);
         const QString source = QString::fromStdString(t.home.Base()) + "/lantern.png";
         ASSERT_TRUE(picture.save(source, "PNG"));
         CScriptedPrompts prompts;
         CChooseIconDlg chooser(t.wallet);
         chooser.AddIconFiles({source});
         t.accepted = prompts.ShownTexts().isEmpty();
         if (!t.accepted) {
             EXPECT_EQ(prompts.ShownTexts(), QStringList{HandheldSyncRunningMessage()});
         }
     },
     [](OneWriterTest& t) {
         // The handheld's icon came whole; the user's is among the icons, or
         // was refused with the reason.
         const QString icons = CAppPrefMgr::GetInstance()->GetIconsFolder();
         if (t.handheldSendsIcons) {
             QFile handheldIcon(icons + QStringLiteral("/1001.png"));
             ASSERT_TRUE(handheldIcon.open(QIODevice::ReadOnly));
             EXPECT_EQ(handheldIcon.readAll().toStdString(), kHandheldIcon);
         }
         int users = 0;
         for (const QFileInfo& file : QDir(icons).entryInfoList(QDir::Files)) {
             const QImage icon(file.filePath());
             users += !icon.isNull() && icon.pixelColor(0, 0) == kUserIconColour ? 1 : 0;
         }
         EXPECT_EQ(users, t.accepted ? 1 : 0);
     },
     // An import writes no icon files.
     kHandhelds | kCloudDownloadMerging | kSomeStops},
    {"Import",
     [](OneWriterTest& t, std::thread& worker) {
         const QString path = MakeImportFile(t.home.Base(), "Canoe", 40);
         ASSERT_FALSE(path.isEmpty());
         worker = std::thread([&t, path] {
             std::vector<CRecord*> records;
             t.importResult = CUtilities::GetInstance()->ImportFile(fmtText, path, records, QString());
             t.importCount = static_cast<int>(records.size());
         });
     },
     [](OneWriterTest& t) {
         // The import waited for the sync, then went in whole.
         EXPECT_TRUE(t.importResult);
         EXPECT_EQ(t.importCount, 40);
         EXPECT_EQ(OneWriterTest::Count(t.MemoryTitles(), QStringLiteral("Canoe ")), 40);
         EXPECT_EQ(OneWriterTest::Count(t.FileTitles(), QStringLiteral("Canoe ")), 40);
     },
     // Beside the frame's import it is the same file job and the same lock;
     // beside a restore it waits for the restore's write.
     kHandhelds | kCloudDownloadMerging | kStoppedAfterMerge | kRestoreMerging},
    {"RecordEdited",
     [](OneWriterTest& t, std::thread&) {
         // The form, as the user edits a record and saves it.
         CRecordDetailsForm* form = t.frame->RecordsView()->Form();
         form->ShowRecord(t.mail, true);
         if (!form->IsEditMode())
             return;
         form->Field(1)->SetValue(kNewLogin);
         form->OnSave();
         t.accepted = !form->IsEditMode();
     },
     [](OneWriterTest& t) {
         const auto memory = t.MailInMemory();
         EXPECT_EQ(memory, t.MailInFile());
         EXPECT_EQ(memory.first == kNewLogin, t.accepted);
     },
     kIPhoneBoth | kImportMerging | kCloudDownloadMerging | kSomeStops | kRestoreMerging},
    {"RecordTrashed",
     [](OneWriterTest& t, std::thread&) {
         QString title;
         {
             const auto lock = t.wallet->LockItems();
             title = t.Find(t.mail)->GetValueText(0);
             t.mailId = t.Find(t.mail)->GetDUID();
         }
         t.ClickRecord(t.mail);
         t.prompts.QueueAnswer(kPromptYes);
         t.frame->OnTrash();
         t.accepted = t.MailInMemory().second;
         if (t.accepted && t.besideDownload)
             t.letGo.insert(title);
     },
     [](OneWriterTest& t) {
         const auto memory = t.MailInMemory();
         EXPECT_EQ(memory, t.MailInFile());
         if (t.besideDownload && t.accepted && memory.first.isEmpty()) {
             // The cloud sync's upload took the deletion, and a deleted
             // record the service holds so leaves the wallet.
             const auto held = t.cloud.service.Sync().Get(CFrameCloud::kEmail.toStdString());
             const auto it = held.records.find(static_cast<std::uint32_t>(t.mailId));
             EXPECT_TRUE(it == held.records.end() || it->second.deleted);
         } else {
             EXPECT_EQ(memory.second, t.accepted);
         }
     },
     kIPhoneBoth | kImportMerging | kCloudDownloadMerging | kSomeStops},
    {"TypeEdited",
     [](OneWriterTest& t, std::thread&) {
         // The types view's editor, renaming the type it shows first.
         CTypesFrameView::Register();
         ASSERT_TRUE(t.frame->ShowTypesView());
         auto* types = dynamic_cast<CTypesFrameView*>(t.frame->CurrentView());
         ASSERT_NE(types, nullptr);
         CTypesDetailsPane* details = types->DetailsPane();
         QTest::mouseClick(details->NameEdit(), Qt::LeftButton);
         ASSERT_TRUE(details->IsEditMode());
         details->NameEdit()->setText(kNewTypeName);
         QTest::mouseClick(details->Toolbar()->SaveButton(), Qt::LeftButton);
         t.accepted = !details->IsEditMode();
         // Back to the records, dropping an edit that was not saved.
         t.prompts.QueueAnswer(kPromptNo);
         EXPECT_TRUE(t.frame->ShowRecordsView(0));
     },
     [](OneWriterTest& t) {
         const auto file = t.Reopen();
         EXPECT_EQ(OneWriterTest::HasType(*t.wallet, kNewTypeName), t.accepted);
         EXPECT_EQ(OneWriterTest::HasType(*file, kNewTypeName), t.accepted);
         if (!t.accepted)
             t.ExpectRefused(t.shown.mid(0, 1));
     },
     kIPhoneBoth | kImportMerging | kCloudDownloadMerging | kStoppedAfterMerge | kRestoreMerging},
    {"LocalBackupRestored",
     [](OneWriterTest& t, std::thread&) {
         // A backup the user picks, should the restore get that far.
         t.files->nextPath = MakeImportFile(t.home.Base(), "Backup", 3, QStringLiteral("backup.csv"));
         t.frame->OnCommand(vk::cmd::ID_BTN_RESTORE);
     },
     [](OneWriterTest& t) { t.ExpectRefused(t.shown); },
     kIPhoneBoth | kImportMerging | kCloudDownloadMerging | kIPhoneStopped},
    {"PasswordUpdated",
     [](OneWriterTest& t, std::thread&) {
         // "Password Changed": the password was changed on another computer.
         if (t.besideDownload)
             t.cloud.service.Accounts().Update(CFrameCloud::kEmail.toStdString(), [](peers::FakeAccount& account) {
                 account.passwordHash = peers::HashPassword(kNewPassword.toStdString());
             });
         CUpdatePasswordDialog dialog;
         dialog.CurrentEdit()->setText(OneWriterTest::kPassword);
         dialog.NewEdit()->setText(kNewPassword);
         dialog.OnOK();
         t.accepted = dialog.result() == QDialog::Accepted;
     },
     [](OneWriterTest& t) {
         // Whole either way: the wallet opens with the one password, in
         // memory and in the file.
         if (!t.accepted)
             t.ExpectRefused(t.shown);
         const QString password = t.accepted ? kNewPassword : OneWriterTest::kPassword;
         EXPECT_TRUE(t.wallet->CheckPassword(password));
         EXPECT_TRUE(t.Reopen()->CheckPassword(password));
     },
     // Beside an import it would stop at the service's sign-in, which this
     // frame has no service for; the password change in core is row
     // PasswordChange.
     kIPhoneBoth | kCloudDownloadMerging | kSomeStops},
    {"DataFolderMoved",
     [](OneWriterTest& t, std::thread&) {
         CAppPrefMgr::GetInstance()->GetPrefs()->SetAccountEmail(QStringLiteral("owner@example.org"));
         CSettingsGeneral pane([] {});
         pane.MoveDataFolderTo(QString::fromStdString(t.home.Base()) + QStringLiteral("/elsewhere"));
         t.accepted = CAppPrefMgr::GetInstance()->GetPrefs()->GetDataFolder().contains(QStringLiteral("elsewhere"));
     },
     [](OneWriterTest& t) {
         t.ExpectRefused(t.shown);
         EXPECT_FALSE(t.wallet->GetPath().contains(QStringLiteral("elsewhere")));
     },
     kIPhoneBoth | kImportMerging | kCloudDownloadMerging | kSomeStops},
    {"CloudDownload",
     [](OneWriterTest& t, std::thread& worker) {
         t.cloud.service.Sync().SetScriptHook([&t](const std::string& script) {
             if (script == "getSyncDiff.php")
                 t.cloudAsked = true;
         });
         worker = std::thread([] { CCloudManager::GetInstance()->DownloadChanges(); });
         // What it fetched waits for the sync's turn before it is merged.
         ASSERT_TRUE(t.RunUntil([&t] { return t.cloudAsked.load(); }));
         t.RunUntil([] { return false; }, 300);
         EXPECT_FALSE(t.MemoryTitles().count(kCloudTitle)) << "merged while the sync held the wallet";
         t.accepted = true;
     },
     [](OneWriterTest& t) {
         EXPECT_TRUE(t.MemoryTitles().count(kCloudTitle));
         EXPECT_TRUE(t.FileTitles().count(kCloudTitle));
     },
     // Beside the frame's download it is the same road: the cloud client
     // runs one sync at a time.
     kHandhelds | kIPhoneStopped,
     [](OneWriterTest& t) {
         StartCloud(t);
         t.cloud.PutRecord(kCloudRecordId, UIDFromHexString("5A5A00000000C10D"), kCloudTitle, t.logins->GetUID(),
                           t.personal->GetUID());
     }},
    {"CloudUpload",
     [](OneWriterTest& t, std::thread& worker) {
         // The service takes the upload now; its answer is written into
         // the wallet once the sync let go.
         worker = std::move(t.uploadWorker);
         t.uploadRelease = true;
         t.RunUntil([] { return false; }, 300);
         t.accepted = true;
     },
     [](OneWriterTest& t) {
         // What went up is on the service, and each record it holds is one
         // of the wallet, in memory and in the file, trashed or not alike.
         const peers::FakeSyncAccount held = t.cloud.service.Sync().Get(CFrameCloud::kEmail.toStdString());
         EXPECT_EQ(static_cast<int>(held.records.size()), t.uploadedRecords);
         const auto file = t.Reopen();
         for (CDatabaseObj* w : {t.wallet.get(), file.get()}) {
             const auto lock = w->LockItems();
             for (const auto& [id, item] : held.records) {
                 const CRecord* r = w->GetRecordList().FindByRecordID(static_cast<std::int32_t>(id));
                 if (item.deleted)
                     EXPECT_TRUE(!r || r->IsDeleted()) << id;
                 else
                     EXPECT_TRUE(r && !r->IsDeleted()) << id;
             }
         }
     },
     // One way to the desktop replaces the records that went up. The frame's
     // download waits for the upload's answer (one sync at a time), so it
     // never merges while this upload is out.
     kIPhoneBoth | kAndroidBoth,
     [](OneWriterTest& t) {
         // The upload has read the wallet and sent it before the sync
         // starts; the service answers in the sync's window.
         StartCloud(t);
         t.uploadedRecords = t.RecordCount();
         t.cloud.service.Sync().SetScriptHook([&t](const std::string& script) {
             if (script != "saveSyncDiff.php")
                 return;
             t.uploadSent = true;
             for (int i = 0; i < 6000 && !t.uploadRelease; ++i)
                 std::this_thread::sleep_for(5ms);
         });
         t.uploadWorker = std::thread([] { CCloudManager::GetInstance()->UploadChanges(); });
         for (int i = 0; i < 6000 && !t.uploadSent; ++i)
             std::this_thread::sleep_for(5ms);
         ASSERT_TRUE(t.uploadSent.load());
     }},
    {"CloudBackupRestored",
     [](OneWriterTest& t, std::thread&) {
         // The Backups view, its backup selected, and Restore. The view is
         // the cloud method's: it is opened as if that were the method.
         const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
         prefs->SetSyncMethod(1);
         const bool opened = t.frame->ShowBackupsView(true);
         prefs->SetSyncMethod(2);
         ASSERT_TRUE(opened);
         auto* view = dynamic_cast<CBackupsFrameView*>(t.frame->CurrentView());
         ASSERT_NE(view, nullptr);
         CBackupView* page = view->Page();
         ASSERT_TRUE(t.RunUntil([page] { return page->List()->count() > 0; }));
         page->List()->setCurrentRow(0);
         QApplication::processEvents();
         t.cloud.service.ClearRequests();
         t.prompts.QueueAnswer(kPromptYes);
         QTest::mouseClick(page->RestoreButton(), Qt::LeftButton);
         t.accepted = !t.cloud.service.RequestsTo("backupRestore.php").empty();
         EXPECT_TRUE(t.frame->ShowRecordsView(0));
     },
     [](OneWriterTest& t) {
         // Refused before the service heard of it.
         t.ExpectRefused(t.shown);
         EXPECT_TRUE(t.cloud.service.RequestsTo("backupRestore.php").empty());
     },
     // Beside the frame's cloud sync the Backups view has no backup to pick
     // (it fetches its list once the sync ended) and refuses a restore.
     kIPhoneBoth | kIPhoneStopped,
     [](OneWriterTest& t) {
         StartCloud(t);
         CBackupsFrameView::Register();
         CCloudManager::GetInstance()->UploadChanges();
         t.cloud.MakeBackup(true);
     }},
    {"ShareReceived",
     [](OneWriterTest& t, std::thread&) {
         // "Received Records", the share picked and its password given.
         vk::SetModalRunner([](QDialog& dialog) {
             if (auto* summary = qobject_cast<CSharedSummaryDlg*>(&dialog)) {
                 summary->SharesList()->setCurrentRow(0);
                 QTest::mouseClick(summary->ImportNowButton(), Qt::LeftButton);
                 return dialog.result();
             }
             if (auto* ask = qobject_cast<CSharePasswordDlg*>(&dialog))
                 ask->PasswordEdit()->setText(kWriterSharePassword);
             dialog.accept();
             return dialog.result();
         });
         t.frame->OnFetchSharedRecords();
         t.accepted = t.cloud.service.Shares().All().empty();
     },
     [](OneWriterTest& t) {
         // In memory and in the file; or refused, and still on the service.
         const QString title = kSharedTitle;
         EXPECT_EQ(t.MemoryTitles().count(title) == 1, t.accepted);
         EXPECT_EQ(t.FileTitles().count(title) == 1, t.accepted);
         if (!t.accepted) {
             t.ExpectRefused(t.shown);
             EXPECT_EQ(t.cloud.service.Shares().All().size(), 1u);
         }
     },
     kIPhoneBoth | kCloudDownloadMerging | kSomeStops,
     [](OneWriterTest& t) {
         // A friend shares a copy of the bank record with this account.
         StartCloud(t);
         t.cloud.AddAccount(kWriterFriend, OneWriterTest::kPassword);
         std::vector<SShareGroup> groups;
         {
             const auto lock = t.wallet->LockItems();
             groups.push_back(share::MakeShareGroup(*t.Find(t.bank), t.wallet->GetTypesList()));
         }
         groups[0].records[0].SetValueText(0, kSharedTitle);
         SShareSendInput input;
         input.receiverEmail = CFrameCloud::kEmail;
         input.password = kWriterSharePassword;
         input.groups = &groups;
         std::string body;
         ASSERT_EQ(CSharePayload::BuildSendRequest(input, body), CSharePayload::EBuild::Ok);
         for (const QString& email : {kWriterFriend, CFrameCloud::kEmail}) {
             CAppPrefMgr::GetInstance()->SetAccountEmail(email);
             ASSERT_EQ(CCloudManager::GetInstance()->Login(QString()), 1);
             if (email == kWriterFriend) {
                 ASSERT_TRUE(CCloudManager::GetInstance()->SendRecords(body));
             }
         }
         CAppPrefMgr::GetInstance()->GetPrefs()->SetCloudSetupPending(0);
     }},
};

std::vector<std::tuple<SOtherRoad, SWriterRow>> WriterRoadPairs()
{
    std::vector<std::tuple<SOtherRoad, SWriterRow>> pairs;
    for (const SOtherRoad& road : kOtherRoads)
        for (const SWriterRow& row : kWriterRows)
            if (row.roads & road.bit)
                pairs.emplace_back(road, row);
    return pairs;
}

INSTANTIATE_TEST_SUITE_P(Writers, OneWriterBesideAnotherRoad, testing::ValuesIn(WriterRoadPairs()),
                         [](const testing::TestParamInfo<std::tuple<SOtherRoad, SWriterRow>>& info) {
                             return std::string(std::get<1>(info.param).name) + "_" + std::get<0>(info.param).name;
                         });

// The handheld sync lets go of the wallet after its save and the frame's
// reading of the file, but the icons are exchanged by number at the end of
// the conversation: an icon the user adds while the handheld is about to
// send its own is refused, not overwritten.
TEST_F(OneWriterTest, AnIconAddedBeforeTheHandheldSendsItsIconsIsNotOverwritten)
{
    const SWriterRow& row = *std::find_if(std::begin(kWriterRows), std::end(kWriterRows),
                                          [](const SWriterRow& r) { return std::string(r.name) == "IconAdded"; });
    std::string handheldPath;
    CMainFrame& f = MakeFrameAndHandheld(handheldPath);
    std::atomic<bool> atIcons{false}, written{false};
    vkpeer::HandheldScript script = HoldAt("SendiPhoneCustomIcons", atIcons, written);
    script.icons = {{"1001.png", kHandheldIcon}};
    auto handheld = StartHandheld(f, handheldPath, script);
    ASSERT_TRUE(RunUntil([&] { return atIcons.load(); }));
    std::thread none;
    row.write(*this, none);
    written = true;
    ASSERT_TRUE(RunUntilTheSyncEnded(f, handheld));
    EXPECT_TRUE(handheld.get().failureCodes.empty());
    Settle();
    row.check(*this);
}

// The share's password is given only once a handheld sync holds the wallet
// (it connected while the user typed): the import is refused with the
// message that names the sync, the share stays on the service, and the sync
// is not held up by the interface thread.
TEST_F(OneWriterTest, AShareAcceptedWhileAHandheldTookTheWalletIsRefused)
{
    const SWriterRow& row = *std::find_if(std::begin(kWriterRows), std::end(kWriterRows),
                                          [](const SWriterRow& r) { return std::string(r.name) == "ShareReceived"; });
    row.prepare(*this);
    ASSERT_FALSE(HasFatalFailure());
    std::string handheldPath;
    CMainFrame& f = MakeFrameAndHandheld(handheldPath);
    CAppPrefMgr::GetInstance()->GetPrefs()->SetWiFiSyncMode(2, true);
    refusal = HandheldSyncRunningMessage();
    std::atomic<bool> inWindow{false}, written{false};
    std::future<vkpeer::HandheldTranscript> handheld;
    vk::SetModalRunner([&](QDialog& dialog) {
        if (auto* summary = qobject_cast<CSharedSummaryDlg*>(&dialog)) {
            summary->SharesList()->setCurrentRow(0);
            QTest::mouseClick(summary->ImportNowButton(), Qt::LeftButton);
            return dialog.result();
        }
        if (auto* ask = qobject_cast<CSharePasswordDlg*>(&dialog)) {
            vkpeer::HandheldScript script = HoldAt("SyncModeSynchronization", inWindow, written);
            handheld = StartHandheld(f, handheldPath, script);
            EXPECT_TRUE(RunUntil([&] { return inWindow.load(); }));
            ask->PasswordEdit()->setText(kWriterSharePassword);
        }
        dialog.accept();
        return dialog.result();
    });
    prompts.Clear();
    QElapsedTimer clock;
    clock.start();
    frame->OnFetchSharedRecords();
    // The interface thread did not wait for the handheld's conversation.
    EXPECT_LT(clock.elapsed(), 8000);
    accepted = cloud.service.Shares().All().empty();
    shown = prompts.ShownTexts();
    written = true;
    ASSERT_TRUE(handheld.valid());
    ASSERT_TRUE(RunUntilTheSyncEnded(f, handheld));
    const auto transcript = handheld.get();
    EXPECT_TRUE(transcript.ended);
    EXPECT_TRUE(transcript.failureCodes.empty());
    Settle();
    EXPECT_TRUE(MemoryTitles().count(QStringLiteral("Harbour Locker")));
    EXPECT_EQ(MemoryTitles(), FileTitles());
    EXPECT_FALSE(accepted);
    row.check(*this);
}

// The data folder is not moved while a cloud sync waits for the service: its
// download would put files in the folder the move leaves, and its upload
// read them there. Refused with the message that names the sync.
TEST_F(OneWriterTest, ADataFolderMoveWhileTheCloudSyncFetchesIsRefused)
{
    StartCloud(*this);
    std::atomic<bool> fetching{false}, release{false};
    cloud.service.Sync().SetScriptHook([&](const std::string& script) {
        if (script != "getSyncDiff.php")
            return;
        fetching = true;
        for (int i = 0; i < 6000 && !release; ++i)
            std::this_thread::sleep_for(5ms);
    });
    std::string handheldPath;
    CMainFrame& f = MakeFrameAndHandheld(handheldPath);
    Prefs()->SetSyncMethod(1);
    FrameHooks().downloadChanges = [] { CCloudManager::GetInstance()->DownloadChanges(); };
    FrameHooks().uploadChanges = [] { CCloudManager::GetInstance()->UploadChanges(); };
    ASSERT_TRUE(f.SyncNow());
    ASSERT_TRUE(RunUntil([&] { return fetching.load(); }));

    prompts.Clear();
    CAppPrefMgr::GetInstance()->GetPrefs()->SetAccountEmail(QStringLiteral("owner@example.org"));
    CSettingsGeneral pane([] {});
    pane.MoveDataFolderTo(QString::fromStdString(home.Base()) + QStringLiteral("/elsewhere"));
    const QStringList told = prompts.ShownTexts();
    release = true;
    ASSERT_TRUE(RunUntil([&] { return !f.IsCloudSyncRunning() && f.RunningWorkers() == 0; }));

    EXPECT_EQ(told, QStringList{WalletBusyMessage()});
    EXPECT_FALSE(CAppPrefMgr::GetInstance()->GetPrefs()->GetDataFolder().contains(QStringLiteral("elsewhere")));
    EXPECT_FALSE(wallet->GetPath().contains(QStringLiteral("elsewhere")));
}

// A whole-wallet save (the first cloud set-up marks every item for upload)
// while an import merges: it waits for the import's write, and both are in
// the file and in memory.
TEST_F(OneWriterTest, MarkingAllForUploadDuringAnImportWaitsForItsWrite)
{
    constexpr int kRows = 6000;
    const QString path = MakeImportFile(home.Base(), "Kayak", kRows);
    ASSERT_FALSE(path.isEmpty());
    const int before = [&] {
        const auto lock = wallet->LockItems();
        return wallet->GetRecordList().GetCount();
    }();
    const auto count = [&] {
        const auto lock = wallet->LockItems();
        return wallet->GetRecordList().GetCount();
    };
    std::atomic<bool> importDone{false};
    bool imported = false;
    std::thread import([&] {
        std::vector<CRecord*> records;
        imported = CUtilities::GetInstance()->ImportFile(fmtText, path, records, QString());
        importDone = true;
    });
    while (count() == before && !importDone)
        std::this_thread::sleep_for(200us);
    const bool duringMerge = !importDone;
    const bool marked = vk::CProgramWiring::MarkAllForUpload();
    import.join();
    ASSERT_TRUE(duringMerge) << "the import was over before the save; make the file larger";

    EXPECT_TRUE(imported);
    EXPECT_TRUE(marked);
    EXPECT_EQ(count(), before + kRows);
    const auto file = Reopen();
    EXPECT_EQ(file->GetRecordList().GetCount(), before + kRows);
    // Every item of the file waits for the upload.
    for (int i = 0; i < file->GetRecordList().GetCount(); ++i)
        ASSERT_FALSE(file->GetRecordList().GetAt(i)->IsSynced()) << i;
}

// "Restore" in a sync's summary puts back the data folder from before the
// sync. What was written after the sync would go with it (an import that
// waited for the sync's turn, a new master password): the restore is refused
// with a word why, and both stay, in memory and in the file.
TEST_F(OneWriterTest, UndoingASyncKeepsWhatWasWrittenAfterIt)
{
    std::string handheldPath;
    CMainFrame& f = MakeFrameAndHandheld(handheldPath);
    bool asked = false, restored = false;
    bool passwordChanged = false;
    QStringList told;
    vk::SetModalRunner([&](QDialog& dialog) {
        auto* confirmation = qobject_cast<CSyncConfirmationDlg*>(&dialog);
        if (!confirmation) {
            dialog.accept();
            return dialog.result();
        }
        asked = true;
        const QString path = MakeImportFile(home.Base(), "Canoe", 20);
        std::thread import([&] {
            std::vector<CRecord*> records;
            importResult = CUtilities::GetInstance()->ImportFile(fmtText, path, records, QString());
        });
        import.join();
        SetCloudAccountService(std::make_shared<CAgreeingAccount>());
        passwordChanged = CUtilities::GetInstance()->ChangeMasterPassword(kNewPassword, QString());
        prompts.Clear();
        confirmation->RestoreButton()->click();
        told = prompts.ShownTexts();
        restored = confirmation->IsRestored();
        if (!restored)
            confirmation->DoneButton()->click();
        return dialog.result();
    });
    auto handheld = StartHandheld(f, handheldPath);
    ASSERT_TRUE(RunUntilTheSyncEnded(f, handheld));
    ASSERT_TRUE(RunUntil([&] { return asked; }));
    Settle();

    EXPECT_TRUE(importResult);
    EXPECT_TRUE(passwordChanged);
    EXPECT_FALSE(restored);
    EXPECT_EQ(told.size(), 1) << told.join(u'|').toStdString();
    const std::set<QString> memory = MemoryTitles();
    const std::set<QString> file = FileTitles();
    EXPECT_EQ(memory, file);
    EXPECT_EQ(Count(memory, QStringLiteral("Canoe ")), 20);
    EXPECT_TRUE(memory.count(QStringLiteral("Harbour Locker")));
    EXPECT_TRUE(wallet->CheckPassword(kNewPassword));
    EXPECT_TRUE(Reopen()->CheckPassword(kNewPassword));
}

} // namespace

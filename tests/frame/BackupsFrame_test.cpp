// The cloud backups page in the main window against the fake service: the
// list and its master mark, making and releasing the master backup,
// downloading one into a chosen folder, restoring the wallet from one, and
// the list worker's hand-over to a page that may be gone.
#include "RecordsFrameFixture.h"
#include "CloudFrameFixture.h"

#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <future>
#include <time.h>

#include "FakeCloudCodec.h"
#include "FakeCloudService.h"
#include "FakeCloudZip.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudSettings.h"
#include "cloud/ui/BackupListBox.h"
#include "cloud/ui/BackupView.h"
#include "controls/ColorBGButton.h"
#include "controls/ModalRunner.h"
#include "devicesync/ui/SyncConfirmationDlg.h"
#include "core/AttachmentCipher.h"
#include "res/StringTable.h"
#include "shell/BackupsFrameView.h"
#include "shell/MessageBoxPrompts.h"

using namespace frametest;

namespace {

const QString kAccountEmail = CFrameCloud::kEmail;

// Answers the folder chooser without a dialog and records each title. An empty folder member plays
// the user who cancels.
class FolderDesktop : public CFilterRecordingDesktop {
public:
    bool BrowseForFolder(QObject*, const QString& title, QString& path) override
    {
        titles << title;
        path = folder;
        return !folder.isEmpty();
    }
    QString folder;
    QStringList titles;
};

// Runs the main window with the fake cloud service behind it. Tests make backups on the service,
// drive the page through its real buttons, and then compare what the page shows with what the
// service and the wallet file hold.
class BackupsFrameTest : public RecordsFrameTest {
protected:
    void SetUp() override
    {
        RecordsFrameTest::SetUp();
        folders = std::make_shared<FolderDesktop>();
        files = folders;
        SetGuiServices(folders);
        cloud.Start(home.Base(), kPassword);
        // A fatal assertion inside a called helper leaves only that helper, so the failure has to
        // be asked for here before going on.
        if (HasFatalFailure())
            return;
        CBackupsFrameView::Register();
    }
    void TearDown() override
    {
        // The frame goes first, so the page no longer exists when its view is unregistered and the
        // service stops.
        frame.reset();
        UnregisterFrameView(kViewBackups);
        cloud.Stop();
        RecordsFrameTest::TearDown();
    }

    std::shared_ptr<CINIAppPrefs> Prefs() { return CAppPrefMgr::GetInstance()->GetPrefs(); }

    // Looked up at each call, since changing the view replaces the page. The result is null
    // without a frame or while another view is showing.
    CBackupView* Page()
    {
        auto* view = frame ? dynamic_cast<CBackupsFrameView*>(frame->CurrentView()) : nullptr;
        return view ? view->Page() : nullptr;
    }
    void OpenBackups()
    {
        ASSERT_TRUE(frame->ShowBackupsView(true));
        Settle();
        ASSERT_NE(Page(), nullptr);
    }
    std::string MakeBackup(bool lock = false) { return cloud.MakeBackup(lock); }
    // A click on a disabled button does nothing and would make a later check misleading, so the
    // state is asserted first. Settle() comes before the return so that callers can check the
    // outcome straight away.
    void Click(QPushButton* button)
    {
        ASSERT_TRUE(button->isVisible());
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        Settle();
    }
    void Select(int row)
    {
        Page()->List()->setCurrentRow(row);
        QApplication::processEvents();
    }
    // Deleted records stay in the list with a mark and are left out. The titles are sorted so that
    // comparisons do not depend on record order, and the items are locked while they are read.
    std::vector<QString> ShownTitles()
    {
        std::vector<QString> titles;
        const auto lock = wallet->LockItems();
        const CRecordList& records = wallet->GetRecordList();
        for (int i = 0; i < records.GetCount(); ++i) {
            const auto* r = static_cast<const CRecord*>(records.GetAt(i));
            if (!r->IsDeleted())
                titles.push_back(r->GetFieldDisplayText(0, false));
        }
        std::sort(titles.begin(), titles.end());
        return titles;
    }

    // Must stay ahead of the two references below, which are bound to its members.
    CFrameCloud cloud;
    peers::FakeCloudService& service = cloud.service;
    std::atomic<long>& clock = cloud.clock;
    std::shared_ptr<FolderDesktop> folders;
};

std::vector<QString> Sorted(std::vector<QString> texts)
{
    std::sort(texts.begin(), texts.end());
    return texts;
}

} // namespace

TEST(BackupDates, TheServiceTimeShowsInLocalTimeAndOtherTextsAsTheyCame)
{
    vktest::ScopedEnv env;
    // In this notation the sign counts westward, hence the minus for a zone east of UTC. 22:13:20
    // on the 14th becomes 01:13 AM on the 15th, and 21:00 becomes midnight of the next day.
    env.Set("TZ", "XYZ-3");  // three hours east of UTC, no daylight saving
    // The C library picks up a changed TZ only when told to; the same holds for the removal at the
    // end, which keeps later tests out of this zone.
    tzset();
    // Only a valid date and time in the service's form is converted. A bare number, another layout
    // and an impossible date such as month 13 pass through unchanged, and an empty text gets
    // wording of its own.
    const std::pair<const char*, const char*> cases[] = {
        {"2023-11-14 22:13:20", "November 15, 2023 at 01:13 AM"},
        {"2024-02-29 09:05:00", "February 29, 2024 at 12:05 PM"},
        {"2026-12-15 14:26:00", "December 15, 2026 at 05:26 PM"},
        {"2026-12-15 21:00:00", "December 16, 2026 at 12:00 AM"},
        {"1700000000", "1700000000"},
        {"14/11/2023", "14/11/2023"},
        {"2023-13-40 99:00:00", "2023-13-40 99:00:00"},
        {"", "Unknown date"},
    };
    for (const auto& [service, shown] : cases)
        EXPECT_EQ(CBackupView::DateText(service), QString::fromLatin1(shown)) << service;
    env.Set("TZ", std::nullopt);
    tzset();
}

TEST_F(BackupsFrameTest, ThePageListsTheBackupsAndMovesTheMasterMark)
{
    // Passing true locks the backup, which is what marks it as the master; the newer one is made
    // without the lock.
    const std::string older = MakeBackup(true);
    const std::string newer = MakeBackup();
    CMainFrame& f = MakeFrame();
    OpenBackups();
    CBackupView* page = Page();
    EXPECT_EQ(f.GetActiveView(), kViewBackups);
    EXPECT_EQ(page->Heading()->text(), QStringLiteral("Recent Backups"));
    EXPECT_FALSE(page->LoadingText()->isVisible());
    ASSERT_EQ(page->List()->count(), 2);
    const auto& entries = page->List()->Entries();
    EXPECT_EQ(entries[0].fileId.toStdString(), newer) << "newest first, as the service lists them";
    EXPECT_EQ(entries[0].dateText, CBackupView::DateText(peers::ServiceTime(clock.load())));
    EXPECT_FALSE(entries[0].master);
    EXPECT_TRUE(entries[1].master);
    // The buttons stay visible without a selection but cannot be pressed, as there is no entry for
    // them to act on.
    for (QPushButton* b : {static_cast<QPushButton*>(page->DownloadButton()),
                           static_cast<QPushButton*>(page->MakeMasterButton()),
                           static_cast<QPushButton*>(page->RestoreButton())}) {
        EXPECT_TRUE(b->isVisible());
        EXPECT_FALSE(b->isEnabled()) << "nothing selected yet";
    }

    Select(0);
    EXPECT_EQ(page->MakeMasterButton()->text(), QStringLiteral("MAKE MASTER"));
    QApplication::processEvents();
    const QImage picture = f.grab().toImage();
    EXPECT_TRUE(vktest::HasDetail(picture));
    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    EXPECT_TRUE(picture.save(dir + QStringLiteral("/backups-view.png")));

    // The master shows UNLOCK, and unlocking leaves no master.
    Select(1);
    EXPECT_EQ(page->MakeMasterButton()->text(), QStringLiteral("UNLOCK"));
    Click(page->MakeMasterButton());
    EXPECT_EQ(service.Backups().Locked(kAccountEmail.toStdString()), "");
    // Unlocking takes away only the mark; both backups stay in the list.
    ASSERT_EQ(page->List()->count(), 2);
    EXPECT_FALSE(page->List()->Entries()[0].master || page->List()->Entries()[1].master);

    // Any other entry becomes the master.
    Select(0);
    Click(page->MakeMasterButton());
    // Both sides are checked: the service must have the new lock, and the page must show it
    // without being opened again.
    EXPECT_EQ(service.Backups().Locked(kAccountEmail.toStdString()), newer);
    EXPECT_TRUE(page->List()->Entries()[0].master);
    EXPECT_NE(older, newer);
    // Neither unlocking nor choosing a master asks for confirmation.
    EXPECT_TRUE(prompts.ShownTexts().isEmpty());
}

TEST_F(BackupsFrameTest, WithoutBackupsOnlyTheCurrentDatabaseButtonShowsAndMakesTheFirst)
{
    // The backup is made from the records the service holds, so the wallet has to be uploaded
    // before there is anything to count.
    CCloudManager::GetInstance()->UploadChanges();
    MakeFrame();
    OpenBackups();
    CBackupView* page = Page();
    EXPECT_EQ(page->Heading()->text(), QStringLiteral("No backups yet"));
    EXPECT_TRUE(page->CurrentMasterButton()->isVisible());
    for (QWidget* w : {static_cast<QWidget*>(page->List()), static_cast<QWidget*>(page->DownloadButton()),
                       static_cast<QWidget*>(page->MakeMasterButton()), static_cast<QWidget*>(page->RestoreButton())})
        EXPECT_FALSE(w->isVisible());

    Click(page->CurrentMasterButton());
    const auto kept = service.Backups().For(kAccountEmail.toStdString());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].records, 4) << "the records the service has of this wallet";
    ASSERT_EQ(page->List()->count(), 1);
    // The first backup becomes the master straight away, without a second click.
    EXPECT_TRUE(page->List()->Entries()[0].master);
    EXPECT_EQ(page->List()->Entries()[0].recordCount, QStringLiteral("4"));
    EXPECT_EQ(page->Heading()->text(), QStringLiteral("Recent Backups"));
}

TEST_F(BackupsFrameTest, DownloadAsksForAFolderAndWritesTheBackupThere)
{
    MakeBackup(true);
    MakeFrame();
    OpenBackups();
    Select(0);

    // No folder chosen: nothing is asked of the service.
    service.ClearRequests();
    Click(Page()->DownloadButton());
    EXPECT_EQ(folders->titles, QStringList{QStringLiteral("Select location to save the backup")});
    EXPECT_TRUE(service.RequestsTo("backupDownload.php").empty());

    // From here on the chooser returns this folder, and the same button goes through with the
    // download.
    folders->folder = QString::fromStdString(home.Base()) + "/saved";
    QDir().mkpath(folders->folder);
    Click(Page()->DownloadButton());
    EXPECT_EQ(prompts.ShownTexts(), QStringList{CStringTable::Get(4)});
    const QStringList saved = QDir(folders->folder).entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    QFile file(folders->folder + "/" + saved[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    std::vector<peers::FakeZipEntry> entries;
    // Reading the file as an archive shows that the backup itself was saved, not just a file with
    // some reply in it.
    EXPECT_TRUE(peers::ReadZip(file.readAll().toStdString(), entries));
}

TEST_F(BackupsFrameTest, RestoreAsksFirstAndKeepsWhatTheServiceNeverHad)
{
    CCloudManager::GetInstance()->UploadChanges();
    const std::string backup = MakeBackup(true);
    // Taken before the later additions, this is the list the restore has to bring back.
    const std::vector<QString> backedUp = ShownTitles();
    ASSERT_EQ(backedUp.size(), 4u);

    // After the backup: a record that went up, one edited here only, and one
    // kept on this computer.
    Add(logins, personal, "Went Up Later", "u", "p", "");
    CCloudManager::GetInstance()->UploadChanges();
    Add(logins, personal, "Not Synced Yet", "u", "p", "");
    const CUID keptHere = Add(logins, travel, "Only Here", "me", "secret", "never uploaded");
    CRecord* kept = Find(keptHere);
    kept->SetLocal(true);
    ASSERT_TRUE(wallet->UpdateRecord(kept));
    // Read after the last edit, so any difference found later comes from the restore.
    const std::string fileBefore = vktest::ReadFile(wallet->GetPath().toStdString());

    CMainFrame& f = MakeFrame();
    OpenBackups();
    Select(0);

    // No: nothing is asked of the service, nothing changes.
    service.ClearRequests();
    // The answer has to be queued before the click, because the question is asked while the click
    // is being handled.
    prompts.QueueAnswer(kPromptNo);
    Click(Page()->RestoreButton());
    const QStringList asked = prompts.ShownTexts();
    ASSERT_EQ(asked.size(), 1);
    // Two records have not been uploaded, yet only one counts as an unsynced change: the local one
    // is reported in a sentence of its own.
    EXPECT_TRUE(asked[0].contains(QStringLiteral("1 change(s) made on this computer have not been synced yet")))
        << asked[0].toStdString();
    EXPECT_TRUE(asked[0].contains(QStringLiteral("1 record(s) kept on this computer only stay")));
    EXPECT_EQ(prompts.Shown()[0].buttons, EPromptButtons::YesNo);
    EXPECT_TRUE(service.RequestsTo("backupRestore.php").empty());
    // Comparing the whole file shows that a refusal leaves even the stored form of the wallet
    // untouched.
    EXPECT_EQ(vktest::ReadFile(wallet->GetPath().toStdString()), fileBefore);

    // Yes: the backup's records and the one kept here.
    prompts.Clear();
    prompts.QueueAnswer(kPromptYes);
    Click(Page()->RestoreButton());
    EXPECT_EQ(prompts.ShownTexts().size(), 1) << "the question; the summary tells the rest";
    // Four titles from the backup and the local one make five; both other additions are missing
    // from the expected list.
    std::vector<QString> expected = backedUp;
    expected.push_back(QStringLiteral("Only Here"));
    EXPECT_EQ(ShownTitles(), Sorted(expected));
    // Looked up again by its identifier rather than reached through the pointer from before the
    // restore.
    kept = Find(keptHere);
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(kept->IsLocal());
    EXPECT_EQ(kept->GetFieldDisplayText(2, false), QStringLiteral("secret"));
    // The attachment came back with its record.
    CRecord* ferryPass = Find(ferry);
    ASSERT_NE(ferryPass, nullptr);
    ASSERT_TRUE(ferryPass->HasAttachment());
    // The record naming its attachment is not enough; the file itself must be in the files folder
    // too.
    EXPECT_TRUE(QFile::exists(CAttachmentCipher::GetFilesFolder() + u'/' + ferryPass->GetAttachmentFileName()));
    EXPECT_TRUE(GetAppState()->m_bDashboardStale.load());

    // The file holds what the window shows.
    auto reopened = Reopen();
    // The file may still hold records marked as deleted, so only live ones are counted: four
    // restored and one kept.
    int live = 0;
    for (int i = 0; i < reopened->GetRecordList().GetCount(); ++i)
        live += reopened->GetRecordList().GetAt(i)->IsDeleted() ? 0 : 1;
    EXPECT_EQ(live, 5);
    EXPECT_NE(FindIn(*reopened, keptHere), nullptr);
    EXPECT_EQ(f.GetActiveView(), kViewBackups);
}

// A cloud restore tells what it restored, removed and kept as a local one
// does, with counts that add up, and where its way back is; making the
// master backup gives a word either way.
TEST_F(BackupsFrameTest, ACloudRestoreAndTheMasterBackupSayWhatTheyDid)
{
    // The wallet starts with four records and gains three, one uploaded, one unsent and one local.
    // These are the seven named in the summary.
    CCloudManager::GetInstance()->UploadChanges();
    MakeBackup(true);
    Add(logins, personal, "Went Up Later", "u", "p", "");
    CCloudManager::GetInstance()->UploadChanges();
    Add(logins, personal, "Not Synced Yet", "u", "p", "");
    CRecord* kept = Find(Add(logins, travel, "Only Here", "me", "secret", ""));
    kept->SetLocal(true);
    ASSERT_TRUE(wallet->UpdateRecord(kept));

    QStringList summary;
    // Starts as true, so the final check fails if the summary dialog never appears.
    bool wayBackOffered = true;
    // The dialog is read and accepted without being shown. Any other dialog is accepted as well,
    // so none can hold up the test.
    vk::SetModalRunner([&](QDialog& dialog) {
        if (auto* done = qobject_cast<CSyncConfirmationDlg*>(&dialog)) {
            done->adjustSize();
            const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
            QDir().mkpath(dir);
            EXPECT_TRUE(done->grab().toImage().save(dir + QStringLiteral("/cloud-restore-summary.png")));
            // Three texts and then three counts are added, so exactly six entries also prove that
            // the summary came up once.
            summary << done->ScopeText() << done->ItemsText() << done->NoteText();
            for (int row = 0; row < 3; ++row)
                summary << done->CountText(row);
            // isHidden() asks whether the button itself was hidden. isVisible() would be false
            // here in either case, because the dialog is never shown.
            wayBackOffered = !done->RestoreButton()->isHidden();
        }
        dialog.accept();
        return dialog.result();
    });
    MakeFrame();
    OpenBackups();
    Select(0);
    prompts.QueueAnswer(kPromptYes);
    Click(Page()->RestoreButton());
    ASSERT_EQ(summary.size(), 6);
    // 4 + 3 = 7 before; the four from the backup and the local one make 5 after.
    EXPECT_EQ(summary[0], QStringLiteral("Before the restore your wallet held 7 record(s); it now holds 5."));
    EXPECT_EQ(summary[1], QStringLiteral("No type or category was removed."));
    EXPECT_TRUE(summary[2].contains(QStringLiteral("restore another backup"))) << summary[2].toStdString();
    // The backup's four records are stored anew by the service's restore,
    // the two made after it go, the one kept here stays as it was.
    EXPECT_EQ(summary.mid(3), (QStringList{QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_FALSE(wayBackOffered) << "a put-back here would not undo the account's restore";

    // The master backup: made, or not, and said so.
    struct Case {
        const char* what;
        bool declined;
        QString said;
    };
    const Case cases[] = {
        {"made", false, QStringLiteral("now your master backup")},
        {"declined", true, QStringLiteral("could not be made")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The prepared reply reports status 0, so the page has to handle a refusal that arrives as
        // a normal HTTP 200. The first case has no such reply and gets the service's own answer.
        if (c.declined)
            service.QueueReply("backupRecords.php", peers::FakeReply{200, R"({"intStatus":0})", {}});
        prompts.Clear();
        Click(Page()->CurrentMasterButton());
        ASSERT_EQ(prompts.ShownTexts().size(), 1);
        EXPECT_TRUE(prompts.ShownTexts()[0].contains(c.said)) << prompts.ShownTexts()[0].toStdString();
    }
}

TEST_F(BackupsFrameTest, AListWorkerNeverReachesAPageThatIsGone)
{
    MakeBackup(true);
    // A gate for the service: the hook holds the list request until the test opens it, which fixes
    // the order of events without relying on timing.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> waiting{0};
    service.Sync().SetScriptHook([&](const std::string& script) {
        if (script == "backupList.php") {
            // Counted before waiting, so the test can tell that the request has arrived and is
            // being held.
            ++waiting;
            released.wait();
        }
    });
    CMainFrame& f = MakeFrame();
    // OpenBackups() is not used, because its Settle() would come while the list is still held
    // back.
    ASSERT_TRUE(f.ShowBackupsView(true));
    QApplication::processEvents();
    // Events have to keep running while the test waits, or the window could not do its part in
    // getting the request out.
    while (waiting.load() == 0)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(CBackupView::IsBackupThreadRunning());

    // The user moves on while the list is on its way; the page is gone.
    ASSERT_TRUE(f.ShowRecordsView(0));
    QApplication::processEvents();
    release.set_value();
    Settle();
    // The running mark has to clear even with no page left to take the result, or it would claim a
    // worker that has ended.
    EXPECT_FALSE(CBackupView::IsBackupThreadRunning());
    EXPECT_EQ(f.GetActiveView(), kViewRecords);
    EXPECT_FALSE(Prefs()->GetCachedBackupList().isEmpty()) << "the list was still kept for the next visit";
}

TEST_F(BackupsFrameTest, OpeningThePageDuringTheSyncShowsTheKeptListAndFetchesAfterIt)
{
    // The kept list names a backup the service does not have, so what the page shows tells which
    // of the two lists it came from.
    Prefs()->SetCachedBackupList(QStringLiteral(
        R"({"intStatus":1,"bkupList":{"backups":"1","lastBackupTime":"","lockedFileId":"old",)"
        R"("0":{"fid":"old","ts":"2020-01-01 00:00:00","recs":"3"}}})"));
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Holding the download keeps the sync running for as long as the test needs.
    FrameHooks().downloadChanges = [released] { released.wait(); };
    CMainFrame& f = MakeFrame();
    // Cleared before the sign-in, so the count at the end covers the sync and the page together.
    service.ClearRequests();
    ASSERT_TRUE(f.CloudLogin());
    ASSERT_TRUE(f.IsCloudSyncRunning());
    ASSERT_TRUE(f.ShowBackupsView(true));
    QApplication::processEvents();
    ASSERT_NE(Page(), nullptr);
    ASSERT_EQ(Page()->List()->count(), 1) << "the kept list at once";
    EXPECT_EQ(Page()->List()->Entries()[0].fileId, QStringLiteral("old"));
    EXPECT_TRUE(service.RequestsTo("backupList.php").empty()) << "not while the sync runs";

    release.set_value();
    Settle();
    // Exactly one fetch: the request put off during the sync is made up for once, not dropped and
    // not doubled.
    EXPECT_EQ(service.RequestsTo("backupList.php").size(), 1u);
    EXPECT_EQ(Page()->Heading()->text(), QStringLiteral("No backups yet")) << "the service's list now";
}

// A backup listed as made before the account's master password was last
// changed is refused before the service hears of it, and the user is told why
// in words that blame neither the connection nor another computer. The
// message as the program shows it is saved into build/gallery/.
TEST_F(BackupsFrameTest, ABackupOlderThanThePasswordIsRefusedAndSaysWhy)
{
    CCloudManager::GetInstance()->UploadChanges();
    MakeBackup(true);
    const std::string fileBefore = vktest::ReadFile(wallet->GetPath().toStdString());
    // Moves the clock on by a minute, so the password time set below is clearly later than the
    // backup's.
    clock += 60;
    // The password changed since; a sign-in keeps the account's password time.
    service.Accounts().Update(kAccountEmail.toStdString(),
                              [&](peers::FakeAccount& account) { account.passwordTime = clock.load(); });
    Prefs()->SetSyncTime(static_cast<int>(clock.load()), false);
    MakeFrame();
    OpenBackups();
    Select(0);

    CMessageBoxPrompts boxes;
    // Real message boxes take over from the scripted prompts, since the test wants the text and
    // look of what the user sees. The former object is kept so that it can be put back.
    IPrompts* scripted = vk::SetPrompts(&boxes);
    QStringList shown;
    QImage picture;
    // Sees the events of the whole program and acts only when a message box is shown. It works on
    // the test's own variables through pointers, which must be set before it is installed.
    struct SAnswerer : QObject
    {
        QStringList* texts = nullptr;
        QImage* picture = nullptr;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // False is returned on every path, so the box still receives its own show event.
            auto* box = qobject_cast<QMessageBox*>(watched);
            if (!box || event->type() != QEvent::Show)
                return false;
            *texts << box->text();
            // The question is answered Yes; the answer's picture is taken
            // once the box is laid out at its shown size.
            QTimer::singleShot(0, box, [box, shot = picture] {
                // Only the question has a Yes button. A box without one is the message that
                // follows, which is photographed before it is closed.
                if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                    yes->click();
                    return;
                }
                *shot = box->grab().toImage();
                // The click ends the box; otherwise the restore, and with it the test's own click,
                // would never return.
                box->button(QMessageBox::Ok)->click();
            });
            return false;
        }
    } answerer;
    answerer.texts = &shown;
    answerer.picture = &picture;
    service.ClearRequests();
    qApp->installEventFilter(&answerer);
    // Both boxes open and close inside this call, so the filter is needed only around it.
    Click(Page()->RestoreButton());
    qApp->removeEventFilter(&answerer);
    // Put back before the first assertion that could leave the test, because boxes is a local
    // object and must not stay registered after it is gone.
    vk::SetPrompts(scripted);

    // The question and then the refusal: the age of the backup is reported only after the user has
    // agreed to the restore.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1], QStringLiteral("This backup was made under an earlier master password, so its records "
                                       "cannot be read with your master password now and nothing was restored; "
                                       "please choose a backup made since your master password was last changed."));
    EXPECT_TRUE(service.RequestsTo("backupRestore.php").empty());
    EXPECT_EQ(vktest::ReadFile(wallet->GetPath().toStdString()), fileBefore);
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(vktest::HasDetail(picture));
    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    EXPECT_TRUE(picture.save(dir + QStringLiteral("/backup-under-an-earlier-password.png")));
}

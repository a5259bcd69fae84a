// The program as main() joins it: the services and frame hooks the wiring
// installs, and one run end to end against the fake cloud service on
// loopback: a new account with the sample records, the real main frame, a
// lock and an unlock, and a record added that reaches the service through the
// background upload.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "cloud/ui/AccountInfoView.h"
#include "cloud/ui/EnterEmailDialog.h"
#include "core/CloudAccountService.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "core/WalletSetAside.h"
#include "shell/AnchorPane.h"
#include "shell/BackupCreator.h"
#include "controls/ColorBGButton.h"
#include "controls/UnlockGate.h"
#include "core/Blowfish.h"
#include "exchange/ExportKey.h"
#include "exchange/VkxFormat.h"
#include "exchange/VkxWriter.h"
#include "platform/zip/ZipReader.h"
#include "shell/FrameHooks.h"
#include "shell/MainFrame.h"
#include "shell/ProgramWiring.h"
#include "shell/RecordsFrameView.h"
#include "shell/SetupDialogs.h"
#include "shell/SingleInstance.h"
#include "support/QtTestApp.h"
#include "support/StartupFixture.h"
#include "res/StringTable.h"
#include "controls/VellEditCtrl.h"
#include "views/FieldWnd.h"
#include "views/RecordDetailsForm.h"
#include "views/UnlockDlg.h"
#include "views/RecordListModel.h"
#include "views/RecordListPane.h"
#include "views/SearchEdit.h"
#include "views/UnlockPages.h"
#include "views/UpdatePasswordDialog.h"

namespace {

const std::string kWiredEmail = "wired@example.com";
const QString kWiredPassword = QStringLiteral("c0rrect horse");

void Click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// Serves the GUI thread until the frame's workers are done.
bool WaitForFrameWorkers(CMainFrame& frame, int milliseconds = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while ((frame.RunningWorkers() > 0 || frame.IsCloudSyncRunning()) && clock.elapsed() < milliseconds)
        QTest::qWait(10);
    QTest::qWait(20); // the posted "done" messages
    return frame.RunningWorkers() == 0;
}

// Runs the whole program in an instance of its own: each start's window goes
// to `atStart`, with the start's number (the first is 1), once the event loop
// turns. `starts`, when given, counts the starts.
int RunProgramIn(const QString& instance, const std::function<void(CMainFrame*, int)>& atStart,
                 int* starts = nullptr)
{
    int started = 0;
    const int exitCode = vk::RunProgram(false, [&](CVellkeeperApp::Options& options) {
        options.programFolder = vktest::BinDir();
        options.instanceName = instance;
        options.frameStarted = [frameStarted = options.frameStarted, &started, &atStart](QWidget* window) {
            frameStarted(window);
            const int start = ++started;
            QTimer::singleShot(0, window, [window, start, &atStart] {
                atStart(qobject_cast<CMainFrame*>(window), start);
            });
        };
    });
    if (starts)
        *starts = started;
    return exitCode;
}

// The later starts of a restart: the window closes once its workers are done.
void CloseAfterWorkers(CMainFrame* frame)
{
    EXPECT_TRUE(WaitForFrameWorkers(*frame));
    frame->close();
}

class ProgramRun : public vktest::StartupTest {
protected:
    void ScriptNewAccountWithSamples()
    {
        dialogs.Add<CEnterEmailDialog>([](CEnterEmailDialog& d) {
            d.EmailEdit()->setText(QString::fromStdString(kWiredEmail));
            Click(d.NextButton());
        });
        dialogs.Add<CSetPasswordDialog>([](CSetPasswordDialog& d) {
            d.PasswordEdit()->setText(kWiredPassword);
            d.ConfirmEdit()->setText(kWiredPassword);
            Click(d.NextButton());
        });
        dialogs.Add<CSetAccountTypeDialog>([](CSetAccountTypeDialog& d) { Click(d.NextButton()); });
        dialogs.Add<CSetupCompleteDialog>([](CSetupCompleteDialog& d) {
            d.SampleBox()->setChecked(true);
            Click(d.NextButton());
        });
    }

    vktest::ScriptedDialogs dialogs;
};

TEST_F(ProgramRun, WiringInstallsEveryServiceAndHookAndTakesThemAway)
{
    vk::RemoveAppServices();
    {
        vk::CProgramWiring wiring(false);
        const SFrameHooks& hooks = FrameHooks();
        EXPECT_TRUE(hooks.runLockSheet && hooks.runUpdatePassword && hooks.runActivateAccount &&
                    hooks.runEditCategories && hooks.markAllForUpload && hooks.downloadChanges &&
                    hooks.uploadChanges && hooks.runSharedRecordsAlert);
        EXPECT_NE(FindFrameView(kViewTypes), nullptr);
        EXPECT_NE(FindFrameView(kViewBackups), nullptr);
        EXPECT_NE(GetCloudAccountService(), nullptr);
        const auto options = vk::CProgramWiring::AppOptions();
        EXPECT_TRUE(options.makeFrame && options.frameStarted && options.exitBackup && options.importSamples &&
                    options.stopWorkers);

        // The navigation pane's account panel, refreshed when the pane is
        // told that the account changed.
        CAnchorPane pane;
        auto* account = qobject_cast<CAccountInfoView*>(pane.AccountPage());
        ASSERT_NE(account, nullptr);
        Prefs()->SetSyncMethod(3);
        pane.UpdateAccountInfo();
        EXPECT_EQ(account->SyncLabel()->text(), QStringLiteral("No Sync"));
    }
    EXPECT_EQ(qobject_cast<CAccountInfoView*>(CAnchorPane().AccountPage()), nullptr);
    EXPECT_FALSE(FrameHooks().runLockSheet || FrameHooks().uploadChanges || FrameHooks().markAllForUpload ||
                 FrameHooks().runEditCategories);
    EXPECT_EQ(FindFrameView(kViewTypes), nullptr);
    EXPECT_EQ(FindFrameView(kViewBackups), nullptr);
    EXPECT_EQ(GetCloudAccountService(), nullptr);
}

// The exit backup is the frame's real routine: a backup file appears, also
// when the window is already gone.
TEST_F(ProgramRun, ExitBackupWritesABackupFile)
{
    vk::CProgramWiring wiring(false);
    SetUpKnownComputer(kWiredEmail, kWiredPassword);
    ASSERT_TRUE(Wallet()->CreateDefaultContent());
    const QDir folder(CAppPrefMgr::GetInstance()->GetBackupFolder());
    ASSERT_TRUE(folder.entryList(QDir::Files).isEmpty());
    vk::CProgramWiring::AppOptions().exitBackup();
    const QStringList files = folder.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(CBackupCreator::IsBackupFileName(files.front()));
    EXPECT_EQ(prompts.ShownTexts(), QStringList());
}

// A record too long for the file does not stop the automatic backup: it is
// written cut, and the user is told which; a backup that cannot be written
// is told too, as nobody watches it.
TEST_F(ProgramRun, TheAutomaticBackupTellsWhatItCutAndThatItFailed)
{
    vk::CProgramWiring wiring(false);
    SetUpKnownComputer(kWiredEmail, kWiredPassword);
    ASSERT_TRUE(Wallet()->CreateDefaultContent());
    ASSERT_EQ(Wallet()->Load(), 0);
    auto* record = new CRecord;
    record->SetValueText(0, QStringLiteral("Ship's log"));
    record->SetNotesText(QString(int(vkx::kMaxFieldBytes) + 10, u'n'));
    ASSERT_TRUE(Wallet()->AddRecord(record));

    vk::CProgramWiring::AppOptions().exitBackup();
    const QDir folder(CAppPrefMgr::GetInstance()->GetBackupFolder());
    EXPECT_EQ(folder.entryList(QDir::Files).size(), 1);
    ASSERT_EQ(prompts.ShownTexts().size(), 1);
    EXPECT_TRUE(prompts.ShownTexts().front().contains(QStringLiteral("\"Ship's log\": Notes")))
        << prompts.ShownTexts().front().toStdString();

    // While the program is locked nothing of it shows: the word waits for
    // the unlock.
    prompts.Clear();
    vk::SetInterfaceLocked(true);
    vk::CProgramWiring::AppOptions().exitBackup();
    EXPECT_EQ(prompts.ShownTexts(), QStringList());
    vk::SetInterfaceLocked(false);
    QTest::qWait(20);  // what waited runs once the unlocking code is done
    EXPECT_EQ(prompts.ShownTexts().size(), 1);

    // From a worker (the backup after a password change, or when turned on)
    // the word comes on the interface thread; the worker does not wait.
    prompts.Clear();
    std::thread worker([] { CMainFrame::CreateAutomaticBackup(); });
    worker.join();
    EXPECT_TRUE(QTest::qWaitFor([this] { return prompts.ShownTexts().size() == 1; }, 2000));

    // The backup folder's place is taken by a file: nothing can be written.
    prompts.Clear();
    QDir(folder).removeRecursively();
    QFile blocker(folder.path());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    vk::CProgramWiring::AppOptions().exitBackup();
    EXPECT_EQ(prompts.ShownTexts(), QStringList{QStringLiteral("Backup failed. The backup file could not be written.")});
}

// A backup that starts while the master password is being changed waits for
// the change and is locked with the new password, the one the user will
// have when restoring it.
TEST_F(ProgramRun, ABackupDuringAPasswordChangeIsLockedWithTheNewPassword)
{
    vk::CProgramWiring wiring(false);
    SetUpKnownComputer(kWiredEmail, kWiredPassword);
    ASSERT_TRUE(Wallet()->CreateDefaultContent());
    ASSERT_EQ(Wallet()->Load(), 0);
    const QString newPassword = QStringLiteral("n3w battery staple");
    std::atomic<bool> written{false};
    std::thread backup;
    bool changed = false;
    {
        // The change holds the wallet's item lock from the re-encryption to
        // the new key; the backup starts meanwhile.
        const auto lock = Wallet()->LockItems();
        backup = std::thread([&written] { written = CMainFrame::CreateBackup(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        changed = Wallet()->ChangePassword(newPassword);
    }
    backup.join();
    ASSERT_TRUE(changed);
    ASSERT_TRUE(written);

    const QDir folder(CAppPrefMgr::GetInstance()->GetBackupFolder());
    const QStringList files = folder.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const std::string zip = QFile::encodeName(folder.filePath(files.front())).toStdString();
    std::vector<vkzip::ZipEntryInfo> entries;
    ASSERT_TRUE(vkzip::ListZip(zip, entries));
    std::string text;
    for (const auto& entry : entries) {
        if (entry.name.size() > 4 && entry.name.compare(entry.name.size() - 4, 4, ".vkx") == 0) {
            ASSERT_TRUE(vkzip::ReadZipEntry(zip, entry.name, text));
        }
    }
    ASSERT_FALSE(text.empty());
    EXPECT_NE(FindImportKey(text.c_str(), newPassword), nullptr);
    EXPECT_EQ(FindImportKey(text.c_str(), kWiredPassword), nullptr);
}

namespace {

// The decrypted texts of a protected backup's vKX file: every field of hex
// blocks, opened with the key its password makes.
std::set<std::string> BackupTexts(const QString& password)
{
    const QDir folder(CAppPrefMgr::GetInstance()->GetBackupFolder());
    const QStringList files = folder.entryList(QDir::Files);
    if (files.size() != 1)
        return {};
    const std::string zip = QFile::encodeName(folder.filePath(files.front())).toStdString();
    std::vector<vkzip::ZipEntryInfo> entries;
    std::string text;
    if (!vkzip::ListZip(zip, entries))
        return {};
    for (const auto& entry : entries)
        if (entry.name.size() > 4 && entry.name.compare(entry.name.size() - 4, 4, ".vkx") == 0 &&
            !vkzip::ReadZipEntry(zip, entry.name, text))
            return {};
    const std::unique_ptr<CBlowfish> key = FindImportKey(text.c_str(), password);
    if (!key)
        return {};
    std::set<std::string> texts;
    std::string field;
    auto take = [&] {
        const bool hex = !field.empty() && field.size() % 16 == 0 &&
                         field.find_first_not_of("0123456789ABCDEF") == std::string::npos;
        if (hex) {
            std::string bytes;
            for (std::size_t i = 0; i < field.size(); i += 2)
                bytes += static_cast<char>(std::stoi(field.substr(i, 2), nullptr, 16));
            texts.insert(key->DecryptText(bytes.data(), bytes.size()));
        }
        field.clear();
    };
    for (const char c : text) {
        if (c == ',' || c == '\r' || c == '\n')
            take();
        else
            field += c;
    }
    take();
    return texts;
}

} // namespace

// A backup copies the wallet under one short hold of the item lock and
// writes the copy without it: edits made meanwhile on another thread go
// through at once (before, the search and the form waited seconds for the
// whole write), and the file holds the wallet as it was copied, complete.
TEST_F(ProgramRun, ABackupIsWrittenFromACopyWhileTheWalletGoesOn)
{
    vk::CProgramWiring wiring(false);
    SetUpKnownComputer(kWiredEmail, kWiredPassword);
    ASSERT_TRUE(Wallet()->CreateDefaultContent());
    ASSERT_EQ(Wallet()->Load(), 0);
    const QStringList titles = {QStringLiteral("Harbor savings"), QStringLiteral("Attic key"),
                                QStringLiteral("Garden shed")};
    std::vector<CRecord*> records;
    for (const QString& title : titles) {
        auto* record = new CRecord;
        record->SetType(static_cast<CTypeItem*>(Wallet()->GetTypesList().GetAt(0)));
        record->SetValueText(0, title);
        record->SetValueText(1, title + QStringLiteral(" login"));
        ASSERT_TRUE(Wallet()->AddRecord(record));
        records.push_back(record);
    }

    bool editsWaited = false;
    std::future<bool> edits;
    const bool written = CMainFrame::CreateBackup([&] {
        // The form's edits, from another thread, while the backup is on.
        edits = std::async(std::launch::async, [&] {
            const auto lock = Wallet()->LockItems();
            records[0]->SetValueText(0, QStringLiteral("Harbor checking"));
            records[1]->SetDeleted(true);
            auto* added = new CRecord;
            added->SetValueText(0, QStringLiteral("Added meanwhile"));
            return Wallet()->UpdateRecord(records[0]) && Wallet()->UpdateRecord(records[1]) &&
                   Wallet()->AddRecord(added);
        });
        editsWaited = edits.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
    });
    ASSERT_TRUE(edits.valid());
    EXPECT_TRUE(edits.get());
    ASSERT_TRUE(written);
    EXPECT_FALSE(editsWaited) << "the backup held the item lock past its copy";

    const std::set<std::string> texts = BackupTexts(kWiredPassword);
    for (const QString& title : titles) {
        EXPECT_TRUE(texts.count(title.toStdString())) << title.toStdString();
        EXPECT_TRUE(texts.count((title + QStringLiteral(" login")).toStdString())) << title.toStdString();
    }
    for (const char* later : {"Harbor checking", "Added meanwhile"})
        EXPECT_FALSE(texts.count(later)) << later;
}

// The backup's copy is taken a stretch of records per hold of the item lock,
// yet it is the wallet of one moment: a change between two holds that a copy
// must not straddle (several records deleted at once, the master password
// changed, a change between every two holds) makes it begin again, and its
// texts always read with its own key.
TEST_F(ProgramRun, ABackupsCopyTakenInStretchesIsTheWalletOfOneMoment)
{
    vk::CProgramWiring wiring(false);
    SetUpKnownComputer(kWiredEmail, kWiredPassword);
    ASSERT_TRUE(Wallet()->CreateDefaultContent());
    ASSERT_EQ(Wallet()->Load(), 0);
    std::vector<CRecord*> records;
    for (int i = 0; i < 10; ++i) {
        auto* record = new CRecord;
        record->SetValueText(0, QStringLiteral("Record %1").arg(i));
        ASSERT_TRUE(Wallet()->AddRecord(record));
        records.push_back(record);
    }
    const auto liveTitles = [] {
        std::vector<std::string> titles;
        const auto lock = Wallet()->LockItems();
        const CRecordList& list = Wallet()->GetRecordList();
        for (int i = 0; i < list.GetCount(); ++i)
            if (!list.GetAt(i)->IsDeleted())
                titles.push_back(static_cast<const CRecord*>(list.GetAt(i))->GetValue(0).GetText());
        return titles;
    };
    struct SCase
    {
        const char* name;
        std::function<void(int hold)> change;
    };
    int flips = 0;
    const SCase cases[] = {
        {"two records deleted at once",
         [&](int hold) {
             if (hold != 1)
                 return;
             const auto lock = Wallet()->LockItems();
             records[1]->SetDeleted(true);
             records[8]->SetDeleted(true);
             EXPECT_TRUE(Wallet()->UpdateRecords({records[1], records[8]}));
         }},
        {"the master password changed",
         [&](int hold) {
             if (hold == 2) {
                 EXPECT_TRUE(Wallet()->ChangePassword(QStringLiteral("n3w battery staple")));
             }
         }},
        {"a change between every two holds",
         [&](int) {
             const auto lock = Wallet()->LockItems();
             records[5]->SetLocal(++flips % 2 == 1);
             EXPECT_TRUE(Wallet()->UpdateRecord(records[5]));
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        int hold = 0;
        const auto snapshot = CVkxWriter::TakeSnapshot(*Wallet(), 3, [&] { c.change(++hold); });
        ASSERT_TRUE(snapshot && snapshot->textKey);
        EXPECT_GE(hold, 3) << "the copy was not taken in stretches";
        std::vector<std::string> copied;
        for (const CRecord& record : snapshot->records)
            copied.push_back(
                snapshot->textKey->DecryptText(record.GetValue(0).Data(), std::size_t(record.GetValue(0).Length())));
        EXPECT_EQ(copied, liveTitles());
        // Compared, never printed: it is the wallet's master password.
        EXPECT_TRUE(snapshot->password == Wallet()->GetPassword()) << "the copy's password is not the wallet's";
    }
}

// main()'s own function runs the program; the test drives it from inside
// its event loop once the main window has started.
TEST_F(ProgramRun, NewAccountSamplesLockUnlockAndABackgroundUpload)
{
    ScriptNewAccountWithSamples();
    const QString instance = QString::fromStdString(home.Base()) + QStringLiteral("/instance");
    bool locked = false;
    bool added = false;
    int samples = 0;
    std::uint32_t addedId = 0;

    // Second step, from the event loop again: had the lock ended the
    // program, this would never run.
    auto addRecord = [&](CMainFrame* frame) {
        added = true;
        // A record written the way the views write one goes up through the
        // background upload.
        auto* record = new CRecord;
        record->SetType(static_cast<CTypeItem*>(Wallet()->GetTypesList().GetAt(0)));
        record->SetValueText(0, QStringLiteral("Added after the unlock"));
        EXPECT_TRUE(Wallet()->AddRecord(record));
        addedId = static_cast<std::uint32_t>(record->GetDUID());
        frame->StartBackgroundSync();
        EXPECT_TRUE(WaitForFrameWorkers(*frame));
        frame->close(); // the program ends with its main window
    };
    auto lockAndUnlock = [&](CMainFrame* frame) {
        locked = true;
        EXPECT_TRUE(dialogs.AllUsed());
        // The real main frame, shown, over a wallet with the sample records.
        EXPECT_EQ(CMainFrame::GetMainFrame(), frame);
        EXPECT_TRUE(frame->isVisible());
        samples = Wallet()->GetRecordList().GetCount();
        EXPECT_GT(samples, 0);
        // The load's sort kept the titles it decrypted, for the next sort.
        EXPECT_TRUE(static_cast<CRecord*>(Wallet()->GetRecordList().GetAt(0))->TitleSortKey().IsKept());
        CRecordsFrameView* records = frame->RecordsView();
        EXPECT_NE(records, nullptr);
        if (records) {
            EXPECT_EQ(records->ListPane()->Model()->rowCount(), samples);
            // A search leaves decrypted copies of the records behind it.
            records->ListPane()->SearchBox()->setText(QStringLiteral("a"));
            records->ListPane()->SearchBox()->setText(QString());
            EXPECT_TRUE(records->ListPane()->Model()->HasSearchTexts());
        }
        // The navigation pane's account panel names the new account.
        auto* account = qobject_cast<CAccountInfoView*>(frame->NavigationPane()->AccountPage());
        EXPECT_NE(account, nullptr);
        if (account) {
            EXPECT_EQ(account->EmailLabel()->text(), QString::fromStdString(kWiredEmail));
        }

        // The login at the end of start-up started the first sync.
        EXPECT_TRUE(WaitForFrameWorkers(*frame));
        EXPECT_GT(CAppPrefMgr::GetInstance()->m_nLastLoginStatus.load(), 0);

        // Locked: the frame hides behind the unlock sheet, the right password
        // brings it back.
        dialogs.Add<CUnlockDlg>([frame, instance](CUnlockDlg& d) {
            EXPECT_FALSE(frame->isVisible());
            // Nothing decrypted for the search is kept while locked.
            if (CRecordsFrameView* shown = frame->RecordsView()) {
                EXPECT_FALSE(shown->ListPane()->Model()->HasSearchTexts());
            }
            // Nor any title the record list's sorts keep.
            int keptTitles = 0;
            for (int i = 0; i < Wallet()->GetRecordList().GetCount(); ++i)
                keptTitles += static_cast<CRecord*>(Wallet()->GetRecordList().GetAt(i))->TitleSortKey().IsKept();
            EXPECT_EQ(keptTitles, 0);
            // A second start meanwhile calls the sheet forward, never the
            // hidden frame.
            CSingleInstance second(instance);
            EXPECT_FALSE(second.Claim());
            QTest::qWait(200);
            EXPECT_FALSE(frame->isVisible());
            EXPECT_TRUE(d.isVisible());
            d.Tabs()->setCurrentIndex(0);
            QTest::keyClicks(d.TextPage()->PasswordEdit(), kWiredPassword);
            Click(d.OkButton());
        });
        frame->LockNow();
        EXPECT_TRUE(dialogs.AllUsed());
        EXPECT_FALSE(frame->IsLocked());
        EXPECT_TRUE(frame->isVisible());
        EXPECT_TRUE(WaitForFrameWorkers(*frame));
        QTimer::singleShot(0, frame, [frame, &addRecord] { addRecord(frame); });
    };

    const int exitCode = RunProgramIn(instance, [&](CMainFrame* frame, int) { lockAndUnlock(frame); });
    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(locked);
    ASSERT_TRUE(added);
    EXPECT_EQ(CMainFrame::GetMainFrame(), nullptr);

    // The new account's first sync sent every sample up; the added record
    // followed.
    const auto server = service.Sync().Get(kWiredEmail);
    EXPECT_EQ(static_cast<int>(server.records.size()), samples + 1);
    EXPECT_EQ(server.records.count(addedId), 1u);
}

// At a lock on a computer that missed a change of the master password, the
// user types the account's current password and no longer knows the one this
// wallet uses: "I don't remember it" closes the program (said first), sets
// the wallet aside while nothing has it open, and starts again, where the
// account's password opens the new wallet. The earlier wallet is kept whole.
TEST_F(ProgramRun, AtALockTheWalletIsSetAsideByARestartAndNothingIsLost)
{
    const QString walletsOwn = QStringLiteral("earlier-words");
    const QString accounts = QStringLiteral("current-words");
    AddAccount(kWiredEmail, walletsOwn.toStdString());
    SetUpKnownComputer(kWiredEmail, walletsOwn);
    auto* record = new CRecord;
    record->SetValueText(0, QStringLiteral("only on this computer"));
    ASSERT_TRUE(Wallet()->AddRecord(record));
    CDatabaseObj::ReleaseInstance();
    const QString instance = QString::fromStdString(home.Base()) + QStringLiteral("/instance");
    const QString walletPath = CAppPrefMgr::GetInstance()->GetDataFolder() + QStringLiteral("/VellkeepDatabase.zdb");
    auto typeInto = [](CUnlockDlg& d, const QString& password) {
        d.Tabs()->setCurrentIndex(0);
        QTest::keyClicks(d.TextPage()->PasswordEdit(), password);
        Click(d.OkButton());
    };
    std::string bytesAtLock;
    int starts = 0;
    dialogs.Add<CUnlockDlg>([&](CUnlockDlg& d) { typeInto(d, walletsOwn); });
    auto lockAndForget = [&](CMainFrame* frame) {
        EXPECT_TRUE(WaitForFrameWorkers(*frame));
        // The master password changes on another computer.
        service.Accounts().Update(kWiredEmail, [&](peers::FakeAccount& a) {
            a.previousPasswordHash = a.passwordHash;
            a.passwordHash = peers::HashPassword(accounts.toStdString());
            a.passwordTime += 10;
        });
        dialogs.Add<CUnlockDlg>([&](CUnlockDlg& d) {
            bytesAtLock = vktest::ReadFile(QFile::encodeName(walletPath).toStdString());
            typeInto(d, accounts);
        });
        dialogs.Add<CUpdatePasswordDialog>([&](CUpdatePasswordDialog& d) {
            EXPECT_TRUE(d.SetAsideButton()->isVisibleTo(&d));
            prompts.Clear();
            prompts.QueueAnswer(kPromptYes);
            Click(d.SetAsideButton());
        });
        // The second start: the account's password opens the new wallet.
        dialogs.Add<CUnlockDlg>([&](CUnlockDlg& d) {
            // Told before the program ended, and where the earlier wallet is.
            const QStringList told = prompts.ShownTexts();
            ASSERT_GE(told.size(), 2);
            EXPECT_TRUE(told[0].contains(QStringLiteral("closes now to set it aside and then starts again")));
            EXPECT_TRUE(told[1].contains(QStringLiteral("were kept in")));
            typeInto(d, accounts);
        });
        frame->LockNow();
    };
    const int exitCode = RunProgramIn(
        instance,
        [&](CMainFrame* frame, int start) { start == 1 ? lockAndForget(frame) : CloseAfterWorkers(frame); },
        &starts);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(starts, 2);
    EXPECT_TRUE(dialogs.AllUsed());

    // The earlier wallet, as it was at the lock, in a folder of its own.
    const QDir earlier(CAppPrefMgr::GetInstance()->GetRootFolder() + QStringLiteral("/Earlier Wallets"));
    const QStringList kept = earlier.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_FALSE(bytesAtLock.empty());
    EXPECT_EQ(vktest::ReadFile(QFile::encodeName(earlier.filePath(kept.front()) +
                                                 QStringLiteral("/VellkeepDatabase.zdb"))
                                   .toStdString()),
              bytesAtLock);
    // The wallet here now uses the account's password and holds none of
    // the earlier one's records; nothing was counted, blocked or wiped.
    EXPECT_TRUE(Wallet()->CheckPassword(accounts));
    EXPECT_FALSE(Wallet()->CheckPassword(walletsOwn));
    EXPECT_EQ(CUnlockAttempt::FailedCount(), 0);
    EXPECT_TRUE(service.RequestsTo("blockAccount.php").empty());
}

// An edit typed and not saved when the lock came, then "I don't remember
// it": the edit is asked about before the program closes for the set-aside.
// Yes saves it into the wallet that is set aside; No leaves that wallet as it
// was at the lock; a save that fails (the description emptied) keeps the
// wallet in place and the edit open, and the sheet comes back.
// The title of a record of the wallet file, read as the program would open
// the file in place of this computer's (which it replaces).
QString StoredTitle(const QString& file, const QString& password, const CUID& uid)
{
    CDatabaseObj::ReleaseInstance();
    const QString here = CDatabaseObj::GetInstance()->GetPath();
    CDatabaseObj::ReleaseInstance();
    if (file != here && (!QFile::remove(here) || !QFile::copy(file, here)))
        return QStringLiteral("(not copied)");
    const auto wallet = CDatabaseObj::GetInstance();
    if (!wallet->CheckPassword(password) || !wallet->SetPassword(password) || wallet->OpenDatabase(1) != 0)
        return QStringLiteral("(does not open)");
    auto lock = wallet->LockItems();
    const auto* record = static_cast<const CRecord*>(wallet->GetRecordList().FindByUID(uid));
    return record ? record->GetValueText(0) : QStringLiteral("(no record)");
}

TEST_F(ProgramRun, AnEditUnsavedAtTheLockIsAskedAboutBeforeTheSetAside)
{
    enum class Answer { Save, DontSave, SaveFails };
    for (Answer answer : {Answer::Save, Answer::DontSave, Answer::SaveFails}) {
        SCOPED_TRACE(answer == Answer::Save ? "save" : answer == Answer::DontSave ? "don't save" : "the save fails");
        TearDown();
        SetUp();
        const QString walletsOwn = QStringLiteral("earlier-words");
        const QString accounts = QStringLiteral("current-words");
        const QString typed = QStringLiteral(" typed before the lock");
        AddAccount(kWiredEmail, walletsOwn.toStdString());
        SetUpKnownComputer(kWiredEmail, walletsOwn);
        auto* record = new CRecord;
        record->SetValueText(0, QStringLiteral("only on this computer"));
        ASSERT_TRUE(Wallet()->AddRecord(record));
        const CUID uid = record->GetUID();
        CDatabaseObj::ReleaseInstance();
        const QString instance = QString::fromStdString(home.Base()) + QStringLiteral("/instance");
        const QString walletPath =
            CAppPrefMgr::GetInstance()->GetDataFolder() + QStringLiteral("/VellkeepDatabase.zdb");
        auto typeInto = [](CUnlockDlg& d, const QString& password) {
            d.Tabs()->setCurrentIndex(0);
            QTest::keyClicks(d.TextPage()->PasswordEdit(), password);
            Click(d.OkButton());
        };
        std::string bytesAtLock;
        int starts = 0;
        dialogs.Add<CUnlockDlg>([&](CUnlockDlg& d) { typeInto(d, walletsOwn); });
        auto editLockAndForget = [&](CMainFrame* frame) {
            EXPECT_TRUE(WaitForFrameWorkers(*frame));
            CRecordDetailsForm* form = frame->RecordsView()->Form();
            ASSERT_TRUE(form->ShowRecord(uid, true));
            if (answer == Answer::SaveFails)
                form->Description()->ValueEdit()->clear();
            else
            {
                form->Description()->ValueEdit()->moveCursor(QTextCursor::End);
                form->Description()->ValueEdit()->insertPlainText(typed);
            }
            ASSERT_TRUE(form->IsEditMode());
            ASSERT_TRUE(form->HasChanges());
            service.Accounts().Update(kWiredEmail, [&](peers::FakeAccount& a) {
                a.previousPasswordHash = a.passwordHash;
                a.passwordHash = peers::HashPassword(accounts.toStdString());
                a.passwordTime += 10;
            });
            dialogs.Add<CUnlockDlg>([&](CUnlockDlg& d) {
                bytesAtLock = vktest::ReadFile(QFile::encodeName(walletPath).toStdString());
                typeInto(d, accounts);
            });
            dialogs.Add<CUpdatePasswordDialog>([&](CUpdatePasswordDialog& d) {
                prompts.Clear();
                prompts.QueueAnswer(kPromptYes); // take the records from the account
                prompts.QueueAnswer(answer == Answer::DontSave ? kPromptNo : kPromptYes); // save the edit?
                Click(d.SetAsideButton());
            });
            if (answer == Answer::SaveFails) {
                // The sheet again: the user finds the wallet's own password
                // after all; the edit is still open with what was typed.
                dialogs.Add<CUnlockDlg>([&](CUnlockDlg& d) {
                    const QStringList told = prompts.ShownTexts();
                    ASSERT_GE(told.size(), 2);
                    EXPECT_EQ(told[1], CStringTable::Get(26));
                    EXPECT_FALSE(told.join(u'\n').contains(QStringLiteral("were kept in")));
                    // The service refuses it now: the update dialog is
                    // cancelled and the wallet opened unsynced.
                    dialogs.Close<CUpdatePasswordDialog>();
                    prompts.QueueAnswer(kPromptYes);
                    typeInto(d, walletsOwn);
                });
            } else {
                dialogs.Add<CUnlockDlg>([&](CUnlockDlg& d) {
                    const QStringList told = prompts.ShownTexts();
                    ASSERT_GE(told.size(), 3);
                    EXPECT_TRUE(told[0].contains(QStringLiteral("closes now to set it aside")));
                    EXPECT_EQ(told[1], CStringTable::Get(26));
                    EXPECT_TRUE(told[2].contains(QStringLiteral("were kept in")));
                    typeInto(d, accounts);
                });
            }
            frame->LockNow();
            if (answer == Answer::SaveFails) {
                EXPECT_FALSE(frame->IsLocked());
                EXPECT_TRUE(form->IsEditMode());
                EXPECT_TRUE(form->Description()->GetValue().isEmpty());
                form->CancelEdit();
                frame->close();
            }
        };
        const int exitCode = RunProgramIn(
            instance,
            [&](CMainFrame* frame, int start) { start == 1 ? editLockAndForget(frame) : CloseAfterWorkers(frame); },
            &starts);
        EXPECT_EQ(exitCode, 0);
        EXPECT_TRUE(dialogs.AllUsed());
        EXPECT_EQ(CUnlockAttempt::FailedCount(), 0);
        EXPECT_TRUE(service.RequestsTo("blockAccount.php").empty());
        const QDir earlier(CAppPrefMgr::GetInstance()->GetRootFolder() + QStringLiteral("/Earlier Wallets"));
        const QStringList kept = earlier.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        if (answer == Answer::SaveFails) {
            // Nothing set aside: the wallet opens with its own password and
            // holds the record as it was.
            EXPECT_EQ(starts, 1);
            EXPECT_TRUE(kept.isEmpty());
            EXPECT_EQ(StoredTitle(walletPath, walletsOwn, uid), QStringLiteral("only on this computer"));
            continue;
        }
        EXPECT_EQ(starts, 2);
        ASSERT_EQ(kept.size(), 1);
        const QString earlierWallet = earlier.filePath(kept.front()) + QStringLiteral("/VellkeepDatabase.zdb");
        // Not saved: the earlier wallet is the one at the lock, byte for byte.
        if (answer == Answer::DontSave) {
            EXPECT_EQ(vktest::ReadFile(QFile::encodeName(earlierWallet).toStdString()), bytesAtLock);
        }
        EXPECT_TRUE(Wallet()->CheckPassword(accounts));
        // The earlier wallet opens with its own password and holds the
        // record with the edit when it was saved.
        EXPECT_EQ(StoredTitle(earlierWallet, walletsOwn, uid),
                  answer == Answer::Save ? QStringLiteral("only on this computer") + typed
                                         : QStringLiteral("only on this computer"));
    }
}


// The same user at the lock: the edit saved, then the program killed after
// its window closed for the set-aside (as its workers stop) or just before
// the set-aside begins. Nothing of the set-aside is on disk yet, so the next
// start finds the wallet in place, holding the saved edit: the user, who
// still does not remember its password, chooses "I don't remember it" again
// and the wallet set aside then opens with its own password and holds the
// edit. Nothing is counted, blocked or wiped. Each killed run is a child
// process of its own (a case apart, so that it is forked from a process that
// has not yet run the program).
class ProgramKilledAtTheLock : public ProgramRun {};

TEST_F(ProgramKilledAtTheLock, KilledBetweenTheSaveAndTheSetAsideTheNextStartLosesNoSavedEdit)
{
    enum class KillAt { WindowClosed, SetAsideBegins };
    for (KillAt killAt : {KillAt::WindowClosed, KillAt::SetAsideBegins}) {
        SCOPED_TRACE(killAt == KillAt::WindowClosed ? "killed as the workers stop after the window closed"
                                                    : "killed as the set-aside begins");
        TearDown();
        SetUp();
        prompts.Clear();
        const QString walletsOwn = QStringLiteral("earlier-words");
        const QString accounts = QStringLiteral("current-words");
        const QString typed = QStringLiteral(" typed before the lock");
        const QString saved = QStringLiteral("only on this computer") + typed;
        AddAccount(kWiredEmail, walletsOwn.toStdString());
        SetUpKnownComputer(kWiredEmail, walletsOwn);
        auto* record = new CRecord;
        record->SetValueText(0, QStringLiteral("only on this computer"));
        ASSERT_TRUE(Wallet()->AddRecord(record));
        const CUID uid = record->GetUID();
        CDatabaseObj::ReleaseInstance();
        const QString instance = QString::fromStdString(home.Base()) + QStringLiteral("/instance");
        const QString walletPath =
            CAppPrefMgr::GetInstance()->GetDataFolder() + QStringLiteral("/VellkeepDatabase.zdb");
        const QDir earlier(CAppPrefMgr::GetInstance()->GetRootFolder() + QStringLiteral("/Earlier Wallets"));
        auto typeInto = [](CUnlockDlg& d, const QString& password) {
            d.Tabs()->setCurrentIndex(0);
            QTest::keyClicks(d.TextPage()->PasswordEdit(), password);
            Click(d.OkButton());
        };
        // "I don't remember it", Yes to taking the records from the account.
        auto setAside = [&](CUpdatePasswordDialog& d, bool saveEdit) {
            prompts.Clear();
            prompts.QueueAnswer(kPromptYes);
            if (saveEdit)
                prompts.QueueAnswer(kPromptYes);
            Click(d.SetAsideButton());
        };
        // The account's password changed on another computer (the service
        // runs in this process: the killed run starts offline, so that only
        // its lock sees the change).
        service.Accounts().Update(kWiredEmail, [&](peers::FakeAccount& a) {
            a.previousPasswordHash = a.passwordHash;
            a.passwordHash = peers::HashPassword(accounts.toStdString());
            a.passwordTime += 10;
        });

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto die = [this] {
                // A failure seen here ends the child otherwise than by the kill.
                if (HasFailure())
                    _exit(2);
                ::raise(SIGKILL);
            };
            if (killAt == KillAt::SetAsideBegins)
                SetWalletAsideStepHookForTests([die](int step) {
                    if (step == 0)
                        die();
                });
            online = false;
            dialogs.Add<CUnlockDlg>([&](CUnlockDlg& d) { typeInto(d, walletsOwn); });
            vk::RunProgram(false, [&](CVellkeeperApp::Options& options) {
                options.programFolder = vktest::BinDir();
                options.instanceName = instance;
                if (killAt == KillAt::WindowClosed)
                    options.stopWorkers = [stop = options.stopWorkers, die] {
                        stop();
                        die();
                    };
                options.frameStarted = [&, started = options.frameStarted](QWidget* window) {
                    started(window);
                    QTimer::singleShot(0, window, [&, window] {
                        auto* frame = qobject_cast<CMainFrame*>(window);
                        EXPECT_TRUE(WaitForFrameWorkers(*frame));
                        CRecordDetailsForm* form = frame->RecordsView()->Form();
                        ASSERT_TRUE(form->ShowRecord(uid, true));
                        form->Description()->ValueEdit()->moveCursor(QTextCursor::End);
                        form->Description()->ValueEdit()->insertPlainText(typed);
                        ASSERT_TRUE(form->HasChanges());
                        online = true;
                        dialogs.Add<CUnlockDlg>([&](CUnlockDlg& d) { typeInto(d, accounts); });
                        dialogs.Add<CUpdatePasswordDialog>([&](CUpdatePasswordDialog& d) { setAside(d, true); });
                        frame->LockNow();
                    });
                };
            });
            _exit(3); // the program went past the step it was to be killed at
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the killed run ended with " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        // Nothing was set aside yet; the saved edit is in the wallet here.
        EXPECT_TRUE(earlier.entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());

        // The next start: the account's password, "I don't remember it"
        // again; the wallet is set aside before it is opened, and the new
        // one opens with the account's password.
        CDatabaseObj::ReleaseInstance();
        CAppPrefMgr::SetInstance(nullptr);
        {
            CAppPrefMgr::Options options;
            options.isRemovable = [](const QString&) { return false; };
            CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
        }
        int starts = 0;
        dialogs.Add<CUnlockDlg>([&](CUnlockDlg& d) { typeInto(d, accounts); });
        dialogs.Add<CUpdatePasswordDialog>([&](CUpdatePasswordDialog& d) { setAside(d, false); });
        const int exitCode =
            RunProgramIn(instance, [](CMainFrame* frame, int) { CloseAfterWorkers(frame); }, &starts);
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(starts, 1);
        EXPECT_TRUE(dialogs.AllUsed());
        const QStringList told = prompts.ShownTexts();
        ASSERT_FALSE(told.isEmpty());
        EXPECT_TRUE(told.back().contains(QStringLiteral("were kept in")));
        EXPECT_EQ(CUnlockAttempt::FailedCount(), 0);
        EXPECT_TRUE(service.RequestsTo("blockAccount.php").empty());
        EXPECT_TRUE(Wallet()->CheckPassword(accounts));
        const QStringList kept = earlier.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(StoredTitle(earlier.filePath(kept.front()) + QStringLiteral("/VellkeepDatabase.zdb"), walletsOwn,
                              uid)
                      .toStdString(),
                  saved.toStdString());
    }
}

} // namespace

// The program as main() joins it: the services and frame hooks the wiring
// installs, and one run end to end against the fake cloud service on
// loopback: a new account with the sample records, the real main frame, a
// lock and an unlock, and a record added that reaches the service through the
// background upload.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include "cloud/ui/EnterEmailDialog.h"
#include "core/CloudAccountService.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "shell/ColorBGButton.h"
#include "shell/FrameHooks.h"
#include "shell/MainFrame.h"
#include "shell/ProgramWiring.h"
#include "shell/SetupDialogs.h"
#include "support/QtTestApp.h"
#include "support/StartupFixture.h"
#include "views/UnlockDlg.h"
#include "views/UnlockPages.h"

namespace {

const std::string kEmail = "wired@example.com";
const QString kPassword = QStringLiteral("c0rrect horse");

void Click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton);
}

// Serves the GUI thread until the frame's workers are done.
bool WaitForWorkers(CMainFrame& frame, int milliseconds = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while ((frame.RunningWorkers() > 0 || frame.IsCloudSyncRunning()) && clock.elapsed() < milliseconds)
        QTest::qWait(10);
    QTest::qWait(20); // the posted "done" messages
    return frame.RunningWorkers() == 0;
}

class ProgramRun : public vktest::StartupTest {
protected:
    // The options main() runs with, in this test's folders.
    static CVellkeeperApp::Options TestOptions()
    {
        CVellkeeperApp::Options options = vk::CProgramWiring::AppOptions();
        options.programFolder = vktest::BinDir();
        options.singleInstance = false;
        return options;
    }

    void ScriptNewAccountWithSamples()
    {
        dialogs.Add<CEnterEmailDialog>([](CEnterEmailDialog& d) {
            d.EmailEdit()->setText(QString::fromStdString(kEmail));
            Click(d.NextButton());
        });
        dialogs.Add<CSetPasswordDialog>([](CSetPasswordDialog& d) {
            d.PasswordEdit()->setText(kPassword);
            d.ConfirmEdit()->setText(kPassword);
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
                    hooks.markAllForUpload && hooks.downloadChanges && hooks.uploadChanges);
        EXPECT_NE(GetCloudAccountService(), nullptr);
        const auto options = vk::CProgramWiring::AppOptions();
        EXPECT_TRUE(options.makeFrame && options.frameStarted && options.exitBackup && options.importSamples &&
                    options.stopWorkers);
    }
    EXPECT_FALSE(FrameHooks().runLockSheet || FrameHooks().uploadChanges || FrameHooks().markAllForUpload);
    EXPECT_EQ(GetCloudAccountService(), nullptr);
}

TEST_F(ProgramRun, NewAccountSamplesLockUnlockAndABackgroundUpload)
{
    vk::CProgramWiring wiring(false);
    ScriptNewAccountWithSamples();
    auto app = std::make_unique<CVellkeeperApp>(TestOptions());
    ASSERT_TRUE(app->InitInstance());
    EXPECT_TRUE(dialogs.AllUsed());

    // The real main frame, shown, over a wallet with the sample records.
    auto* frame = qobject_cast<CMainFrame*>(app->MainWindow());
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(CMainFrame::GetMainFrame(), frame);
    const int samples = Wallet()->GetRecordList().GetCount();
    EXPECT_GT(samples, 0);

    // The login at the end of start-up started the first sync, which sends
    // every item of the new account up.
    ASSERT_TRUE(WaitForWorkers(*frame));
    EXPECT_GT(CAppPrefMgr::GetInstance()->m_nLastLoginStatus.load(), 0);
    EXPECT_EQ(static_cast<int>(service.Sync().Get(kEmail).records.size()), samples);

    // Locked: the frame hides behind the unlock sheet, the right password
    // brings it back.
    QSignalSpy lastWindow(qApp, &QGuiApplication::lastWindowClosed);
    dialogs.Add<CUnlockDlg>([frame](CUnlockDlg& d) {
        EXPECT_FALSE(frame->isVisible());
        d.Tabs()->setCurrentIndex(0);
        QTest::keyClicks(d.TextPage()->PasswordEdit(), kPassword);
        Click(d.OkButton());
    });
    frame->LockNow();
    EXPECT_TRUE(dialogs.AllUsed());
    EXPECT_FALSE(frame->IsLocked());
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(lastWindow.count(), 0); // the program did not end with the sheet
    ASSERT_TRUE(WaitForWorkers(*frame));

    // A record written the way the views write one reaches the service
    // through the background upload.
    auto* record = new CRecord;
    record->SetType(static_cast<CTypeItem*>(Wallet()->GetTypesList().GetAt(0)));
    record->SetValueText(0, QStringLiteral("Added after the unlock"));
    ASSERT_TRUE(Wallet()->AddRecord(record));
    const auto recordId = static_cast<std::uint32_t>(record->GetDUID());
    frame->StartBackgroundSync();
    ASSERT_TRUE(WaitForWorkers(*frame));
    EXPECT_EQ(service.Sync().Get(kEmail).records.count(recordId), 1u);

    frame->close();
    app->ExitInstance();
    app.reset();
    EXPECT_EQ(CMainFrame::GetMainFrame(), nullptr);
}

} // namespace

// The frame's cloud login and post-login sync against the fake service.
#include "FrameFixture.h"

#include "FakeCloudCodec.h"
#include "FakeCloudService.h"
#include "support/FakeServiceSetup.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudSettings.h"
#include "core/AppState.h"
#include "controls/IconListBox.h"
#include "res/StringTable.h"
#include "shell/AnchorPane.h"
#include "shell/SettingsListPane.h"
#include "shell/SettingsSync.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>

using namespace frametest;

namespace {

class FrameCloudTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        online = true;
        vktest::UseFakeService(service, home.Base());
        vktest::PutCloudAccount(service, "user@example.com", "secret", "uuid-user");
        CAppPrefMgr::GetInstance()->SetAccountEmail(QStringLiteral("user@example.com"));
        Prefs()->SetSyncMethod(1);
        FrameHooks().downloadChanges = [this] { ++downloads; };
        FrameHooks().uploadChanges = [this] { ++uploads; };
    }
    void TearDown() override
    {
        frame.reset();
        service.Stop();
        FrameTest::TearDown();
    }
    void QueueLogin(int code)
    {
        service.QueueReply("login.php", peers::FakeReply{200,
                                                         "{\"auth\":" + std::to_string(code) +
                                                             ",\"syncMethod\":\"1\",\"passwordTime\":\"5\"}",
                                                         {}});
    }
    // Runs the event loop until the post-login sync and the account check
    // that follows it are over.
    void WaitForSync(CMainFrame& f)
    {
        QElapsedTimer clock;
        clock.start();
        while ((f.IsCloudSyncRunning() || f.RunningWorkers() > 0) && clock.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::processEvents();
    }

    peers::FakeCloudService service;
    std::atomic<int> downloads{0};
    std::atomic<int> uploads{0};
};

} // namespace

TEST_F(FrameCloudTest, PasswordChangedElsewhereThenSyncThenAccountCheck)
{
    int updates = 0;
    FrameHooks().runUpdatePassword = [&](QWidget*) { return ++updates, true; };
    CMainFrame& f = MakeFrame();
    QueueLogin(8);
    QueueLogin(1);
    ASSERT_TRUE(f.CloudLogin());
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(service.RequestsTo("login.php").size(), 2u);
    EXPECT_EQ(CAppPrefMgr::GetInstance()->m_nLastLoginStatus.load(), 1);
    // A second request while the sync runs answers true and logs in no more.
    EXPECT_TRUE(f.CloudLogin());
    EXPECT_EQ(service.RequestsTo("login.php").size(), 2u);
    WaitForSync(f);
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(uploads, 1);
    EXPECT_FALSE(f.IsCloudSyncRunning());
    EXPECT_EQ(service.RequestsTo("checkUser.php").size(), 1u);
    EXPECT_GE(records.refreshes, 1);
}

// The wallet's own password refused as a wrong one (4): the service may
// answer so to a password several changes old. Sync Now (F5) and the switch
// to cloud sync lead to the update-password dialog and go on with the new
// password, and a background upload sends nothing under the old key.
TEST_F(FrameCloudTest, TheWalletsOwnPasswordRefusedLeadsToTheUpdateDialog)
{
    int updates = 0;
    FrameHooks().runUpdatePassword = [&](QWidget*) { return ++updates, true; };
    Prefs()->SetSyncMethod(3);
    CMainFrame& f = MakeFrame();

    service.QueueReply("saveSyncMethod.php", peers::FakeReply{200, "{\"auth\":4,\"save\":0}", {}});
    service.QueueReply(
        "saveSyncMethod.php",
        peers::FakeReply{200, "{\"auth\":1,\"save\":1,\"syncMethod\":\"1\",\"passwordTime\":\"5\"}", {}});
    QueueLogin(1);
    EXPECT_TRUE(f.SwitchToCloudSync());
    WaitForSync(f);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(Prefs()->GetSyncMethod(), 1);
    EXPECT_EQ(downloads, 1);

    QueueLogin(4);
    QueueLogin(1);
    EXPECT_TRUE(f.SyncNow());
    WaitForSync(f);
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(downloads, 2);
    EXPECT_TRUE(prompts.ShownTexts().isEmpty()) << prompts.ShownTexts().join('|').toStdString();

    const int uploadsBefore = uploads;
    QueueLogin(4);
    f.StartBackgroundSync();
    WaitForSync(f);
    EXPECT_EQ(uploads, uploadsBefore);
}

TEST_F(FrameCloudTest, CodesThatDoNotSyncAndTheOfflineRoads)
{
    int activations = 0;
    FrameHooks().runActivateAccount = [&](QWidget*) { ++activations; };
    CMainFrame& f = MakeFrame();

    QueueLogin(10);  // e-mail not confirmed: the dialog, no sync
    EXPECT_FALSE(f.CloudLogin());
    EXPECT_EQ(activations, 1);
    WaitForSync(f);
    EXPECT_EQ(downloads, 0);

    // No connection: nothing is sent; the list is refreshed.
    service.ClearRequests();
    online = false;
    const int refreshes = records.refreshes;
    EXPECT_FALSE(f.CloudLogin());
    QApplication::processEvents();
    EXPECT_GT(records.refreshes, refreshes);
    EXPECT_TRUE(service.Requests().empty());

    // Offline mode: nothing is sent either.
    online = true;
    Prefs()->SetOfflineMode(1);
    EXPECT_FALSE(f.CloudLogin());
    EXPECT_TRUE(service.Requests().empty());

    // A changed password that the user does not take over leaves the
    // wallet open and unsynced, and says so.
    Prefs()->SetOfflineMode(0);
    int updates = 0;
    FrameHooks().runUpdatePassword = [&updates](QWidget*) { return ++updates, false; };
    prompts.Clear();
    QueueLogin(2);
    EXPECT_FALSE(f.CloudLogin());
    EXPECT_EQ(downloads, 0);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(prompts.ShownTexts().size(), 1);
    EXPECT_FALSE(CAppPrefMgr::GetInstance()->m_nLastLoginStatus.load() == 1);
    // Declined at the unlock just before: the login after it does not ask
    // again, a later one does.
    GetAppState()->m_bPasswordUpdateDeclined = true;
    QueueLogin(2);
    EXPECT_FALSE(f.CloudLogin());
    EXPECT_EQ(updates, 1);
    QueueLogin(2);
    EXPECT_FALSE(f.CloudLogin());
    EXPECT_EQ(updates, 2);
    EXPECT_EQ(downloads, 0);
}

TEST_F(FrameCloudTest, BackgroundUploadOnlyWhenLoggedInForSync)
{
    CMainFrame& f = MakeFrame();
    CAppPrefMgr::GetInstance()->m_nLastLoginStatus = 10;
    f.StartBackgroundSync();
    WaitForSync(f);
    EXPECT_EQ(uploads, 0);
    EXPECT_TRUE(service.RequestsTo("login.php").empty());

    CAppPrefMgr::GetInstance()->m_nLastLoginStatus = 1;
    QueueLogin(1);
    f.StartBackgroundSync();
    WaitForSync(f);
    EXPECT_EQ(uploads, 1);
    EXPECT_TRUE(GetAppState()->m_bDashboardStale.load());

    Prefs()->SetSyncMethod(2);  // no cloud: nothing goes up
    f.StartBackgroundSync();
    WaitForSync(f);
    EXPECT_EQ(uploads, 1);
}

TEST_F(FrameCloudTest, BackupsGateMovesALocalSyncUserToCloudSync)
{
    Prefs()->SetSyncMethod(2);
    int updates = 0;
    FrameHooks().runUpdatePassword = [&](QWidget*) { return ++updates, true; };
    CMainFrame& f = MakeFrame();
    auto menuHas = [&f](int id) {
        const std::vector<int> ids = f.MenuItemIds();
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    EXPECT_TRUE(menuHas(vk::cmd::ID_BTN_BACKUP));

    // No on message 16: nothing changes.
    prompts.QueueAnswer(kPromptNo);
    EXPECT_FALSE(f.ShowBackupsView(true));
    EXPECT_EQ(prompts.ShownTexts().value(0), CStringTable::Get(16));
    EXPECT_EQ(f.GetActiveView(), kViewRecords);
    EXPECT_EQ(Prefs()->GetActiveView(), kViewRecords);
    EXPECT_TRUE(service.RequestsTo("saveSyncMethod.php").empty());
    EXPECT_EQ(Prefs()->GetSyncMethod(), 2);

    // Yes: the service takes the new method first (a password changed on
    // another device is taken over on the way), then everything syncs.
    Prefs()->SetPasswordChanged(1);
    service.QueueReply("saveSyncMethod.php", peers::FakeReply{200, "{\"auth\":8,\"save\":0}", {}});
    service.QueueReply(
        "saveSyncMethod.php",
        peers::FakeReply{200, "{\"auth\":1,\"save\":1,\"syncMethod\":\"1\",\"passwordTime\":\"5\"}", {}});
    QueueLogin(1);
    prompts.QueueAnswer(kPromptYes);
    ASSERT_TRUE(f.ShowBackupsView(true));
    WaitForSync(f);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(Prefs()->GetPasswordChanged(), 0);
    const auto saved = service.RequestsTo("saveSyncMethod.php");
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_NE(saved.back().query.find("syncMethod=1"), std::string::npos);
    EXPECT_EQ(Prefs()->GetSyncMethod(), 1);
    EXPECT_EQ(Prefs()->GetCloudSetupPending(), 0); // the login that followed took it
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(uploads, 1);
    EXPECT_FALSE(menuHas(vk::cmd::ID_BTN_BACKUP));
    EXPECT_FALSE(menuHas(vk::cmd::ID_BTN_RESTORE));
    EXPECT_EQ(f.GetActiveView(), kViewBackups);
    EXPECT_EQ(f.NavigationPane()->List()->currentRow(), kViewBackups);
}

TEST_F(FrameCloudTest, InOfflineModeTheSyncPaneAsksTheServiceAndCloudSyncEndsOfflineMode)
{
    // The pane's note says the service will be asked; a click does ask it,
    // and cloud sync, once taken, leaves offline mode.
    Prefs()->SetSyncMethod(3);
    Prefs()->SetOfflineMode(1);
    CMainFrame& f = MakeFrame();
    ASSERT_TRUE(f.ShowSettingsView(CSettingsListPane::kSync));
    auto* pane = f.findChild<CSettingsSync*>();
    ASSERT_TRUE(pane);
    EXPECT_FALSE(pane->OfflineNote()->isHidden());
    service.QueueReply(
        "saveSyncMethod.php",
        peers::FakeReply{200, "{\"auth\":1,\"save\":1,\"syncMethod\":\"1\",\"passwordTime\":\"5\"}", {}});
    QueueLogin(1);
    pane->MethodButton(1)->click();
    WaitForSync(f);
    EXPECT_TRUE(prompts.ShownTexts().isEmpty()) << prompts.ShownTexts().join('|').toStdString();
    ASSERT_EQ(service.RequestsTo("saveSyncMethod.php").size(), 1u);
    EXPECT_NE(service.RequestsTo("saveSyncMethod.php")[0].query.find("syncMethod=1"), std::string::npos);
    EXPECT_EQ(Prefs()->GetSyncMethod(), 1);
    EXPECT_EQ(Prefs()->GetOfflineMode(), 0);
    EXPECT_EQ(downloads, 1);
}

TEST_F(FrameCloudTest, AFailedSwitchToCloudSyncSaysSoAndKeepsTheMethod)
{
    Prefs()->SetSyncMethod(3);
    CMainFrame& f = MakeFrame();

    online = false;
    EXPECT_FALSE(f.SwitchToCloudSync());
    EXPECT_EQ(prompts.ShownTexts(), QStringList{CStringTable::Get(32787)});
    EXPECT_TRUE(service.Requests().empty());

    online = true;
    prompts.Clear();
    service.QueueReply("saveSyncMethod.php", peers::FakeReply{200, "{\"auth\":1,\"save\":0}", {}});
    EXPECT_FALSE(f.SwitchToCloudSync());
    EXPECT_EQ(
        prompts.ShownTexts(),
        QStringList{QStringLiteral("Vellkeeper could not switch to cloud sync. Please try again later.")});
    EXPECT_EQ(Prefs()->GetSyncMethod(), 3);
    EXPECT_TRUE(service.RequestsTo("login.php").empty());

    // The dashboard's question: stay local, or close it and stay away.
    FrameHooks().runSwitchToCloudDialog = [](QWidget*) { return 1092; };
    ASSERT_TRUE(f.ShowDashboard());
    EXPECT_TRUE(GetAppState()->m_bDashboardLocalOnly.load());
    EXPECT_EQ(service.RequestsTo("saveSyncMethod.php").size(), 1u);
    ASSERT_TRUE(f.ShowRecordsView(0));
    FrameHooks().runSwitchToCloudDialog = [](QWidget*) { return 2; };
    EXPECT_FALSE(f.ShowDashboard());
    EXPECT_EQ(f.GetActiveView(), kViewRecords);
    GetAppState()->m_bDashboardLocalOnly = false;
}

// The update-password dialog declined inside the running program: the user
// stays where they were, the sync method as it was, and is told why nothing
// changed; the program does not end.
#include "FrameFixture.h"

#include "support/FakeServiceSetup.h"
#include "core/AppState.h"
#include "shell/SettingsListPane.h"
#include "shell/SettingsSync.h"
#include "views/UpdatePasswordDialog.h"

#include <utility>

using namespace frametest;

namespace password_update_declined {

class PasswordUpdateDeclined : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        online = true;
        vktest::UseFakeService(service, home.Base());
        CAppPrefMgr::GetInstance()->SetAccountEmail(QStringLiteral("user@example.com"));
        qApp->installEventFilter(&quitWatch);
        FrameHooks().runUpdatePassword = [this](QWidget*) {
            ++updates;
            return false;
        };
    }
    void TearDown() override
    {
        qApp->removeEventFilter(&quitWatch);
        CSettingsSync::SetSaveMethod({});
        frame.reset();
        service.Stop();
        FrameTest::TearDown();
    }
    // Whether a quit request reached the program.
    bool QuitAsked()
    {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
        return std::exchange(quitWatch.seen, false);
    }

    struct QuitWatch : QObject {
        bool seen = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() != QEvent::Quit)
                return false;
            seen = true;
            return true; // the test goes on
        }
    } quitWatch;
    peers::FakeCloudService service;
    int updates = 0;
};

TEST_F(PasswordUpdateDeclined, TheSwitchToCloudSyncAndTheMethodChangeKeepTheUserWhereTheyWere)
{
    for (const bool toCloud : {true, false}) {
        SCOPED_TRACE(toCloud ? "switch to cloud sync" : "sync-method change");
        Prefs()->SetSyncMethod(3);
        CMainFrame& f = frame ? *frame : MakeFrame();
        prompts.Clear();
        updates = 0;
        if (toCloud) {
            // The account's password was changed on another device.
            service.QueueReply("saveSyncMethod.php", peers::FakeReply{200, "{\"auth\":8,\"save\":0}", {}});
            EXPECT_FALSE(f.SwitchToCloudSync());
        } else {
            CSettingsSync::SetSaveMethod([](int) { return 8; });
            ASSERT_TRUE(f.ShowSettingsView(CSettingsListPane::kSync));
            auto* pane = f.findChild<CSettingsSync*>();
            ASSERT_TRUE(pane);
            pane->MethodButton(2)->click();
            f.WaitForWorkers();
            EXPECT_TRUE(pane->MethodButton(3)->isChecked());
        }
        EXPECT_EQ(updates, 1);
        EXPECT_EQ(Prefs()->GetSyncMethod(), 3);
        EXPECT_EQ(prompts.ShownTexts(), QStringList{CUpdatePasswordDialog::DeclinedText()});
        EXPECT_FALSE(QuitAsked());
        EXPECT_TRUE(f.isVisible());
    }
}

} // namespace password_update_declined

// The account's small windows with the fake cloud service: the activation
// dialog closes only on the service's word, the switch-to-cloud offer's two
// answers, and the account page's texts and click.
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "cloud/ui/AccountDialogs.h"
#include "cloud/ui/AccountInfoView.h"
#include "core/Utilities.h"
#include "res/StringTable.h"
#include "controls/ColorBGButton.h"
#include "support/QtTestApp.h"
#include "support/StartupFixture.h"

namespace {

const std::string kUnconfirmedEmail = "unconfirmed@example.com";

// Starts each test as a known computer whose account exists at the fake service but is not
// confirmed. The dialog's login callback is replaced by a counter, so a test can tell whether a
// login was asked for, and how often.
class AccountDialogs : public vktest::StartupTest {
protected:
    void SetUp() override
    {
        vktest::StartupTest::SetUp();
        AddAccount(kUnconfirmedEmail, "pw-of-the-account");
        service.Accounts().Update(kUnconfirmedEmail, [](peers::FakeAccount& a) { a.confirmed = false; });
        SetUpKnownComputer(kUnconfirmedEmail, QStringLiteral("pw-of-the-account"));
        CActivateDlg::SetCloudLogin([this] { ++logins; });
    }
    void TearDown() override
    {
        // The callback is static and captures this fixture, so it has to be cleared before the
        // fixture is destroyed.
        CActivateDlg::SetCloudLogin({});
        vktest::StartupTest::TearDown();
    }
    int logins = 0;
};

TEST_F(AccountDialogs, ActivationClosesOnlyOnTheServicesConfirmation)
{
    CActivateDlg dialog;
    dialog.show();
    EXPECT_TRUE(dialog.findChild<QLabel*>()->text().contains(QString::fromStdString(kUnconfirmedEmail)));

    struct Step {
        const char* name;
        bool online;
        bool confirmed;
        bool closes;
    };
    // In the second row the service already holds the confirmation but cannot be reached; the
    // dialog must stay open, because it has no answer. The last row changes only the connection.
    const Step steps[] = {
        {"link not followed yet", true, false, false},
        {"the check does not reach the service", false, true, false},
        {"confirmed", true, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        online = s.online;
        // A stored status from an earlier answer confirms nothing.
        Prefs()->SetAuthStatus(s.online ? 10 : 1);
        service.Accounts().Update(kUnconfirmedEmail, [&](peers::FakeAccount& a) { a.confirmed = s.confirmed; });
        // Taken before the click, so it is the index of the message that the click may add.
        const auto messages = prompts.ShownTexts().size();
        QTest::mouseClick(dialog.ActivatedButton(), Qt::LeftButton);
        EXPECT_EQ(dialog.isVisible(), !s.closes);
        EXPECT_EQ(logins, s.closes ? 1 : 0);
        if (!s.online) {
            // value() gives an empty string when no message was added, so the comparison fails
            // instead of reading past the end.
            EXPECT_EQ(prompts.ShownTexts().value(static_cast<int>(messages)), CStringTable::Get(8));
        }
    }
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The same answers inside the dialog's own modal loop, as the program runs
// it: each click is made from a timer while exec() runs, and the loop must
// still be running after every answer but the confirmation.
TEST_F(AccountDialogs, ActivationKeepsItsModalLoopUntilTheServiceConfirms)
{
    CActivateDlg dialog;
    struct Step {
        const char* name;
        bool online;
        bool confirmed;
    };
    const std::vector<Step> steps = {
        {"link not followed yet", true, false},
        {"the check does not reach the service", false, true},
        {"confirmed", true, true},
    };
    std::size_t next = 0;
    std::vector<std::string> stillOpen;     // after a step, the loop was running and the dialog shown
    std::vector<bool> enabledDuringCheck;   // the buttons' state while the check ran
    // The probe runs in the middle of the check, which makes it the place to see whether any of
    // the three buttons is still enabled.
    CUtilities::SetConnectivityProbe([&] {
        enabledDuringCheck.push_back(dialog.ActivatedButton()->isEnabled() || dialog.ResendButton()->isEnabled() ||
                                     dialog.ChangeEmailButton()->isEnabled());
        return online.load();
    });

    // Each call first notes whether the dialog outlived the step before, then makes the next click
    // and queues itself again. The first call has nothing to note. After the third click the
    // dialog is closed, so that step's name is not added.
    std::function<void()> clickNext = [&] {
        if (next > 0 && dialog.isVisible() && dialog.ActivatedButton()->isEnabled())
            stillOpen.push_back(steps[next - 1].name);
        if (next == steps.size())
            return;
        const Step& s = steps[next++];
        online = s.online;
        Prefs()->SetAuthStatus(s.online ? 10 : 1);
        service.Accounts().Update(kUnconfirmedEmail, [&](peers::FakeAccount& a) { a.confirmed = s.confirmed; });
        QTest::mouseClick(dialog.ActivatedButton(), Qt::LeftButton);
        // Seen from the loop's next turn, if it still runs.
        QTimer::singleShot(0, &dialog, clickNext);
    };
    QTimer::singleShot(0, &dialog, clickNext);
    // A loop that never ends fails the test instead of hanging it.
    QTimer::singleShot(20000, &dialog, [&] { dialog.done(-1); });

    const int result = dialog.exec();
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(next, steps.size()) << "the modal loop ended before the service confirmed";
    EXPECT_EQ(stillOpen, (std::vector<std::string>{steps[0].name, steps[1].name}));
    // At least one probe per step; a check may ask more than once.
    EXPECT_GE(enabledDuringCheck.size(), steps.size());
    EXPECT_EQ(std::count(enabledDuringCheck.begin(), enabledDuringCheck.end(), true), 0)
        << "the buttons stay off while the check runs";
    EXPECT_EQ(logins, 1);
    EXPECT_EQ(prompts.ShownTexts(), QStringList{CStringTable::Get(8)});
    // The probe set above refers to locals of this test, so it must be replaced before they go.
    // The checks in between are EXPECTs for the same reason: an ASSERT would return early and
    // leave it in place.
    CUtilities::SetConnectivityProbe([this] { return online.load(); });
}

TEST_F(AccountDialogs, ResendAsksTheServiceAndStaysOpen)
{
    CActivateDlg dialog;
    dialog.show();
    QTest::mouseClick(dialog.ResendButton(), Qt::LeftButton);
    // The click is answered before mouseClick returns, so the request can be counted without
    // waiting.
    EXPECT_EQ(service.RequestsTo("resendActivationMail.php").size(), 1u);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(AccountDialogs, SwitchToCloudAnswersWithTheButtonsId)
{
    // The answer comes back as the dialog's result code, one constant for each button.
    for (const auto& [caption, answer] : {std::pair{"Switch to cloud sync", CSwitchToCloudDlg::kSwitch},
                                          std::pair{"View in limited mode", CSwitchToCloudDlg::kLimited}}) {
        CSwitchToCloudDlg dialog;
        dialog.show();
        CColorBGButton* button = nullptr;
        for (auto* b : dialog.findChildren<CColorBGButton*>())
            if (b->text() == QString::fromLatin1(caption))
                button = b;
        // Stops here when no button has the caption, since the click needs a valid pointer.
        ASSERT_NE(button, nullptr) << caption;
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(dialog.result(), answer);
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(AccountDialogs, AccountPageShowsTheAddressAndTheSyncMethod)
{
    CAccountInfoView page;
    QSignalSpy settings(&page, &CAccountInfoView::settingsRequested);
    // 7 stands for a stored value that the page does not know; it reads like 0, "Not Set".
    for (const auto& [method, text] : {std::pair{0, "Not Set"}, std::pair{1, "Cloud Sync"}, std::pair{2, "WiFi Sync"},
                                       std::pair{3, "No Sync"}, std::pair{7, "Not Set"}}) {
        Prefs()->SetSyncMethod(method);
        page.UpdateAccountInfo();
        EXPECT_EQ(page.SyncLabel()->text(), QString::fromLatin1(text));
    }
    EXPECT_EQ(page.EmailLabel()->text(), QString::fromStdString(kUnconfirmedEmail));
    page.show();
    QTest::mouseClick(&page, Qt::LeftButton);
    // Fatal, because front() on an empty list is undefined.
    ASSERT_EQ(settings.count(), 1);
    // A click on the page itself is enough, and the signal carries 2 as its argument.
    EXPECT_EQ(settings.front().front().toInt(), 2);
}

} // namespace

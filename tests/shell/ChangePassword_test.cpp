// The change-password sheet on a known computer with the fake cloud service:
// the text page's rules stop before anything changes, a good change reaches
// the wallet, the account and key37 and asks for a backup, and the pattern
// page takes only a pattern drawn twice; this sheet and the first start's
// set-password dialog open with the keys going to the new password.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "core/HandheldSyncTurn.h"
#include "res/StringTable.h"
#include "shell/SetupDialogs.h"
#include "support/QtTestApp.h"
#include "support/StartupFixture.h"
#include "views/ChangePwdDialog.h"
#include "views/PatternLockCtrl.h"

namespace {

const std::string kChangerEmail = "changer@example.com";
const QString kChangerOld = QStringLiteral("the old one");

class ChangePassword : public vktest::StartupTest {
protected:
    void SetUp() override
    {
        vktest::StartupTest::SetUp();
        AddAccount(kChangerEmail, kChangerOld.toStdString());
        SetUpKnownComputer(kChangerEmail, kChangerOld);
        ASSERT_GT(CCloudManager::GetInstance()->Login(QString()), 0);
        CChangePwdDialog::SetBackupRoutine([this] { ++backups; });
    }
    void TearDown() override
    {
        CChangePwdDialog::SetBackupRoutine({});
        vktest::StartupTest::TearDown();
    }

    bool AccountPasswordIs(const QString& password)
    {
        return peers::CheckPassword(service.Accounts().Find(kChangerEmail)->passwordHash, password.toStdString());
    }

    static void Draw(CPatternLockCtrl* ctrl, std::initializer_list<int> dots)
    {
        const int first = *dots.begin();
        QTest::mousePress(ctrl, Qt::LeftButton, {}, ctrl->DotCentre(first));
        int last = first;
        for (int dot : dots) {
            QTest::mouseMove(ctrl, ctrl->DotCentre(dot));
            last = dot;
        }
        QTest::mouseRelease(ctrl, Qt::LeftButton, {}, ctrl->DotCentre(last));
        QTest::qWait(30);
    }

    int backups = 0;
    vktest::ScriptedDialogs dialogs;
};

// A new user types the password as soon as the sheet opens: the keys must
// land in the new-password field, not on a button or the tab bar.
TEST_F(ChangePassword, BothPasswordSheetsOpenReadyToTakeTheNewPassword)
{
    CSetPasswordDialog setup(0);
    CChangePwdDialog change;
    const std::pair<QDialog*, QLineEdit*> sheets[] = {{&setup, setup.PasswordEdit()},
                                                      {&change, change.TextPage()->PasswordEdit()}};
    for (const auto& [sheet, edit] : sheets) {
        SCOPED_TRACE(sheet->windowTitle().toStdString());
        sheet->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        QWidget* focus = sheet->focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClicks(focus, QStringLiteral("typed first"));
        EXPECT_EQ(edit->text(), QStringLiteral("typed first"));
        sheet->hide();
    }
}

TEST_F(ChangePassword, TextRulesStopBeforeAnythingChanges)
{
    struct Case {
        QString password, confirm, hint;
        int message;
    };
    const Case cases[] = {
        {QStringLiteral("ab"), QStringLiteral("ab"), {}, 30},
        {QStringLiteral("abc"), QStringLiteral("abd"), {}, 10},
        {QStringLiteral("abc"), {}, {}, 30},
        {{}, {}, {}, 30},
        // The hint is mailed in the clear: not even in other letter case.
        {QStringLiteral("Secret1"), QStringLiteral("Secret1"), QStringLiteral("sECRET1"), 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password.toStdString() + "/" + c.confirm.toStdString());
        CChangePwdDialog sheet;
        sheet.show();
        sheet.TextPage()->PasswordEdit()->setText(c.password);
        sheet.TextPage()->ConfirmEdit()->setText(c.confirm);
        sheet.TextPage()->HintEdit()->setText(c.hint);
        QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
        EXPECT_EQ(prompts.ShownTexts().back(), CStringTable::Get(c.message));
        EXPECT_TRUE(sheet.isVisible());
    }
    EXPECT_TRUE(Wallet()->CheckPassword(kChangerOld));
    EXPECT_TRUE(AccountPasswordIs(kChangerOld));
    EXPECT_EQ(backups, 0);
}

TEST_F(ChangePassword, TextChangeReachesWalletAndAccountThenABackup)
{
    Prefs()->SetUnlockMethod(1);
    const QString fresh = QStringLiteral("a much newer one");
    CChangePwdDialog sheet;
    sheet.show();
    sheet.TextPage()->PasswordEdit()->setText(fresh);
    sheet.TextPage()->ConfirmEdit()->setText(fresh);
    sheet.TextPage()->HintEdit()->setText(QStringLiteral("newer"));
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);

    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(Wallet()->CheckPassword(fresh));
    EXPECT_TRUE(AccountPasswordIs(fresh));
    EXPECT_EQ(Prefs()->GetUnlockMethod(), 0);
    EXPECT_EQ(Prefs()->GetPasswordChanged(), 0);
    EXPECT_EQ(backups, 1);
}

TEST_F(ChangePassword, PatternMustBeDrawnTheSameTwice)
{
    CChangePwdDialog sheet(nullptr, 1);
    sheet.show();
    sheet.Tabs()->setCurrentIndex(1);
    CPatternPwdPage* page = sheet.PatternPage();
    CPatternLockCtrl* ctrl = page->PatternCtrl();

    Draw(ctrl, {0, 1}); // too short
    EXPECT_EQ(prompts.ShownTexts().back(), CStringTable::Get(22));
    Draw(ctrl, {0, 1, 2, 4});
    QTest::qWait(600);
    EXPECT_EQ(page->Instruction()->text(), QStringLiteral("Draw the same pattern again"));

    // OK before the second drawing changes nothing.
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet.isVisible());
    Draw(ctrl, {0, 3, 6});
    EXPECT_EQ(prompts.ShownTexts().back(), CStringTable::Get(23));
    EXPECT_FALSE(page->IsConfirmed());
    Draw(ctrl, {0, 1, 2, 4}); // still compared with the first
    EXPECT_TRUE(page->IsConfirmed());

    page->HintEdit()->setText(QStringLiteral("1235"));
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    EXPECT_EQ(prompts.ShownTexts().back(), CStringTable::Get(31));
    EXPECT_TRUE(Wallet()->CheckPassword(kChangerOld));
    EXPECT_EQ(backups, 0);

    page->HintEdit()->clear();
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(Wallet()->CheckPassword(QStringLiteral("1235")));
    EXPECT_TRUE(AccountPasswordIs(QStringLiteral("1235")));
    EXPECT_EQ(Prefs()->GetUnlockMethod(), 1);
    EXPECT_EQ(backups, 1);
}

TEST_F(ChangePassword, OfflineModeSettlesAPasswordChangedElsewhereFirst)
{
    Prefs()->SetOfflineMode(1);
    service.Accounts().Update(kChangerEmail, [](peers::FakeAccount& a) { a.resetPassword = 1; });
    dialogs.Close<CUpdatePasswordDialog>();
    CChangePwdDialog sheet;
    EXPECT_FALSE(sheet.TextPage()->Notice()->isHidden());
    sheet.show();
    sheet.TextPage()->PasswordEdit()->setText(QStringLiteral("offline new"));
    sheet.TextPage()->ConfirmEdit()->setText(QStringLiteral("offline new"));
    const auto messages = prompts.ShownTexts().size();
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    EXPECT_TRUE(dialogs.AllUsed());
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(prompts.ShownTexts().size(), messages); // no message of its own
    EXPECT_TRUE(Wallet()->CheckPassword(kChangerOld));
    EXPECT_TRUE(AccountPasswordIs(kChangerOld));
    EXPECT_EQ(backups, 0);
}

} // namespace

// A change the program refuses says why on the screen, in the shipped
// program's own services: what holds the wallet (a handheld sync, another
// road), a password it cannot use, a wallet it cannot write. The sheet stays
// open and neither the wallet nor the account changes.
TEST_F(ChangePassword, ARefusedChangeShowsWhyAndChangesNothing)
{
    const QString fresh = QStringLiteral("a much newer one");
    struct Case
    {
        const char* name;
        QString password;
        // Holds the wallet as the case has it while the user clicks OK; the
        // returned call lets go.
        std::function<std::function<void()>()> hold;
        QString told;
    };
    // The wallet's change lock held by another thread until let go.
    const auto heldElsewhere = [this](bool handheld) {
        return [this, handheld] {
            auto taken = std::make_shared<std::promise<void>>();
            auto release = std::make_shared<std::promise<void>>();
            std::thread holder([wallet = Wallet(), handheld, taken, release] {
                std::unique_ptr<CHandheldSyncTurn> turn;
                std::unique_lock<std::recursive_timed_mutex> lock;
                if (handheld)
                    turn = std::make_unique<CHandheldSyncTurn>(wallet, std::chrono::milliseconds(1000));
                else
                    lock = wallet->LockChanges();
                taken->set_value();
                release->get_future().wait();
            });
            taken->get_future().wait();
            auto shared = std::make_shared<std::thread>(std::move(holder));
            return std::function<void()>([release, shared] {
                release->set_value();
                shared->join();
            });
        };
    };
    const std::string wallet = Wallet()->GetPath().toStdString();
    ASSERT_TRUE(std::filesystem::exists(wallet));
    const Case cases[] = {
        {"a handheld sync", fresh, heldElsewhere(true), HandheldSyncRunningMessage()},
        {"another road", fresh, heldElsewhere(false), WalletBusyMessage()},
        {"an unusable password", QStringLiteral("\u5bc6\u7801\u5bc6\u7801"), [] { return std::function<void()>([] {}); },
         CUtilities::UnusablePasswordMessage()},
        {"a wallet it cannot write", fresh,
         [wallet] {
             std::filesystem::permissions(wallet, std::filesystem::perms::owner_read, std::filesystem::perm_options::replace);
             return std::function<void()>(
                 [wallet] { std::filesystem::permissions(wallet, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write); });
         },
         CUtilities::WalletNotWritableMessage()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts.Clear();
        CChangePwdDialog sheet;
        sheet.show();
        sheet.TextPage()->PasswordEdit()->setText(c.password);
        sheet.TextPage()->ConfirmEdit()->setText(c.password);
        const std::function<void()> letGo = c.hold();
        QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
        letGo();
        EXPECT_EQ(prompts.ShownTexts(), QStringList{c.told});
        EXPECT_TRUE(sheet.isVisible());
        EXPECT_TRUE(Wallet()->CheckPassword(kChangerOld));
        EXPECT_TRUE(AccountPasswordIs(kChangerOld));
    }

    // The wallet's own refusal of such a password, whoever asks for it.
    prompts.Clear();
    EXPECT_FALSE(Wallet()->ChangePassword(QStringLiteral("\u5bc6\u7801\u5bc6\u7801"),
                                          CDatabaseObj::EResync::MarkAllUnsynced));
    EXPECT_EQ(prompts.ShownTexts(), QStringList{CUtilities::UnusablePasswordMessage()});
    EXPECT_EQ(backups, 0);
}

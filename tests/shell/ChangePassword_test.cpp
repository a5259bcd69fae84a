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

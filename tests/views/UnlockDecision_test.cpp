// The unlock decision of the unlock sheet against the fake cloud service:
// the status-code table, what is counted, the warning at five and the wipe at
// ten, and the pages driving it.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTabWidget>
#include <QTest>

#include "core/Record.h"
#include "res/StringTable.h"
#include "controls/ColorBGButton.h"
#include "support/QtTestApp.h"
#include "support/StartupFixture.h"
#include "support/WalletFiles.h"
#include "views/PatternLockCtrl.h"
#include "views/UnlockDlg.h"
#include "views/UnlockPages.h"
#include "views/WalletProblemText.h"

namespace {

const std::string kEmail = "owner@example.com";
const QString kPassword = QStringLiteral("s3cret-words");

class UnlockDecision : public vktest::StartupTest {
protected:
    void QueueLogin(int auth)
    {
        service.QueueReply("login.php", Json("{\"auth\":" + std::to_string(auth) +
                                             ",\"syncMethod\":\"1\",\"passwordTime\":\"0\"}"));
    }
    EUnlockResult Try(const QString& password)
    {
        CUnlockAttempt attempt(nullptr, false);
        return attempt.Run(password);
    }
};

TEST_F(UnlockDecision, LoginCodesDecideWithAndWithoutALocalVerifier)
{
    struct Case {
        int auth;
        bool verifier;
        EUnlockResult expected;
        int counted;
        bool update = false; // the update-password dialog is shown (and cancelled here)
    };
    // The wallet's own password, passed by the verifier, refused by the
    // service as any wrong one (4): the account's password was changed
    // several changes ago; the dialog asks for it and nothing is counted.
    const Case cases[] = {
        {1, true, EUnlockResult::Unlocked, 0},   {9, true, EUnlockResult::Unlocked, 0},
        {10, true, EUnlockResult::Unlocked, 0},  {12, true, EUnlockResult::Unlocked, 0},
        {13, true, EUnlockResult::Unlocked, 0},  {14, true, EUnlockResult::Unlocked, 0},
        {16, true, EUnlockResult::Unlocked, 0},  {4, true, EUnlockResult::Cancelled, 0, true},
        {2, true, EUnlockResult::Cancelled, 0, true}, {8, true, EUnlockResult::Cancelled, 0, true},
        {1, false, EUnlockResult::Unlocked, 0},  {4, false, EUnlockResult::WrongCounted, 1},
        // 2 and 8 alike: the service knows the password as an earlier one
        // of the account, so it is no wrong try with or without a verifier.
        {2, false, EUnlockResult::NotCounted, 0}, {8, false, EUnlockResult::NotCounted, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "auth " << c.auth << " verifier " << c.verifier);
        TearDown();
        SetUp();
        CAppPrefMgr::GetInstance()->SetAccountEmail(QString::fromStdString(kEmail));
        if (c.verifier)
            SetUpKnownComputer(kEmail, kPassword);
        int updates = 0;
        CUnlockAttempt::SetUpdateDialogRunner([&updates](QWidget*) {
            ++updates;
            return static_cast<int>(QDialog::Rejected);
        });
        QueueLogin(c.auth);
        EXPECT_EQ(Try(kPassword), c.expected);
        CUnlockAttempt::SetUpdateDialogRunner({});
        EXPECT_EQ(updates, c.update ? 1 : 0);
        EXPECT_EQ(CUnlockAttempt::FailedCount(), c.counted);
        // Only an accepted password keys the wallet.
        EXPECT_EQ(Wallet()->GetPassword() == kPassword, c.expected == EUnlockResult::Unlocked || c.verifier);
    }
}

TEST_F(UnlockDecision, AWrongCandidateNeverKeysTheWallet)
{
    CAppPrefMgr::GetInstance()->SetAccountEmail(QString::fromStdString(kEmail));
    AddAccount(kEmail, kPassword.toStdString());
    EXPECT_EQ(Try(QStringLiteral("not-it")), EUnlockResult::WrongCounted);
    EXPECT_TRUE(Wallet()->GetPassword().isEmpty());
    // The login got the candidate itself.
    EXPECT_EQ(Try(kPassword), EUnlockResult::Unlocked);
    EXPECT_EQ(Wallet()->GetPassword(), kPassword);
    EXPECT_EQ(CUnlockAttempt::FailedCount(), 0);
}

TEST_F(UnlockDecision, ServiceErrorsAndUncheckableAttemptsAreNotCounted)
{
    CAppPrefMgr::GetInstance()->SetAccountEmail(QString::fromStdString(kEmail));
    // No verifier, offline: nothing can check the password.
    online = false;
    EXPECT_EQ(Try(kPassword), EUnlockResult::NotCounted);
    // The service answers with an error page.
    online = true;
    service.QueueReply("login.php", peers::FakeReply{500, "oops", {}});
    EXPECT_EQ(Try(kPassword), EUnlockResult::NotCounted);
    EXPECT_EQ(CUnlockAttempt::FailedCount(), 0);
    EXPECT_EQ(prompts.Shown().size(), 2u);

    // With a verifier a service error leaves the local check to decide.
    SetUpKnownComputer(kEmail, kPassword);
    service.QueueReply("login.php", peers::FakeReply{500, "oops", {}});
    EXPECT_EQ(Try(kPassword), EUnlockResult::Unlocked);
    service.QueueReply("login.php", peers::FakeReply{500, "oops", {}});
    EXPECT_EQ(Try(QStringLiteral("wrong")), EUnlockResult::WrongCounted);
    // Offline mode: no traffic at all.
    Prefs()->SetOfflineMode(1);
    service.ClearRequests();
    EXPECT_EQ(Try(kPassword), EUnlockResult::Unlocked);
    EXPECT_TRUE(service.RequestsTo("login.php").empty());
}

TEST_F(UnlockDecision, ChangedElsewhereRunsTheUpdateDialogAndItsCancelCountsNothing)
{
    SetUpKnownComputer(kEmail, kPassword);
    for (const int answer : {QDialog::Rejected, QDialog::Accepted}) {
        SCOPED_TRACE(answer);
        // A status left from an earlier login must not count.
        CAppPrefMgr::GetInstance()->m_nLastLoginStatus = 1;
        int shown = 0;
        CUnlockAttempt::SetUpdateDialogRunner([&](QWidget*) {
            ++shown;
            if (answer == QDialog::Accepted)
                CAppPrefMgr::GetInstance()->m_nLastLoginStatus = 13;
            return answer;
        });
        QueueLogin(8);
        const EUnlockResult result = Try(kPassword);
        EXPECT_EQ(shown, 1);
        EXPECT_EQ(result, answer == QDialog::Accepted ? EUnlockResult::Unlocked : EUnlockResult::Cancelled);
    }
    CUnlockAttempt::SetUpdateDialogRunner({});
}

TEST_F(UnlockDecision, WarningAtFiveAndWipeAtTen)
{
    SetUpKnownComputer(kEmail, kPassword);
    AddAccount(kEmail, kPassword.toStdString());
    const QString data = CAppPrefMgr::GetInstance()->GetRootFolder();
    ASSERT_TRUE(QFileInfo::exists(data));
    CUnlockDlg sheet;
    sheet.show();
    auto* page = sheet.TextPage();
    for (int i = 1; i <= 9; ++i) {
        page->PasswordEdit()->setText(QStringLiteral("wrong"));
        QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
        EXPECT_EQ(CUnlockAttempt::FailedCount(), i);
        EXPECT_EQ(page->AttemptsLabel()->text(), CUnlockAttempt::AttemptsLeftText(10 - i));
        EXPECT_EQ(page->AttemptsLabel()->isVisibleTo(page), i >= 5);
    }
    const QStringList texts = prompts.ShownTexts();
    EXPECT_EQ(texts.count(CStringTable::Get(101)), 9);
    EXPECT_EQ(texts.count(CStringTable::Get(25)), 1);
    EXPECT_TRUE(sheet.isVisible());

    page->PasswordEdit()->setText(QStringLiteral("wrong"));
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    EXPECT_TRUE(vk::IsProgramEnding());
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), CUnlockDlg::kEndProgram);
    EXPECT_FALSE(QFileInfo::exists(data));
    EXPECT_TRUE(service.Accounts().Find(kEmail)->blocked);
    EXPECT_EQ(CUnlockAttempt::FailedCount(), 0);
    EXPECT_TRUE(prompts.ShownTexts().back().startsWith(CStringTable::Get(47)));
}

TEST_F(UnlockDecision, BothPagesShareTheCountAndAPatternUnlocks)
{
    SetUpKnownComputer(kEmail, QStringLiteral("1235"));
    AddAccount(kEmail, "1235");
    CUnlockDlg sheet;
    sheet.show();
    sheet.TextPage()->PasswordEdit()->setText(QStringLiteral("wrong"));
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    EXPECT_EQ(CUnlockAttempt::FailedCount(), 1);

    sheet.Tabs()->setCurrentIndex(1);
    EXPECT_FALSE(sheet.OkButton()->isEnabled());
    auto* ctrl = sheet.PatternPage()->PatternCtrl();
    auto draw = [ctrl](std::initializer_list<int> dots) {
        const int first = *dots.begin();
        QTest::mousePress(ctrl, Qt::LeftButton, {}, ctrl->DotCentre(first));
        int last = first;
        for (int dot : dots) {
            QTest::mouseMove(ctrl, ctrl->DotCentre(dot));
            last = dot;
        }
        QTest::mouseRelease(ctrl, Qt::LeftButton, {}, ctrl->DotCentre(last));
        QTest::qWait(50);
    };
    draw({0, 1, 2, 5}); // "1236"
    EXPECT_EQ(CUnlockAttempt::FailedCount(), 2);
    EXPECT_TRUE(sheet.isVisible());
    draw({0, 1, 2, 4}); // "1235"
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(CUnlockAttempt::FailedCount(), 0);
    EXPECT_EQ(Prefs()->GetUnlockMethod(), 1);
}

TEST_F(UnlockDecision, ADamagedWalletLetsTheLoginDecideAndIsNeverWiped)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {{"zero bytes", ""}, {"not a database", std::string(3000, 'z')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        SetUpKnownComputer(kEmail, kPassword);
        AddAccount(kEmail, kPassword.toStdString());
        auto manager = CAppPrefMgr::GetInstance();
        const QString backup = manager->GetBackupFolder() + QStringLiteral("/Backup-2026-01-01.vkx.zip");
        vktest::WriteFile(QFile::encodeName(backup).toStdString(), "the way back");
        const QString path = Wallet()->GetPath();
        CDatabaseObj::ReleaseInstance();
        vktest::WriteFile(QFile::encodeName(path).toStdString(), c.bytes);
        ASSERT_FALSE(Wallet()->HasVerifier());

        // Nothing checks the password: told why and how back, not counted.
        online = false;
        EXPECT_EQ(Try(kPassword), EUnlockResult::NotCounted);
        EXPECT_EQ(CUnlockAttempt::FailedCount(), 0);
        ASSERT_FALSE(prompts.ShownTexts().isEmpty());
        EXPECT_EQ(prompts.ShownTexts().back(), vk::WalletFileProblemText(Wallet()->CheckFile(), path));
        EXPECT_TRUE(prompts.ShownTexts().back().contains(QDir::toNativeSeparators(manager->GetBackupFolder())));

        // The service knows the password: it unlocks, and nothing is written
        // into the file.
        online = true;
        service.ClearRequests();
        EXPECT_EQ(Try(kPassword), EUnlockResult::Unlocked);
        EXPECT_FALSE(service.RequestsTo("login.php").empty());
        EXPECT_EQ(CUnlockAttempt::FailedCount(), 0);

        // Ten passwords the service refuses: the account is blocked, but
        // nothing on this computer is deleted.
        EUnlockResult last = EUnlockResult::Unlocked;
        for (int i = 0; i < CUnlockAttempt::kMaxAttempts && last != EUnlockResult::EndProgram; ++i)
            last = Try(QStringLiteral("wrong"));
        EXPECT_EQ(last, EUnlockResult::EndProgram);
        EXPECT_TRUE(service.Accounts().Find(kEmail)->blocked);
        EXPECT_TRUE(prompts.ShownTexts().back().startsWith(CStringTable::Get(447)));
        vk::ResetProgramEnd();
        // A blocked account's login deletes nothing and ends nothing.
        EXPECT_NE(Try(kPassword), EUnlockResult::EndProgram);
        EXPECT_FALSE(vk::IsProgramEnding());
        EXPECT_EQ(vktest::ReadFile(QFile::encodeName(path).toStdString()), c.bytes);
        EXPECT_EQ(vktest::ReadFile(QFile::encodeName(backup).toStdString()), "the way back");
        vk::ResetProgramEnd();
    }
}

TEST_F(UnlockDecision, AWalletDamagedInsideItsTablesIsNeverWipedEither)
{
    SetUpKnownComputer(kEmail, kPassword);
    AddAccount(kEmail, kPassword.toStdString());
    for (int i = 0; i < 40; ++i) {
        auto* record = new CRecord;
        record->SetValueText(0, QStringLiteral("record %1 ").arg(i) + QString(300, u'x'));
        ASSERT_TRUE(Wallet()->AddRecord(record));
    }
    const QString path = Wallet()->GetPath();
    const QString data = CAppPrefMgr::GetInstance()->GetRootFolder();
    CDatabaseObj::ReleaseInstance();
    // The file opens and its verifier reads; its records do not.
    ASSERT_TRUE(vktest::DamageTable(path, "RECORDSTABLE"));
    ASSERT_TRUE(Wallet()->HasVerifier());
    ASSERT_EQ(Wallet()->CheckFile(), EWalletFile::Wallet);
    const std::string bytes = vktest::ReadFile(QFile::encodeName(path).toStdString());

    // Ten passwords the verifier refuses: the account is blocked, nothing on
    // this computer is deleted, and the message names the damage.
    EUnlockResult last = EUnlockResult::Unlocked;
    for (int i = 0; i < CUnlockAttempt::kMaxAttempts && last != EUnlockResult::EndProgram; ++i)
        last = Try(QStringLiteral("wrong"));
    EXPECT_EQ(last, EUnlockResult::EndProgram);
    EXPECT_TRUE(service.Accounts().Find(kEmail)->blocked);
    const QString told = prompts.ShownTexts().back();
    EXPECT_TRUE(told.startsWith(CStringTable::Get(447)));
    EXPECT_TRUE(told.contains(vk::WalletFileProblemText(EWalletFile::Damaged, path)));
    EXPECT_TRUE(QFileInfo::exists(data));
    EXPECT_EQ(vktest::ReadFile(QFile::encodeName(path).toStdString()), bytes);
    vk::ResetProgramEnd();

    // Offline, the right password still unlocks against the kept verifier,
    // and opening the wallet names the damage.
    online = false;
    EXPECT_EQ(Try(kPassword), EUnlockResult::Unlocked);
    EXPECT_EQ(vk::WalletLoadFailureText(Wallet()->OpenDatabase(1), *Wallet()),
              vk::WalletFileProblemText(EWalletFile::Damaged, path));
}

} // namespace

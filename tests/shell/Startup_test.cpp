// The start-up road with the real wallet in a temporary data folder and the
// fake cloud service: first runs, later starts, password changed elsewhere,
// two-factor, cancel at each dialog, and the exit steps.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include "cloud/ui/EnterEmailDialog.h"
#include "core/CategoryList.h"
#include "core/SQLiteDBWrapper.h"
#include "core/UID.h"
#include "platform/KnownFolders.h"
#include "res/StringTable.h"
#include "controls/ColorBGButton.h"
#include "controls/ResourceImageList.h"
#include "core/AppPrefMgr.h"
#include "shell/RestoreWayBack.h"
#include "shell/SetupDialogs.h"
#include "shell/VellkeeperApp.h"
#include "support/QtTestApp.h"
#include "support/StartupFixture.h"
#include "views/PatternLockCtrl.h"
#include "views/TwoFactorCodeDlg.h"
#include "views/UnlockDlg.h"
#include "views/UnlockPages.h"
#include "views/WalletProblemText.h"

namespace {

using vktest::ScriptedDialogs;

// Rows of the wallet file's category and type tables; none when the file or
// the tables were never made.
int ItemRows(const QString& path)
{
    // Opening read-only without the create flag keeps the check from making the very file it looks
    // for.
    CSQLiteDBWrapper db(path, SQLITE_OPEN_READONLY);
    int rows = 0;
    for (const char* sql : {"SELECT COUNT(*) FROM CATEGORIESTABLE;", "SELECT COUNT(*) FROM TYPESTABLE;"}) {
        sqlite3_stmt* stmt = nullptr;
        // Each condition guards the next: nothing is prepared on a database that did not open, and
        // nothing is stepped when the table is missing. Such a query adds 0; tables with 2 and 5
        // rows would give 7.
        if (db.IsOpen() && db.PrepareV2(sql, -1, &stmt, nullptr) == SQLITE_OK && db.Step(stmt) == SQLITE_ROW)
            rows += db.ColumnInt(stmt, 0);
        db.Finalize(stmt);
    }
    return rows;
}

// Written in lower case on purpose: ScriptEmail types it in capitals, and the tests then look for
// this exact form in the preferences and at the service.
const std::string kNewcomerEmail = "newcomer@example.com";
const QString kNewcomerPassword = QStringLiteral("Tr0ub4dor&3");

// Fixture that runs the whole start-up. A test queues scripts for the dialogs it expects, in the
// order they should come, then builds the program with MakeApp and calls InitInstance, during
// which the scripts act as the user.
class Startup : public vktest::StartupTest {
public:
    std::unique_ptr<CVellkeeperApp> MakeApp()
    {
        // The single-instance claim is switched off, and the sample import and the exit backup are
        // replaced by counters. Both lambdas hold the fixture's pointer, so the program made here
        // must not outlive the fixture.
        CVellkeeperApp::Options options;
        options.programFolder = vktest::BinDir();
        options.singleInstance = false;
        options.importSamples = [this] {
            ++samplesImported;
            return true;
        };
        options.exitBackup = [this] { ++backups; };
        return std::make_unique<CVellkeeperApp>(options);
    }

    static void Click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    void ScriptEmail(const std::string& email)
    {
        dialogs.Add<CEnterEmailDialog>([email](CEnterEmailDialog& d) {
            d.EmailEdit()->setText(QStringLiteral("  ") + QString::fromStdString(email).toUpper() + u' ');
            Click(d.NextButton());
        });
    }
    void ScriptSetPassword()
    {
        dialogs.Add<CSetPasswordDialog>([](CSetPasswordDialog& d) {
            d.PasswordEdit()->setText(kNewcomerPassword);
            d.ConfirmEdit()->setText(kNewcomerPassword);
            // The hint must differ from the password in more than case, or the dialog refuses it
            // with message 31 and stays open.
            d.HintEdit()->setText(QStringLiteral("the usual"));
            Click(d.NextButton());
        });
    }
    // Scripts the three dialogs that follow the address for a new account: password, account type
    // with its preset choice, and completion with the sample box set as asked.
    void ScriptNewAccount(bool samples)
    {
        ScriptSetPassword();
        dialogs.Add<CSetAccountTypeDialog>([](CSetAccountTypeDialog& d) { Click(d.NextButton()); });
        dialogs.Add<CSetupCompleteDialog>([samples](CSetupCompleteDialog& d) {
            d.SampleBox()->setChecked(samples);
            Click(d.NextButton());
        });
    }
    void ScriptTextUnlock(const QString& password)
    {
        dialogs.Add<CUnlockDlg>([password](CUnlockDlg& d) {
            // The sheet can open on the pattern page, depending on the stored unlock method, so
            // the text page is picked before typing.
            d.Tabs()->setCurrentIndex(0);
            QTest::keyClicks(d.TextPage()->PasswordEdit(), password);
            Click(d.OkButton());
        });
    }

    // Scripts queued here are used up as the dialogs appear. AllUsed tells whether each expected
    // dialog really came, and Shown lists the class names in order.
    ScriptedDialogs dialogs;
    int samplesImported = 0;
    int backups = 0;
};

TEST_F(Startup, NewAccountWithAndWithoutSamplesEndsInTheMainWindow)
{
    for (const bool samples : {true, false}) {
        SCOPED_TRACE(samples);
        // googletest has already called SetUp, so each round first ends the running fixture and
        // starts a fresh one; the last is ended by googletest. The counter is a member of this
        // class and is reset by hand.
        TearDown();
        SetUp();
        samplesImported = 0;
        const std::string email = samples ? kNewcomerEmail : "second-" + kNewcomerEmail;
        ScriptEmail(email);
        ScriptNewAccount(samples);
        auto app = MakeApp();
        ASSERT_TRUE(app->InitInstance());
        EXPECT_TRUE(dialogs.AllUsed());
        ASSERT_NE(app->MainWindow(), nullptr);
        EXPECT_TRUE(app->MainWindow()->isVisible());

        // The address was stored trimmed and in lower case, the account made
        // with the password, and this computer can check it from now on.
        EXPECT_EQ(Prefs()->GetAccountEmail(), QString::fromStdString(email));
        const auto account = service.Accounts().Find(email);
        ASSERT_TRUE(account.has_value());
        EXPECT_TRUE(peers::CheckPassword(account->passwordHash, kNewcomerPassword.toStdString()));
        EXPECT_TRUE(Prefs()->GetLocalPasswordCheck());
        EXPECT_TRUE(Wallet()->CheckPassword(kNewcomerPassword));
        EXPECT_FALSE(Wallet()->CheckPassword(QStringLiteral("wrong")));
        EXPECT_EQ(Wallet()->GetCategoryList().GetCount(), 2);
        EXPECT_EQ(samplesImported, samples ? 1 : 0);
        app->ExitInstance();
    }
}

TEST_F(Startup, LaterStartsUnlockTheSameWalletWithTextOrPattern)
{
    // The account already exists at the service, so the address dialog leads to the unlock sheet
    // and not to the set-password dialog.
    AddAccount(kNewcomerEmail, kNewcomerPassword.toStdString());
    ScriptEmail(kNewcomerEmail);
    ScriptTextUnlock(kNewcomerPassword);
    {
        auto app = MakeApp();
        ASSERT_TRUE(app->InitInstance());
        EXPECT_EQ(dialogs.Shown(), (std::vector<QString>{"CEnterEmailDialog", "CUnlockDlg"}));
        EXPECT_TRUE(Prefs()->GetLocalPasswordCheck());
        app->ExitInstance();
    }
    EXPECT_TRUE(Wallet()->CheckPassword(kNewcomerPassword));

    // A pattern is a password like any other: an account whose password is
    // a pattern's text unlocks by drawing it.
    const QString pattern = QStringLiteral("1235");
    // The control counts dots from 0 and the text counts from 1, so drawing over dots 0, 1, 2 and
    // 4 gives "1235". The wallet and the account are both given that password, so that they agree.
    ASSERT_TRUE(Wallet()->ChangePassword(pattern));
    service.Accounts().Update(kNewcomerEmail, [&](peers::FakeAccount& a) { a.passwordHash = peers::HashPassword("1235"); });
    Prefs()->SetUnlockMethod(1);
    // Drops the wallet object the first start unlocked, so the second start has to open the file
    // and ask again.
    CDatabaseObj::ReleaseInstance();
    dialogs.Add<CUnlockDlg>([](CUnlockDlg& d) {
        ASSERT_EQ(d.Tabs()->currentIndex(), 1);
        auto* ctrl = d.PatternPage()->PatternCtrl();
        QTest::mousePress(ctrl, Qt::LeftButton, {}, ctrl->DotCentre(0));
        // The button stays down between press and release, so the moves draw one line through the
        // dots. Letting go is enough to unlock: OK is not clicked.
        for (int dot : {1, 2, 4})
            QTest::mouseMove(ctrl, ctrl->DotCentre(dot));
        QTest::mouseRelease(ctrl, Qt::LeftButton, {}, ctrl->DotCentre(4));
        // Runs the event loop briefly, so that work the release put off can happen before the
        // script returns.
        QTest::qWait(50);
    });
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance());
    EXPECT_EQ(Prefs()->GetUnlockMethod(), 1);
    // The wallet ends up holding the pattern's text as its password, as if it had been typed.
    EXPECT_EQ(Wallet()->GetPassword(), pattern);
    app->ExitInstance();
}

// A restore keeps a copy of the whole data folder as its way back. When the
// program is killed before the restore's summary is closed, the next start
// removes that copy: nothing offers it any more.
TEST_F(Startup, AKilledRestoresWayBackIsRemovedAtTheNextStart)
{
    AddAccount(kNewcomerEmail, kNewcomerPassword.toStdString());
    ScriptEmail(kNewcomerEmail);
    // A complete first start and exit comes before the copy, so there is a real wallet in the data
    // folder to be copied.
    ScriptTextUnlock(kNewcomerPassword);
    {
        auto app = MakeApp();
        ASSERT_TRUE(app->InitInstance());
        app->ExitInstance();
    }
    const QDir temp(CAppPrefMgr::GetInstance()->GetTempFolder());
    // Lists the folder when called. Hidden names are included, so a leftover whose name begins
    // with a dot is noticed too.
    const auto entries = [&temp] { return temp.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };
    const QStringList before = entries();

    // The copy is taken in a child process, since SIGKILL would otherwise end the tests
    // themselves. The child starts as a duplicate of this process and so uses the same temporary
    // folders.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto wayBack = std::make_unique<vk::CRestoreWayBack>();
        if (wayBack->Take())
            ::kill(::getpid(), SIGKILL);
        // Reached when no copy was taken. _exit leaves without the clean-up inherited from the
        // test program, and a normal exit makes the WIFSIGNALED check below fail with its message.
        _exit(1);
    }
    int status = 0;
    // Waiting for the child also makes sure that it is gone before the folder is listed.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the way back was not taken";
    const QStringList left = entries();
    // Exactly one new entry is allowed; comparing with the earlier list then finds its name,
    // whatever the copy is called.
    ASSERT_EQ(left.size(), before.size() + 1) << left.join(u' ').toStdString();
    QStringList copies;
    for (const QString& name : left)
        if (!before.contains(name))
            copies << name;
    ASSERT_EQ(copies.size(), 1);
    // The wallet file must be inside the copy, so that the later check is about the removal of a
    // real copy and not of an empty folder.
    EXPECT_TRUE(QFileInfo::exists(temp.filePath(copies[0]) + QStringLiteral("/data/") +
                                  QString::fromLatin1(CDatabaseObj::kDatabaseFileName)));

    ScriptTextUnlock(kNewcomerPassword);
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance());
    EXPECT_EQ(entries(), before);
    app->ExitInstance();
}

TEST_F(Startup, PasswordChangedElsewhereAsksForTheNewOneOnlyWhenOnline)
{
    // The service knows the new password and keeps the old one as the previous password, with the
    // reset flag up, while this computer's wallet still has the old one.
    AddAccount(kNewcomerEmail, "newer-password");
    service.Accounts().Update(kNewcomerEmail, [](peers::FakeAccount& a) {
        a.previousPasswordHash = peers::HashPassword(kNewcomerPassword.toStdString());
        a.resetPassword = 1;
    });
    SetUpKnownComputer(kNewcomerEmail, kNewcomerPassword);

    // Offline: the account check cannot run; the unlock sheet takes the old
    // password from the local verifier.
    online = false;
    ScriptTextUnlock(kNewcomerPassword);
    {
        auto app = MakeApp();
        ASSERT_TRUE(app->InitInstance());
        EXPECT_EQ(dialogs.Shown(), std::vector<QString>{"CUnlockDlg"});
        app->ExitInstance();
    }

    // Online: the service's answer to the old password at the sheet leads
    // to the update dialog.
    online = true;
    // The first start left the wallet unlocked in memory; releasing it makes the second start
    // begin from the locked file.
    CDatabaseObj::ReleaseInstance();
    ScriptTextUnlock(kNewcomerPassword);
    dialogs.Add<CUpdatePasswordDialog>([](CUpdatePasswordDialog& d) {
        d.CurrentEdit()->setText(kNewcomerPassword);
        // The new password entered here has to be the one the account already has, since the
        // wallet is being brought into line with the service.
        d.NewEdit()->setText(QStringLiteral("newer-password"));
        Click(d.OkButton());
    });
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance());
    // Shown still holds the sheet from the offline start, so only the last entry is compared.
    EXPECT_EQ(dialogs.Shown().back(), QStringLiteral("CUpdatePasswordDialog"));
    EXPECT_TRUE(Wallet()->CheckPassword(QStringLiteral("newer-password")));
    app->ExitInstance();
}

TEST_F(Startup, ATakeOverStillToBeReportedOpensWhileTheServiceIsDown)
{
    // The wallet took the account's new password; the report of it, owed
    // to the service, never went. The network is up, the service is not.
    AddAccount(kNewcomerEmail, "newer-password");
    // Unlike in the test before, wallet and account agree on the password; just the flag below
    // says that the service has not been told yet.
    SetUpKnownComputer(kNewcomerEmail, QStringLiteral("newer-password"));
    Prefs()->SetPasswordChanged(1);
    service.Stop();
    ScriptTextUnlock(QStringLiteral("newer-password"));
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance());
    // The unlock sheet is the one dialog shown: a report still owed must not lead to the update
    // dialog when the service does not answer.
    EXPECT_EQ(dialogs.Shown(), std::vector<QString>{"CUnlockDlg"});
    EXPECT_TRUE(dialogs.AllUsed());
    // Still owed: the next sync reports it.
    EXPECT_EQ(Prefs()->GetPasswordChanged(), 1);
    EXPECT_EQ(CUtilities::GetInstance()->IsPasswordChanged(), 1);
    app->ExitInstance();
}

TEST_F(Startup, TwoFactorFollowsTheFirstUnlockAndEndsOnlyWithAnAcceptedCode)
{
    AddAccount(kNewcomerEmail, kNewcomerPassword.toStdString());
    // Two-factor is switched on in two places, in the account at the service and in the
    // preferences on this computer.
    service.Accounts().Update(kNewcomerEmail, [](peers::FakeAccount& a) { a.twoFactorEnabled = true; });
    Prefs()->SetTwoFactorEnabled(1);
    ScriptEmail(kNewcomerEmail);
    ScriptTextUnlock(kNewcomerPassword);
    dialogs.Add<CTwoFactorCodeDlg>([this](CTwoFactorCodeDlg& d) {
        // Escape and a wrong code leave it open.
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_TRUE(d.isVisible());
        d.CodeEdit()->setText(QStringLiteral("000000"));
        Click(d.SignInButton());
        EXPECT_TRUE(d.isVisible());
        const auto mail = service.SentMail();
        ASSERT_FALSE(mail.empty());
        // The mail's text ends with the six-character code, so the last six characters are cut off
        // and entered: in a text of 40 characters, those from position 34 on. The check above
        // makes sure there is a mail to read.
        d.CodeEdit()->setText(QString::fromStdString(mail.back().second.substr(mail.back().second.size() - 6)));
        Click(d.SignInButton());
    });
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance());
    EXPECT_TRUE(dialogs.AllUsed());
    // The local password check is set once the accepted code has let the start go through; the
    // cancelled starts in the next test leave it unset.
    EXPECT_TRUE(Prefs()->GetLocalPasswordCheck());
    app->ExitInstance();
}

// Cancel at any dialog ends start-up with nothing saved and nothing cleared.
TEST_F(Startup, CancelAtEachDialogEndsWithoutAWindowOrAWallet)
{
    struct Case {
        const char* name;
        // The scripts take the fixture as an argument and are called after it has been started
        // afresh, so what they queue and set up belongs to the round about to run.
        std::function<void(Startup&)> script;
    };
    const std::vector<Case> cases = {
        {"e-mail", [](Startup& t) { t.dialogs.Close<CEnterEmailDialog>(); }},
        {"set password",
         [](Startup& t) {
             t.ScriptEmail(kNewcomerEmail);
             t.dialogs.Close<CSetPasswordDialog>();
         }},
        {"unlock",
         [](Startup& t) {
             // The sheet appears just for an address the service knows, so an account is made
             // first; the two cases above use an address without one.
             t.AddAccount("known@example.com", "pw-known");
             t.ScriptEmail("known@example.com");
             t.dialogs.Close<CUnlockDlg>();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.script(*this);
        auto app = MakeApp();
        EXPECT_FALSE(app->InitInstance());
        EXPECT_EQ(app->MainWindow(), nullptr);
        app->ExitInstance(false);
        EXPECT_FALSE(Prefs()->GetLocalPasswordCheck());
        // A wallet file may be there after a cancelled start, but it must not have any categories
        // in it.
        EXPECT_FALSE(QFileInfo::exists(CAppPrefMgr::GetInstance()->GetRootFolder() + "/VellkeepDatabase.zdb") &&
                     Wallet()->GetCategoryList().GetCount() > 0);
        EXPECT_EQ(backups, 0);
    }
}

// Run from a removable drive, the program ends when the drive goes also
// before the main window stands: the dialog shown closes and start-up stops.
TEST_F(Startup, EveryStartUpDialogEndsTheProgramWhenItsDriveGoes)
{
    const std::string table = home.Base() + "/mountinfo";
    const std::string root = "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n";
    // Two lines in the format of Linux's mountinfo: the root file system, and a drive mounted on
    // the program's own folder whose parent, 22, is the root's id. Both lines together mean that
    // the drive is in; the root line alone means that it has gone.
    const std::string stick = "41 22 8:17 / " + platform::ProgramFolder() + " rw,nosuid - vfat /dev/sdb1 rw\n";
    CUtilities* utilities = CUtilities::GetInstance();
    utilities->SetMountTableFile(QString::fromStdString(table));
    // The mount table setting is global. Resetting it in a destructor also covers a test that a
    // failed ASSERT ends early, so that later tests do not read this table.
    struct SRestore
    {
        ~SRestore() { CUtilities::GetInstance()->SetMountTableFile(QString()); }
    } restore;
    // The step that pulls the drive while the dialog stands.
    auto pull = [&](QDialog& d) {
        ASSERT_TRUE(d.isVisible());
        // Rewriting the table without the drive's line stands for pulling it out. The mount check
        // is then called directly, not waited for, and the events are run so that the dialog can
        // close.
        vktest::WriteFile(table, root);
        utilities->CheckProgramMount();
        QApplication::processEvents();
        EXPECT_FALSE(d.isVisible());
        EXPECT_TRUE(vk::IsProgramEnding());
    };
    struct Case
    {
        const char* name;
        std::function<void(Startup&)> script;
    };
    // Each case brings the start-up to one dialog with the usual scripts and uses pull as the
    // script for that dialog. The last one starts on a computer that already knows the account, so
    // no address is asked for.
    const std::vector<Case> cases = {
        {"e-mail", [&](Startup& t) { t.dialogs.Add<CEnterEmailDialog>(pull); }},
        {"set password",
         [&](Startup& t) {
             t.ScriptEmail(kNewcomerEmail);
             t.dialogs.Add<CSetPasswordDialog>(pull);
         }},
        {"account type",
         [&](Startup& t) {
             t.ScriptEmail("account-type-" + kNewcomerEmail);
             t.ScriptSetPassword();
             t.dialogs.Add<CSetAccountTypeDialog>(pull);
         }},
        {"set-up complete",
         [&](Startup& t) {
             t.ScriptEmail("set-up-complete-" + kNewcomerEmail);
             t.ScriptSetPassword();
             t.dialogs.Add<CSetAccountTypeDialog>([](CSetAccountTypeDialog& d) { Click(d.NextButton()); });
             t.dialogs.Add<CSetupCompleteDialog>([&](CSetupCompleteDialog& d) {
                 // The box is ticked before the drive goes, so the sample count of 0 below shows
                 // that the import was really held back and not merely never asked for.
                 d.SampleBox()->setChecked(true);
                 pull(d);
             });
         }},
        {"unlock",
         [&](Startup& t) {
             t.AddAccount("known@example.com", "pw-known");
             t.ScriptEmail("known@example.com");
             t.dialogs.Add<CUnlockDlg>(pull);
         }},
        {"two-factor",
         [&](Startup& t) {
             t.AddAccount(kNewcomerEmail, kNewcomerPassword.toStdString());
             t.service.Accounts().Update(kNewcomerEmail, [](peers::FakeAccount& a) { a.twoFactorEnabled = true; });
             t.Prefs()->SetTwoFactorEnabled(1);
             t.ScriptEmail(kNewcomerEmail);
             t.ScriptTextUnlock(kNewcomerPassword);
             t.dialogs.Add<CTwoFactorCodeDlg>(pull);
         }},
        {"update password",
         [&](Startup& t) {
             t.AddAccount(kNewcomerEmail, "newer-password");
             t.service.Accounts().Update(kNewcomerEmail, [](peers::FakeAccount& a) {
                 a.previousPasswordHash = peers::HashPassword(kNewcomerPassword.toStdString());
                 a.resetPassword = 1;
             });
             t.SetUpKnownComputer(kNewcomerEmail, kNewcomerPassword);
             t.ScriptTextUnlock(kNewcomerPassword);
             t.dialogs.Add<CUpdatePasswordDialog>(pull);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The drive is put back before each case, as the case before ended with the root line
        // alone. It has to be in place before the program is made.
        vktest::WriteFile(table, root + stick);
        c.script(*this);
        {
            auto app = MakeApp();
            EXPECT_FALSE(app->InitInstance());
            EXPECT_EQ(app->MainWindow(), nullptr);
            EXPECT_TRUE(dialogs.AllUsed());
            app->ExitInstance(false);
        }
        EXPECT_TRUE(vk::IsProgramEnding());
        // Nothing was written into a wallet on the drive that went.
        EXPECT_EQ(ItemRows(Wallet()->GetPath()), 0);
        EXPECT_EQ(samplesImported, 0);
    }
}

TEST_F(Startup, SignUpThatTheServiceRefusesKeepsTheDialogOpen)
{
    ScriptEmail(kNewcomerEmail);
    dialogs.Add<CSetPasswordDialog>([this](CSetPasswordDialog& d) {
        d.PasswordEdit()->setText(kNewcomerPassword);
        d.ConfirmEdit()->setText(kNewcomerPassword);
        // A hint equal to the password in another case is refused too.
        d.HintEdit()->setText(kNewcomerPassword.toUpper());
        Click(d.NextButton());
        EXPECT_TRUE(d.isVisible());
        // Message 31 is for a hint that matches the password: "TR0UB4DOR&3" is refused for
        // "Tr0ub4dor&3".
        EXPECT_EQ(prompts.ShownTexts().back(), CStringTable::Get(31));

        d.HintEdit()->clear();
        // The hint is emptied, which is allowed, so the next click reaches the service. The queued
        // reply answers that request with "save" 0, a refusal.
        service.QueueReply("saveUser.php", Json(R"({"auth":0,"syncMethod":0,"passwordTime":"0","save":0})"));
        Click(d.NextButton());
        EXPECT_TRUE(d.isVisible());
        // The wallet must not take the password before the service has accepted it, or the two
        // would disagree.
        EXPECT_TRUE(Wallet()->GetPassword().isEmpty());
    });
    auto app = MakeApp();
    // The script returns without the dialog having been accepted, so the start-up ends there with
    // false.
    EXPECT_FALSE(app->InitInstance());
    app->ExitInstance(false);
}

// The new password's rules are checked in one order, and the first that
// fails is the one the user reads: connection, empty fields, the match, the
// length, the hint. Nothing reaches the service.
TEST_F(Startup, TheSetPasswordRulesSpeakInTheirOrder)
{
    // The dialog is opened on its own here, without the start-up, so the address it works for is
    // put into the preferences first.
    Prefs()->SetAccountEmail(QString::fromStdString(kNewcomerEmail));
    // Most rows break several rules at once, so the message shows which is checked first. Online,
    // "ab" with "ac" and the hint "ab" fails the match, the length and the hint, and 239 wins.
    // With "ab" twice the length gives 30 before the hint is looked at, and "abc" passes the
    // length, so its hint gives 31.
    const struct
    {
        bool online;
        const char* password;
        const char* confirm;
        const char* hint;
        int message;
    } cases[] = {
        {false, "", "", "", 8},
        {false, "ab", "ac", "ab", 8},
        {true, "", "", "", 238},
        {true, "", "abc", "", 238},
        {true, "ab", "", "ab", 238},
        {true, "ab", "ac", "ab", 239},
        {true, "abcd", "abce", "abcd", 239},
        {true, "ab", "ab", "ab", 30},
        {true, "abc", "abc", "ABC", 31},
        {true, "abc", "abc", "abc", 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.password) + "|" + c.confirm + "|" + c.hint + (c.online ? "" : " offline"));
        online = c.online;
        prompts.Clear();
        // A new dialog for each row, so nothing left in the fields by one row can affect the next.
        CSetPasswordDialog d(0);
        d.show();
        d.PasswordEdit()->setText(QString::fromLatin1(c.password));
        d.ConfirmEdit()->setText(QString::fromLatin1(c.confirm));
        d.HintEdit()->setText(QString::fromLatin1(c.hint));
        Click(d.NextButton());
        // The whole list is compared, so a second message after the first would fail as well.
        EXPECT_EQ(prompts.ShownTexts(), QStringList{CStringTable::Get(c.message)});
        EXPECT_TRUE(d.isVisible());
    }
    EXPECT_FALSE(service.Accounts().Find(kNewcomerEmail).has_value());
    EXPECT_TRUE(Wallet()->GetPassword().isEmpty());
}

TEST_F(Startup, ExitStepsFollowThePreferences)
{
    struct Case {
        int syncMethod;
        bool clearFilters;
        bool clearClipboard;
        int expectedBackups;
    };
    // Auto backup is on in all three cases, so the sync method decides: method 1 gives no backup,
    // methods 2 and 3 give one. The first two cases set one clearing option each, which shows that
    // neither brings about the other.
    for (const Case c : {Case{1, true, false, 0}, Case{2, false, true, 1}, Case{3, true, true, 1}}) {
        SCOPED_TRACE(c.syncMethod);
        backups = 0;
        auto app = MakeApp();
        Prefs()->SetSyncMethod(c.syncMethod);
        Prefs()->SetAutoBackup(1);
        Prefs()->SetClearFiltersOnExit(c.clearFilters);
        Prefs()->SetClearClipboardOnExit(c.clearClipboard);
        // Any id other than AllItems would do: a filter that was cleared can then be told from one
        // that was kept.
        const CUID business = CUID::FromBytes("\0\0\0\0\0\0\0\x33");
        Prefs()->SetCategoryFilter(business);
        Prefs()->SetTypeFilter(business);
        QApplication::clipboard()->setText(QStringLiteral("copied secret"));
        // InitInstance is not called in this test, so the data folder is made by hand before the
        // exit steps run.
        QDir().mkpath(CAppPrefMgr::GetInstance()->GetDataFolder());

        app->ExitInstance(true);
        EXPECT_EQ(backups, c.expectedBackups);
        // Compares two truth values, so the line checks both ways: the filter is back to all items
        // when the option is on and still set when it is off.
        EXPECT_EQ(Prefs()->GetCategoryFilter() == CUID::AllItems(), c.clearFilters);
        EXPECT_EQ(Prefs()->GetTypeFilter() == CUID::AllItems(), c.clearFilters);
        EXPECT_EQ(QApplication::clipboard()->text().isEmpty(), c.clearClipboard);

        // A start-up that answered false touches none of it.
        backups = 0;
        Prefs()->SetCategoryFilter(business);
        // The preferences still hold this round's options. In the first and third rounds clearing
        // is on, and even so the filter has to survive.
        MakeApp()->ExitInstance(false);
        EXPECT_EQ(backups, 0);
        EXPECT_EQ(Prefs()->GetCategoryFilter(), business);
    }
}

TEST_F(Startup, MissingPrerequisitesEndStartUpBeforeAnyDialog)
{
    // The options are filled in here and not by MakeApp, since the test has to change the library
    // name and the program folder.
    CVellkeeperApp::Options options;
    options.singleInstance = false;
    // A library name that cannot be loaded. No script is queued for this start, which must end
    // with message 32.
    options.sqliteLibrary = "libnot-a-database-library.so.0";
    options.programFolder = vktest::BinDir();
    CVellkeeperApp noSqlite(options);
    EXPECT_FALSE(noSqlite.InitInstance());
    EXPECT_EQ(prompts.ShownTexts().back(), CStringTable::Get(32));

    options.sqliteLibrary.clear();
    options.programFolder = QString::fromStdString(home.Base()); // no icons here
    SetUpKnownComputer(kNewcomerEmail, kNewcomerPassword);
    online = false;
    // This second start does show the unlock sheet, so a script is needed. Being offline, the
    // password is checked on this computer, and the missing icon folders then show up as message
    // 33.
    ScriptTextUnlock(kNewcomerPassword);
    CVellkeeperApp noIcons(options);
    EXPECT_FALSE(noIcons.InitInstance());
    EXPECT_EQ(prompts.ShownTexts().back(), CStringTable::Get(33));
    EXPECT_TRUE(dialogs.AllUsed());
}

// The start reads the icon sets while the wallet loads; the lists it ends with
// are the lists read in place afterwards: the built-in icons, then the
// user's, the same images under the same ids in the same places.
TEST_F(Startup, TheIconListsReadWhileTheWalletLoadsAreTheListsReadInPlace)
{
    SetUpKnownComputer(kNewcomerEmail, kNewcomerPassword);
    online = false;
    const QString userIcons = CAppPrefMgr::GetInstance()->GetIconsFolder();
    // Saved out of order, so the lists have to sort by id and cannot follow the order of writing.
    // The colours differ as well: 1000 gives (232, 90, 200) and 1001 gives (233, 90, 199), so
    // images under swapped ids would be noticed.
    for (const int id : {1002, 1000, 1001}) {
        QImage img(30, 20, QImage::Format_ARGB32);
        img.fill(QColor(id % 256, 90, 200 - id % 100));
        ASSERT_TRUE(img.save(userIcons + QStringLiteral("/%1.png").arg(id), "PNG"));
    }
    ScriptTextUnlock(kNewcomerPassword);
    auto app = MakeApp();
    ASSERT_TRUE(app->InitInstance());
    EXPECT_EQ(app->BuiltInIconCount(), 330);
    for (const int size : {48, 64}) {
        SCOPED_TRACE(size);
        CResourceImageList inPlace(size);
        // The list to compare with is read one folder after the other, the built-in icons first,
        // since the order of loading decides the places.
        inPlace.LoadFolder(vktest::BinDir() + QStringLiteral("/icons/%1px").arg(size), true);
        inPlace.LoadFolder(userIcons, false);
        const CResourceImageList& started = size == 48 ? app->IconList48() : app->IconList64();
        // 330 built-in icons and the three saved above.
        ASSERT_EQ(started.GetCount(), 333);
        ASSERT_EQ(started.GetCount(), inPlace.GetCount());
        for (int i = 0; i < started.GetCount(); ++i) {
            ASSERT_EQ(started.GetImageAt(i)->GetId(), inPlace.GetImageAt(i)->GetId()) << i;
            ASSERT_EQ(started.GetImageAt(i)->GetImage(), inPlace.GetImageAt(i)->GetImage()) << i;
            // Comparing two QImages looks at their pixels and not at their resolution, so that is
            // compared separately.
            ASSERT_EQ(started.GetImageAt(i)->GetImage().dotsPerMeterY(),
                      inPlace.GetImageAt(i)->GetImage().dotsPerMeterY());
        }
        // The built-in icons take places 0 to 329, so 1000 comes at 330, 1001 at 331 and 1002 at
        // 332.
        EXPECT_EQ(started.FindById(1001), started.GetImageAt(331));
    }
    app->ExitInstance();
}

TEST_F(Startup, AWalletThatCannotBeUsedEndsStartUpWithWhyAndTheWayBack)
{
    // Real SQLite files begin with a fixed header text, which a run of the letter q does not have.
    const std::string junk(5000, 'q');
    struct Case {
        const char* name;
        EWalletFile state;
    };
    const Case cases[] = {{"not a wallet", EWalletFile::NotAWallet}, {"a link to nothing", EWalletFile::LinkToNothing}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        AddAccount(kNewcomerEmail, kNewcomerPassword.toStdString());
        SetUpKnownComputer(kNewcomerEmail, kNewcomerPassword);
        // The path is asked for while the wallet object exists. The object is then released, so
        // that the file is not in use when it is replaced below.
        const QString path = Wallet()->GetPath();
        CDatabaseObj::ReleaseInstance();
        const QByteArray file = QFile::encodeName(path);
        // The folder "unplugged" is never made, so a link to this path leads nowhere, as when a
        // drive is not connected.
        const QString target = QString::fromStdString(home.Base()) + QStringLiteral("/unplugged/VellkeepDatabase.zdb");
        if (c.state == EWalletFile::LinkToNothing) {
            // symlink fails when the name is taken, so the wallet file is removed first.
            QFile::remove(path);
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), file.constData()), 0);
        } else {
            vktest::WriteFile(file.toStdString(), junk);
        }

        // The right password unlocks through the service; then the wallet is
        // found unusable, and start-up ends saying so.
        ScriptTextUnlock(kNewcomerPassword);
        auto app = MakeApp();
        EXPECT_FALSE(app->InitInstance());
        EXPECT_TRUE(dialogs.AllUsed());
        EXPECT_EQ(app->MainWindow(), nullptr);
        // The password was right, so the unusable wallet must not be counted against the user as a
        // failed attempt.
        EXPECT_EQ(CUnlockAttempt::FailedCount(), 0);
        ASSERT_FALSE(prompts.ShownTexts().isEmpty());
        const QString text = prompts.ShownTexts().back();
        // The message depends on the state and the path, so the two cases must give their own
        // texts; both name the wallet's path, and the link's also names its target.
        EXPECT_EQ(text, vk::WalletFileProblemText(c.state, path));
        EXPECT_TRUE(text.contains(QDir::toNativeSeparators(path)));
        if (c.state == EWalletFile::LinkToNothing) {
            EXPECT_TRUE(text.contains(QDir::toNativeSeparators(target)));
            // The link must be left as it was: not replaced by a new wallet file, and not followed
            // to make one at its target.
            EXPECT_TRUE(QFileInfo(path).isSymLink());
            EXPECT_FALSE(QFileInfo::exists(target)) << "written through the link";
        } else {
            // The file has to be the same byte for byte, so that whatever the user had there can
            // still be looked into.
            EXPECT_EQ(vktest::ReadFile(file.toStdString()), junk);
        }
        app->ExitInstance(false);
    }
}

TEST_F(Startup, AFolderThatCannotBeWrittenEndsStartUp)
{
    AddAccount(kNewcomerEmail, kNewcomerPassword.toStdString());
    SetUpKnownComputer(kNewcomerEmail, kNewcomerPassword);
    // The wallet object is dropped before its lock folder is spoilt, so the start has to open the
    // wallet anew and runs into the obstacle.
    CDatabaseObj::ReleaseInstance();
    // The database lock file's folder cannot be made: its name is taken by a
    // regular file, which stops the super-user as well.
    const QString cache = QString::fromStdString(home.Home()) + QStringLiteral("/.cache");
    // The folder may already exist from the set-up, and a regular file cannot take its name until
    // the folder is gone.
    QDir(cache).removeRecursively();
    vktest::WriteFile(QFile::encodeName(cache).toStdString(), "not a folder");

    ScriptTextUnlock(kNewcomerPassword);
    auto app = MakeApp();
    EXPECT_FALSE(app->InitInstance());
    EXPECT_EQ(app->MainWindow(), nullptr);
    ASSERT_FALSE(prompts.ShownTexts().isEmpty());
    // Message 445 has a place for a path, and the path named is the folder that could not be made,
    // not the wallet file.
    EXPECT_EQ(prompts.ShownTexts().back(), CStringTable::Get(445).arg(QDir::toNativeSeparators(cache)));
    app->ExitInstance(false);
}

} // namespace

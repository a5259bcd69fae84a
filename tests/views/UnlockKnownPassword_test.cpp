// A user who knows a password of the account is never wiped and never locked
// out: through the real unlock sheet and the fake service, the wallet's own
// password under every answer the service may give, and the account's
// current password on a computer that missed its change.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <csignal>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include "cloud/CloudSettings.h"
#include "core/FolderHelpers.h"
#include "core/Record.h"
#include "core/WalletSetAside.h"
#include "res/StringTable.h"
#include "controls/ColorBGButton.h"
#include "controls/SupportSettings.h"
#include "support/QtTestApp.h"
#include "support/ScriptedDialogs.h"
#include "support/StartupFixture.h"
#include "support/WalletFiles.h"
#include "views/UnlockDlg.h"
#include "views/UnlockPages.h"
#include "views/UpdatePasswordDialog.h"

namespace {

const std::string kOwnerEmail = "owner@example.com";
const QString kWalletsOwn = QStringLiteral("earlier-words");  // this computer's wallet
const QString kAccounts = QStringLiteral("current-words");  // the account's, set on another computer

// A loopback port that takes connections and never answers.
class NeverAnsweringPort {
public:
    NeverAnsweringPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(m_fd, 16) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~NeverAnsweringPort() { ::close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

class UnlockKnownPassword : public vktest::StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        backup = CAppPrefMgr::GetInstance()->GetBackupFolder() + QStringLiteral("/Backup-2026-01-01.vkx.zip");
        vktest::WriteFile(QFile::encodeName(backup).toStdString(), "the way back");
    }

    // The sheet as the user meets it: the password typed, OK clicked.
    int TypeIntoSheet(const QString& password)
    {
        CUnlockDlg sheet;
        sheet.show();
        sheet.Tabs()->setCurrentIndex(0);
        sheet.TextPage()->PasswordEdit()->setText(password);
        QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
        return sheet.isVisible() ? -1 : sheet.result();
    }

    std::string WalletBytes() const { return vktest::ReadFile(QFile::encodeName(Wallet()->GetPath()).toStdString()); }

    // Nothing of this computer went, nothing was counted or blocked by it.
    void ExpectUntouched(const std::string& walletBytes)
    {
        EXPECT_TRUE(WalletBytes() == walletBytes) << "the wallet file changed or went";
        EXPECT_EQ(vktest::ReadFile(QFile::encodeName(backup).toStdString()), "the way back");
        EXPECT_EQ(CUnlockAttempt::FailedCount(), 0);
        EXPECT_EQ(CUpdatePasswordDialog::FailedCount(), 0);
        EXPECT_FALSE(prompts.ShownTexts().contains(CStringTable::Get(101)));
        for (const QString& text : prompts.ShownTexts())
            EXPECT_FALSE(text.startsWith(CStringTable::Get(47))) << text.toStdString();
        EXPECT_FALSE(vk::IsProgramEnding());
    }

    QString backup;
    vktest::ScriptedDialogs dialogs;
};

TEST_F(UnlockKnownPassword, TheWalletsOwnPasswordNeverCountsWhateverTheServiceAnswers)
{
    struct Case {
        std::string name;
        std::function<void(UnlockKnownPassword&)> before; // once
        std::function<void(UnlockKnownPassword&)> each;   // before every try
        bool update = false; // the service's answer leads to the update dialog
    };
    auto answer = [](int auth) {
        return [auth](UnlockKnownPassword& t) {
            t.service.QueueReply("login.php", Json("{\"auth\":" + std::to_string(auth) +
                                                   ",\"syncMethod\":\"1\",\"passwordTime\":\"0\"}"));
        };
    };
    auto settings = [](std::function<void(CCloudSettings&)> change) {
        return [change](UnlockKnownPassword&) {
            CCloudSettings s = GetCloudSettings();
            change(s);
            SetCloudSettings(s);
        };
    };
    auto silent = std::make_shared<NeverAnsweringPort>();
    std::vector<Case> cases = {
        {"address changed elsewhere (7)",
         [](UnlockKnownPassword& t) {
             t.service.Accounts().Update(kOwnerEmail, [](peers::FakeAccount& a) { a.email = "moved@example.com"; });
         },
         {}},
        {"blocked by a request naming the address (3)",
         [](UnlockKnownPassword&) { ASSERT_TRUE(CCloudManager::GetInstance()->BlockAccount()); }, {}},
        {"service down", [](UnlockKnownPassword& t) { t.service.Stop(); }, {}},
        {"error page", {}, [](UnlockKnownPassword& t) { t.service.FailOnce("login.php", peers::FakeFailure::Http500); }},
        {"cut reply", {}, [](UnlockKnownPassword& t) {
             t.service.FailOnce("login.php", peers::FakeFailure::TruncatedBody);
         }},
        {"TLS refused", settings([](CCloudSettings& s) { s.caFile = "/nonexistent/ca.pem"; }), {}},
        {"no answer in time", settings([silent](CCloudSettings& s) {
             s.baseAddress = "https://127.0.0.1:" + std::to_string(silent->Port()) + "/personal/webclient/";
             s.connectTimeoutSeconds = 1;
             s.lowSpeedTimeSeconds = 1;
         }),
         {}},
    };
    for (int code = 0; code <= 17; ++code) {
        const bool accepted = CCloudManager::IsAcceptedStatus(code);
        cases.push_back({"answer " + std::to_string(code), {}, answer(code), code > 0 && !accepted && code != 3 &&
                                                                                  code != 7});
    }
    cases.push_back({"answer 99", {}, answer(99), true});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        prompts.Clear();
        AddAccount(kOwnerEmail, kWalletsOwn.toStdString());
        SetUpKnownComputer(kOwnerEmail, kWalletsOwn);
        if (c.before)
            c.before(*this);
        const std::string bytes = WalletBytes();
        ASSERT_FALSE(bytes.empty());
        service.ClearRequests();
        for (int i = 0; i < CUnlockAttempt::kMaxAttempts; ++i) {
            if (c.each)
                c.each(*this);
            if (c.update)
                dialogs.Close<CUpdatePasswordDialog>(); // the user cancels it
            const int result = TypeIntoSheet(kWalletsOwn);
            // The update dialog's Cancel leaves the sheet open; else it opens.
            EXPECT_EQ(result, c.update ? -1 : int(QDialog::Accepted)) << "try " << i + 1;
        }
        EXPECT_TRUE(dialogs.AllUsed());
        ExpectUntouched(bytes);
        EXPECT_TRUE(service.RequestsTo("blockAccount.php").empty());
    }
}

TEST_F(UnlockKnownPassword, ABlockedAccountSaysHowToUnblockAndOpensUnsynced)
{
    AddAccount(kOwnerEmail, kWalletsOwn.toStdString());
    SetUpKnownComputer(kOwnerEmail, kWalletsOwn);
    service.Accounts().Update(kOwnerEmail, [](peers::FakeAccount& a) { a.blocked = true; });
    EXPECT_EQ(TypeIntoSheet(kWalletsOwn), int(QDialog::Accepted));
    ASSERT_FALSE(prompts.ShownTexts().isEmpty());
    EXPECT_EQ(prompts.ShownTexts().back(), CUnlockAttempt::BlockedButProvenMessage());
    EXPECT_TRUE(prompts.ShownTexts().back().endsWith(vk::SupportEmail()));
    // Nothing syncs while it is blocked.
    EXPECT_EQ(CAppPrefMgr::GetInstance()->m_nLastLoginStatus.load(), 3);

    // The service judged no password: one this wallet refuses is not
    // counted either (it may be the account's current one), and the user
    // learns why nothing opens and how to unblock the account.
    const std::string bytes = WalletBytes();
    for (int i = 0; i <= CUnlockAttempt::kMaxAttempts; ++i)
        EXPECT_EQ(TypeIntoSheet(QStringLiteral("wrong")), -1);
    EXPECT_EQ(CUnlockAttempt::FailedCount(), 0);
    EXPECT_EQ(prompts.ShownTexts().back(), CUnlockAttempt::BlockedUncheckedMessage());
    ExpectUntouched(bytes);
}

TEST_F(UnlockKnownPassword, TheAccountsCurrentPasswordOnAComputerThatMissedTheChange)
{
    AddAccount(kOwnerEmail, kAccounts.toStdString());
    service.Accounts().Update(kOwnerEmail, [](peers::FakeAccount& a) {
        a.previousPasswordHash = peers::HashPassword(kWalletsOwn.toStdString());
    });
    SetUpKnownComputer(kOwnerEmail, kWalletsOwn);
    const std::string bytes = WalletBytes();

    // Ten tries of the account's password, each time the dialog that asks
    // for this computer's earlier one cancelled: nothing counts or goes.
    for (int i = 0; i < CUnlockAttempt::kMaxAttempts; ++i) {
        dialogs.Add<CUpdatePasswordDialog>([](CUpdatePasswordDialog& d) {
            EXPECT_TRUE(d.IntroLabel()->text().contains(QStringLiteral("changed on another computer")));
            EXPECT_FALSE(d.NewEdit()->isVisibleTo(&d));
            EXPECT_TRUE(d.SetAsideButton()->isVisibleTo(&d));
        });
        EXPECT_EQ(TypeIntoSheet(kAccounts), -1);
    }
    // Ten wrong earlier passwords in that dialog do not count either.
    dialogs.Add<CUpdatePasswordDialog>([](CUpdatePasswordDialog& d) {
        for (int i = 0; i < CUnlockAttempt::kMaxAttempts; ++i) {
            d.CurrentEdit()->setText(QStringLiteral("not-the-earlier"));
            QTest::mouseClick(d.OkButton(), Qt::LeftButton);
            EXPECT_TRUE(d.isVisible());
        }
    });
    EXPECT_EQ(TypeIntoSheet(kAccounts), -1);
    ExpectUntouched(bytes);
    EXPECT_TRUE(service.RequestsTo("blockAccount.php").empty());
    EXPECT_FALSE(service.Accounts().Find(kOwnerEmail)->blocked);

    // The earlier password brings the wallet up to date.
    dialogs.Add<CUpdatePasswordDialog>([](CUpdatePasswordDialog& d) {
        d.CurrentEdit()->setText(kWalletsOwn);
        QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    });
    EXPECT_EQ(TypeIntoSheet(kAccounts), int(QDialog::Accepted));
    EXPECT_TRUE(Wallet()->CheckPassword(kAccounts));
    EXPECT_EQ(Wallet()->GetPassword(), kAccounts);
    EXPECT_EQ(CUnlockAttempt::FailedCount(), 0);
}

TEST_F(UnlockKnownPassword, AUserWhoLostTheEarlierPasswordSetsTheWalletAsideAndLosesNothing)
{
    AddAccount(kOwnerEmail, kAccounts.toStdString());
    SetUpKnownComputer(kOwnerEmail, kWalletsOwn);
    auto* record = new CRecord;
    record->SetValueText(0, QStringLiteral("only here"));
    ASSERT_TRUE(Wallet()->AddRecord(record));
    const QString files = CAppPrefMgr::GetInstance()->GetFilesFolder() + QStringLiteral("/1.dat");
    vktest::WriteFile(QFile::encodeName(files).toStdString(), "attachment");
    Prefs()->SetSyncTime(1700000000, true);
    const QString path = Wallet()->GetPath();
    CDatabaseObj::ReleaseInstance();
    const std::string bytes = vktest::ReadFile(QFile::encodeName(path).toStdString());

    dialogs.Add<CUpdatePasswordDialog>([this](CUpdatePasswordDialog& d) {
        prompts.QueueAnswer(kPromptYes);
        QTest::mouseClick(d.SetAsideButton(), Qt::LeftButton);
    });
    EXPECT_EQ(TypeIntoSheet(kAccounts), int(QDialog::Accepted));

    // The earlier wallet, its attachments and its backups, byte for byte,
    // in a folder of their own.
    const QDir earlier(CAppPrefMgr::GetInstance()->GetRootFolder() + QStringLiteral("/Earlier Wallets"));
    const QStringList kept = earlier.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(kept.size(), 1);
    const QString aside = earlier.filePath(kept.front());
    EXPECT_EQ(vktest::ReadFile(QFile::encodeName(aside + QStringLiteral("/VellkeepDatabase.zdb")).toStdString()),
              bytes);
    EXPECT_EQ(vktest::ReadFile(QFile::encodeName(aside + QStringLiteral("/Files/1.dat")).toStdString()),
              "attachment");
    EXPECT_EQ(vktest::ReadFile(QFile::encodeName(aside + QStringLiteral("/Backup/Backup-2026-01-01.vkx.zip"))
                                   .toStdString()),
              "the way back");
    EXPECT_TRUE(prompts.ShownTexts().back().contains(QDir::toNativeSeparators(aside)));

    // A new wallet under the account's password, to be filled from the
    // account from its beginning.
    EXPECT_TRUE(Wallet()->CheckPassword(kAccounts));
    EXPECT_EQ(Wallet()->OpenDatabase(1), 0);
    EXPECT_EQ(Wallet()->GetRecordList().GetCount(), 0);
    EXPECT_EQ(Prefs()->GetSyncTime(true), 0);
    EXPECT_EQ(CUnlockAttempt::FailedCount(), 0);

    // A second setting aside keeps the first.
    CDatabaseObj::ReleaseInstance();
    ASSERT_TRUE(SetWalletAside(kAccounts).done);
    EXPECT_EQ(earlier.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
}

TEST_F(UnlockKnownPassword, CancelledUpdateReturnsToTheSheetOrOpensUnsyncedAtTheUsersWord)
{
    AddAccount(kOwnerEmail, kAccounts.toStdString());
    service.Accounts().Update(kOwnerEmail, [](peers::FakeAccount& a) {
        a.previousPasswordHash = peers::HashPassword(kWalletsOwn.toStdString());
    });
    SetUpKnownComputer(kOwnerEmail, kWalletsOwn);
    CUnlockDlg sheet;
    sheet.show();
    // Cancel, then No: the sheet stays for another try.
    dialogs.Close<CUpdatePasswordDialog>();
    sheet.TextPage()->PasswordEdit()->setText(kWalletsOwn);
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet.isVisible());
    // Esc is a Cancel too; Yes opens the wallet with its own password.
    dialogs.Add<CUpdatePasswordDialog>([](CUpdatePasswordDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
    prompts.QueueAnswer(kPromptYes);
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), int(QDialog::Accepted));
    EXPECT_EQ(Wallet()->GetPassword(), kWalletsOwn);
    EXPECT_EQ(CUnlockAttempt::FailedCount(), 0);
    EXPECT_TRUE(GetAppState()->m_bPasswordUpdateDeclined.exchange(false));
    EXPECT_TRUE(dialogs.AllUsed());
}

// The set-aside killed after each of its steps (in a child, as the program
// would be), then the next start: the earlier wallet is whole in exactly one
// place and opens with its own password, its attachments and backups went
// with it, and the account's password opens the wallet the program then uses.
TEST_F(UnlockKnownPassword, ASetAsideKilledAtEachStepIsFinishedByTheNextStartAndLosesNothing)
{
    AddAccount(kOwnerEmail, kAccounts.toStdString());
    SetUpKnownComputer(kOwnerEmail, kWalletsOwn);
    auto* record = new CRecord;
    record->SetValueText(0, QStringLiteral("only here"));
    ASSERT_TRUE(Wallet()->AddRecord(record));
    const QString files = CAppPrefMgr::GetInstance()->GetFilesFolder() + QStringLiteral("/1.dat");
    vktest::WriteFile(QFile::encodeName(files).toStdString(), "attachment");
    Prefs()->SetSyncTime(1700000000, true);
    const QString path = Wallet()->GetPath();
    CDatabaseObj::ReleaseInstance();
    const std::string bytes = vktest::ReadFile(QFile::encodeName(path).toStdString());
    const QString root = CAppPrefMgr::GetInstance()->GetRootFolder();
    const QString data = CAppPrefMgr::GetInstance()->GetDataFolder();
    const QString earlierRoot = root + QStringLiteral("/Earlier Wallets");
    const QString saved = QString::fromStdString(home.Base()) + QStringLiteral("/saved-root");
    ASSERT_EQ(CopyFolderTree(root, saved), 0);

    for (int killAt = 1; killAt <= 7; ++killAt) {
        SCOPED_TRACE("killed after step " + std::to_string(killAt) + " (7: not killed)");
        // Every round from the same computer.
        QDir(root).removeRecursively();
        ASSERT_EQ(CopyFolderTree(saved, root), 0);
        CDatabaseObj::ReleaseInstance();
        CAppPrefMgr::SetInstance(nullptr);
        {
            CAppPrefMgr::Options options;
            options.isRemovable = [](const QString&) { return false; };
            CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
        }
        const pid_t child = fork();
        if (child == 0) {
            SetWalletAsideStepHookForTests([killAt](int step) {
                if (step == killAt)
                    ::raise(SIGKILL);
            });
            SetWalletAside(kAccounts);
            _exit(0);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_EQ(killAt == 7, WIFEXITED(status));
        // The next start, before the wallet is read.
        CDatabaseObj::ReleaseInstance();
        CAppPrefMgr::SetInstance(nullptr);
        {
            CAppPrefMgr::Options options;
            options.isRemovable = [](const QString&) { return false; };
            CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
        }
        EXPECT_EQ(FinishUnfinishedWalletAside(), killAt < 7);
        EXPECT_FALSE(QFile::exists(earlierRoot + QStringLiteral("/setting-aside.pending")));
        const QStringList kept = QDir(earlierRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(kept.size(), 1);
        const QString aside = earlierRoot + u'/' + kept.front();
        EXPECT_EQ(vktest::ReadFile(QFile::encodeName(aside + QStringLiteral("/VellkeepDatabase.zdb")).toStdString()),
                  bytes);
        EXPECT_EQ(vktest::ReadFile(QFile::encodeName(aside + QStringLiteral("/Files/1.dat")).toStdString()),
                  "attachment");
        EXPECT_TRUE(QFile::exists(aside + QStringLiteral("/Backup/Backup-2026-01-01.vkx.zip")));
        EXPECT_FALSE(QFile::exists(backup));
        EXPECT_FALSE(QFile::exists(data + QStringLiteral("/Files/1.dat")));
        EXPECT_EQ(Prefs()->GetSyncTime(true), 0);
        // The account's password opens the wallet here, empty, to be filled
        // from the account; the earlier one still holds its record.
        EXPECT_EQ(TypeIntoSheet(kAccounts), int(QDialog::Accepted));
        EXPECT_TRUE(Wallet()->CheckPassword(kAccounts));
        EXPECT_EQ(Wallet()->OpenDatabase(1), 0);
        EXPECT_EQ(Wallet()->GetRecordList().GetCount(), 0);
        CDatabaseObj::ReleaseInstance();
        EXPECT_TRUE(service.RequestsTo("blockAccount.php").empty());
    }
    QDir(saved).removeRecursively();
}

// The update dialog the password change opens in offline mode (the account
// check found the password changed elsewhere), or one opened while the
// service cannot be reached: "I don't remember it" cannot prove the
// account's password, so nothing is set aside or counted, and the user is
// told why and what to do.
TEST_F(UnlockKnownPassword, TheSetAsideWithoutTheServiceSaysWhyNothingWasSetAside)
{
    AddAccount(kOwnerEmail, kAccounts.toStdString());
    SetUpKnownComputer(kOwnerEmail, kWalletsOwn);
    ASSERT_EQ(Wallet()->OpenDatabase(1), 0);
    const std::string bytes = WalletBytes();
    const QDir earlier(CAppPrefMgr::GetInstance()->GetRootFolder() + QStringLiteral("/Earlier Wallets"));
    for (const bool offlineMode : {true, false}) {
        SCOPED_TRACE(offlineMode ? "offline mode" : "no connection");
        Prefs()->SetOfflineMode(offlineMode ? 1 : 0);
        online = offlineMode;
        prompts.Clear();
        service.ClearRequests();
        CUpdatePasswordDialog dialog;
        dialog.show();
        dialog.NewEdit()->setText(kAccounts);
        prompts.QueueAnswer(kPromptYes);
        QTest::mouseClick(dialog.SetAsideButton(), Qt::LeftButton);
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(prompts.ShownTexts().size(), 1);
        EXPECT_EQ(prompts.ShownTexts().front(),
                  offlineMode ? QStringLiteral("Offline mode is on, so your account's password cannot be checked and "
                                               "nothing was set aside. Turn offline mode off, then choose \"I don't "
                                               "remember it\" again.")
                              : CStringTable::Get(8));
        EXPECT_TRUE(service.RequestsTo("login.php").empty());
        EXPECT_FALSE(vk::WalletAsideRequested());
        EXPECT_FALSE(earlier.exists());
        ExpectUntouched(bytes);
    }
}

} // namespace

// A user who types a password of the account, where this computer's wallet
// still uses another, is never counted, blocked or wiped, on the roads next
// to the unlock sheet's own: the update dialog's first field, a blocked
// account or an unknown address, a wallet whose first unlock here is still
// pending. Real dialogs, the fake service judging every password.
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <cstdio>

#include "res/StringTable.h"
#include "controls/ColorBGButton.h"
#include "support/QtTestApp.h"
#include "support/ScriptedDialogs.h"
#include "support/StartupFixture.h"
#include "support/WalletFiles.h"
#include "views/UnlockDlg.h"
#include "views/UnlockPages.h"
#include "views/UpdatePasswordDialog.h"

namespace unlock_account_password {

const std::string kEmail = "owner@example.com";
const QString kOwn = QStringLiteral("own-words");         // this computer's wallet
const QString kCurrent = QStringLiteral("current-words"); // the account's, set on another computer

class UnlockAccountPassword : public vktest::StartupTest {
protected:
    // This computer missed the account's change from its own password.
    void SetUpComputerBehind(bool localCheckNoted = true)
    {
        AddAccount(kEmail, kCurrent.toStdString());
        service.Accounts().Update(kEmail, [](peers::FakeAccount& a) {
            a.previousPasswordHash = peers::HashPassword(kOwn.toStdString());
        });
        CAppPrefMgr::GetInstance()->SetAccountEmail(QString::fromStdString(kEmail));
        Wallet()->SetKey1(QString::fromStdString(kEmail));
        ASSERT_TRUE(Wallet()->SetPassword(kOwn));
        Prefs()->SetSyncMethod(1);
        if (localCheckNoted)
            Prefs()->SetLocalPasswordCheck();
        walletPath = Wallet()->GetPath();
        walletBytes = vktest::ReadFile(QFile::encodeName(walletPath).toStdString());
        service.ClearRequests();
    }

    struct Seen {
        int counted = 0;
        bool blocked = false;
        bool wiped = false;
        int wrongMessages = 0;
        bool limitMessage = false;
    };
    Seen Measure(int counted)
    {
        Seen seen;
        seen.counted = counted;
        seen.blocked = !service.RequestsTo("blockAccount.php").empty();
        seen.wiped = !QFile::exists(walletPath);
        seen.wrongMessages = int(prompts.ShownTexts().count(CStringTable::Get(101)));
        for (const QString& text : prompts.ShownTexts())
            seen.limitMessage = seen.limitMessage || text.startsWith(CStringTable::Get(47));
        return seen;
    }
    // unchanged: nothing opened, so the wallet file is as it was, byte for byte.
    void ExpectNothingCountedOrLost(const char* road, const Seen& seen, bool unchanged = false)
    {
        // Printed for the record of each road.
        std::printf("%s: counted %d, block request %d, wiped %d, message 101 x%d, message 47 %d\n", road,
                    seen.counted, int(seen.blocked), int(seen.wiped), seen.wrongMessages, int(seen.limitMessage));
        EXPECT_EQ(seen.counted, 0) << road;
        EXPECT_FALSE(seen.blocked) << road;
        EXPECT_FALSE(seen.wiped) << road;
        EXPECT_EQ(seen.wrongMessages, 0) << road;
        EXPECT_FALSE(seen.limitMessage) << road;
        EXPECT_FALSE(vk::IsProgramEnding()) << road;
        if (unchanged) {
            EXPECT_TRUE(vktest::ReadFile(QFile::encodeName(walletPath).toStdString()) == walletBytes) << road;
        }
    }

    // The user types the account's current password in both fields, ten
    // times, then the password this computer still uses.
    void TypeTheAccountsPasswordTenTimes(CUpdatePasswordDialog& d)
    {
        for (int i = 0; i < CUnlockAttempt::kMaxAttempts && !vk::IsProgramEnding(); ++i) {
            d.CurrentEdit()->setText(kCurrent);
            if (d.NewEdit()->isVisibleTo(&d))
                d.NewEdit()->setText(kCurrent);
            QTest::mouseClick(d.OkButton(), Qt::LeftButton);
        }
    }

    QString walletPath;
    std::string walletBytes;
    vktest::ScriptedDialogs dialogs;
};

TEST_F(UnlockAccountPassword, TheAccountsPasswordInTheUpdateDialogsFirstFieldNeverCounts)
{
    // Opened by the sheet at start: the wallet's own password typed there,
    // the service refusing it as an earlier one.
    {
        SetUpComputerBehind();
        dialogs.Add<CUpdatePasswordDialog>([this](CUpdatePasswordDialog& d) {
            TypeTheAccountsPasswordTenTimes(d);
            if (vk::IsProgramEnding())
                return;
            // It now asks only for this computer's password, and says so.
            EXPECT_TRUE(d.IntroLabel()->text().contains(QStringLiteral("last opened with")));
            d.CurrentEdit()->setText(kOwn);
            QTest::mouseClick(d.OkButton(), Qt::LeftButton);
        });
        CUnlockDlg sheet;
        sheet.show();
        sheet.TextPage()->PasswordEdit()->setText(kOwn);
        QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
        const Seen seen = Measure(CUpdatePasswordDialog::FailedCount() + CUnlockAttempt::FailedCount());
        ExpectNothingCountedOrLost("update dialog opened by the sheet at start", seen);
        // The wallet took the account's password and opened.
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(sheet.result(), int(QDialog::Accepted));
        EXPECT_TRUE(Wallet()->CheckPassword(kCurrent));
        EXPECT_TRUE(dialogs.AllUsed());
    }
    // Opened inside the running program (Sync Now, the sync-method change,
    // the switch to cloud sync, sharing and the change-password sheet all
    // run this same dialog over the open wallet).
    TearDown();
    SetUp();
    {
        SetUpComputerBehind();
        ASSERT_EQ(Wallet()->OpenDatabase(1), 0);
        prompts.Clear();
        CUpdatePasswordDialog d;
        d.show();
        TypeTheAccountsPasswordTenTimes(d);
        const Seen seen = Measure(CUpdatePasswordDialog::FailedCount());
        ExpectNothingCountedOrLost("update dialog in the running program", seen);
        if (!vk::IsProgramEnding()) {
            d.CurrentEdit()->setText(kOwn);
            QTest::mouseClick(d.OkButton(), Qt::LeftButton);
            EXPECT_FALSE(d.isVisible());
            EXPECT_TRUE(Wallet()->CheckPassword(kCurrent));
        }
    }
}

TEST_F(UnlockAccountPassword, ABlockedAccountOrAnUnknownAddressCountsNothingAndSaysSo)
{
    struct Case {
        const char* name;
        std::function<void(UnlockAccountPassword&)> answer;
        QString told;
    };
    const Case cases[] = {
        {"blocked by someone who knows the address (3)",
         [](UnlockAccountPassword& t) {
             t.service.Accounts().Update(kEmail, [](peers::FakeAccount& a) { a.blocked = true; });
         },
         QStringLiteral("blocked")},
        {"the address changed elsewhere (7)",
         [](UnlockAccountPassword& t) {
             t.service.Accounts().Update(kEmail, [](peers::FakeAccount& a) { a.email = "moved@example.com"; });
         },
         QStringLiteral("knows no account")},
    };
    for (const Case& c : cases) {
        for (const bool pattern : {false, true}) {
            const std::string road = std::string(c.name) + (pattern ? ", pattern page" : ", text page");
            SCOPED_TRACE(road);
            TearDown();
            SetUp();
            SetUpComputerBehind();
            c.answer(*this);
            prompts.Clear();
            for (int i = 0; i <= CUnlockAttempt::kMaxAttempts && !vk::IsProgramEnding(); ++i) {
                CUnlockDlg sheet;
                sheet.show();
                if (pattern) {
                    sheet.Tabs()->setCurrentIndex(1);
                    sheet.PatternPage()->OnPatternDrawn(kCurrent);
                } else {
                    sheet.Tabs()->setCurrentIndex(0);
                    sheet.TextPage()->PasswordEdit()->setText(kCurrent);
                    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
                }
                EXPECT_TRUE(sheet.isVisible() || vk::IsProgramEnding());
            }
            ExpectNothingCountedOrLost(road.c_str(), Measure(CUnlockAttempt::FailedCount()), true);
            ASSERT_FALSE(prompts.ShownTexts().isEmpty());
            EXPECT_TRUE(prompts.ShownTexts().back().contains(c.told)) << prompts.ShownTexts().back().toStdString();
        }
    }
}

TEST_F(UnlockAccountPassword, AWalletNotYetNotedHereOpensWithItsOwnPasswordUnderAStrangersBlock)
{
    // Copied here, restored under a fresh program, or its first unlock here
    // still pending: the file's own verifier proves its password.
    AddAccount(kEmail, kOwn.toStdString());
    CAppPrefMgr::GetInstance()->SetAccountEmail(QString::fromStdString(kEmail));
    Wallet()->SetKey1(QString::fromStdString(kEmail));
    ASSERT_TRUE(Wallet()->SetPassword(kOwn));
    walletPath = Wallet()->GetPath();
    walletBytes = vktest::ReadFile(QFile::encodeName(walletPath).toStdString());
    ASSERT_FALSE(Prefs()->GetLocalPasswordCheck());
    service.Accounts().Update(kEmail, [](peers::FakeAccount& a) { a.blocked = true; });
    service.ClearRequests();

    CUnlockDlg sheet;
    sheet.show();
    sheet.TextPage()->PasswordEdit()->setText(kOwn);
    QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
    ExpectNothingCountedOrLost("key06 0, a stranger's block, the wallet's own password",
                               Measure(CUnlockAttempt::FailedCount()));
    EXPECT_EQ(sheet.result(), int(QDialog::Accepted));
    EXPECT_EQ(prompts.ShownTexts().back(), CUnlockAttempt::BlockedButProvenMessage());
}

} // namespace unlock_account_password

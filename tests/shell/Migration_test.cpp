// The one-time move of a version-7 wallet at the first unlock on this
// computer, through the whole start-up road: into an empty wallet and into
// one that already has rows, and with an old wallet that the password does
// not open (key06 then stays 0, so the next start tries again).
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include "cloud/ui/EnterEmailDialog.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "legacydb/Cipher.h"
#include "legacydb/LegacyFixture.h"
#include "shell/ColorBGButton.h"
#include "shell/VellkeeperApp.h"
#include "support/QtTestApp.h"
#include "support/StartupFixture.h"
#include "views/UnlockDlg.h"
#include "views/UnlockPages.h"

namespace {

const std::string kEmail = "anne@example.com";
const QString kPassword = QStringLiteral("old and new pw");

CRecord* FindRecord(const std::shared_ptr<CDatabaseObj>& wallet, const char* uid)
{
    return static_cast<CRecord*>(wallet->GetRecordList().FindByUID(CUID::FromBytes(uid)));
}

class Migration : public vktest::StartupTest {
protected:
    void TearDown() override
    {
        VKDB7::SetLegacyCipherKey(nullptr);
        vktest::StartupTest::TearDown();
    }

    // The previous version's data in its standard place under Documents.
    void WriteVersion7Data(const std::string& password)
    {
        const std::string old = home.Home() + "/Documents/Merrowfell/Vellkeep";
        vktest::WriteFile(old + "/Preferences/Preferences.ini",
                          "[Preferences iPhone]\r\nCurrent User=" + kEmail + "\r\n");
        fixture::Wallet wallet = fixture::SampleWallet(9, password);
        wallet.records[1].attachedName = "r\xE9sum\xE9.pdf"; // Windows-1252
        wallet.records[1].attachedKey = "k\xE9y\x01";       // cipher key bytes
        const auto bytes = fixture::BuildWalletFile(wallet);
        vktest::WriteFile(old + "/" + kEmail + "/VellkeepDatabase.zdb", std::string(bytes.begin(), bytes.end()));
        vktest::WriteFile(old + "/" + kEmail + "/Files/000000b5.zfa", "enciphered attachment");
        vktest::WriteFile(old + "/" + kEmail + "/Files/notes.txt", "not an attachment");
    }

    // A wallet this computer already holds: one record, no verifier yet.
    void WriteCurrentWallet()
    {
        CAppPrefMgr::GetInstance()->SetAccountEmail(QString::fromStdString(kEmail));
        ASSERT_TRUE(Wallet()->SetPassword(kPassword));
        ASSERT_TRUE(Wallet()->CreateDefaultContent());
        auto* kept = new CRecord;
        kept->SetUID(CUID::FromBytes("KEPT0001"));
        kept->SetDUID(4242); // with an id of its own the uid is kept
        kept->SetType(static_cast<CTypeItem*>(Wallet()->GetTypesList().GetAt(0)));
        kept->SetValueText(0, QStringLiteral("Already here"));
        ASSERT_TRUE(Wallet()->AddRecord(kept));
        CDatabaseObj::ReleaseInstance();
    }

    vktest::ScriptedDialogs dialogs;
};

TEST_F(Migration, FirstUnlockBringsTheVersion7WalletOverOrTriesAgainNextTime)
{
    struct Case {
        const char* name;
        std::string oldPassword;
        bool currentRows;
        bool migrated;
    };
    const Case cases[] = {
        {"into an empty wallet", kPassword.toStdString(), false, true},
        {"into a wallet with rows", kPassword.toStdString(), true, true},
        {"old wallet under another password", "not the account's password", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        AddAccount(kEmail, kPassword.toStdString());
        WriteVersion7Data(c.oldPassword);
        if (c.currentRows)
            WriteCurrentWallet();

        // The e-mail dialog offers the previous version's user and keeps it.
        dialogs.Add<CEnterEmailDialog>([](CEnterEmailDialog& d) {
            EXPECT_EQ(d.EmailEdit()->text(), QString::fromStdString(kEmail));
            EXPECT_FALSE(d.EmailEdit()->isEnabled());
            QTest::mouseClick(d.NextButton(), Qt::LeftButton);
        });
        dialogs.Add<CUnlockDlg>([](CUnlockDlg& d) {
            d.Tabs()->setCurrentIndex(0);
            QTest::keyClicks(d.TextPage()->PasswordEdit(), kPassword);
            QTest::mouseClick(d.OkButton(), Qt::LeftButton);
        });
        CVellkeeperApp::Options options;
        options.programFolder = vktest::BinDir();
        options.singleInstance = false;
        CVellkeeperApp app(options);
        ASSERT_TRUE(app.InitInstance());
        EXPECT_TRUE(dialogs.AllUsed());
        app.ExitInstance();

        // Read back from the file, not from memory.
        CDatabaseObj::ReleaseInstance();
        ASSERT_TRUE(Wallet()->SetPassword(kPassword));
        ASSERT_EQ(Wallet()->OpenDatabase(1), 0);
        EXPECT_EQ(Prefs()->GetLocalPasswordCheck(), c.migrated);
        EXPECT_EQ(FindRecord(Wallet(), "KEPT0001") != nullptr, c.currentRows);

        const QString files = CAppPrefMgr::GetInstance()->GetRootFolder() + QStringLiteral("/Files/");
        CRecord* first = FindRecord(Wallet(), "PK\0\0\0\0\0\x01");
        CRecord* second = FindRecord(Wallet(), "PK\0\0\0\0\0\x02");
        ASSERT_EQ(first != nullptr, c.migrated);
        ASSERT_EQ(second != nullptr, c.migrated);
        EXPECT_EQ(QFile::exists(files + QStringLiteral("000000B5.zfa")), c.migrated);
        EXPECT_FALSE(QFile::exists(files + QStringLiteral("notes.txt")));
        if (!c.migrated)
            continue;
        EXPECT_EQ(first->GetValueText(3), QStringLiteral("Z\u00FCrich"));
        EXPECT_EQ(second->GetAttachmentName().GetWideText(), QStringLiteral("r\u00E9sum\u00E9.pdf"));
        EXPECT_EQ(second->GetAttachmentKey().GetText(), std::string("k\xE9y\x01"));
        QFile copied(files + QStringLiteral("000000B5.zfa"));
        ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
        EXPECT_EQ(copied.readAll(), QByteArray("enciphered attachment"));
    }
}

} // namespace

// The one-time move of a version-7 wallet at the first unlock on this
// computer, through the whole start-up road: into an empty wallet and into
// one that already has rows, and with an old wallet that the password does
// not open (key06 then stays 0, so the next start tries again). Records whose
// old ids do not fit the wallet get new ones, and their files follow them.
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include <set>

#include <sys/stat.h>

#include "cloud/ui/EnterEmailDialog.h"
#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/SQLiteDBWrapper.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "exchange/Version7Importer.h"
#include "legacydb/Cipher.h"
#include "legacydb/LegacyFixture.h"
#include "controls/ColorBGButton.h"
#include "shell/VellkeeperApp.h"
#include "support/QtTestApp.h"
#include "support/StartupFixture.h"
#include "views/UnlockDlg.h"
#include "views/UnlockPages.h"

namespace {

const std::string kMigrantEmail = "anne@example.com";
const QString kMigrantPassword = QStringLiteral("old and new pw");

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

    // The previous version's user folder under Documents.
    static std::string OldUserFolder(const vktest::TempHome& home)
    {
        return home.Home() + "/Documents/Merrowfell/Vellkeep/" + kMigrantEmail;
    }

    // The previous version's data in its standard place under Documents.
    void WriteVersion7Wallet(const fixture::Wallet& wallet)
    {
        const std::string old = home.Home() + "/Documents/Merrowfell/Vellkeep";
        vktest::WriteFile(old + "/Preferences/Preferences.ini",
                          "[Preferences iPhone]\r\nCurrent User=" + kMigrantEmail + "\r\n");
        const auto bytes = fixture::BuildWalletFile(wallet);
        vktest::WriteFile(OldUserFolder(home) + "/VellkeepDatabase.zdb", std::string(bytes.begin(), bytes.end()));
    }

    void WriteVersion7Data(const std::string& password, std::uint16_t version = 9)
    {
        fixture::Wallet wallet = fixture::SampleWallet(version, password);
        wallet.records[1].attachedName = "r\xE9sum\xE9.pdf"; // Windows-1252
        wallet.records[1].attachedKey = "k\xE9y\x01";       // cipher key bytes
        WriteVersion7Wallet(wallet);
        vktest::WriteFile(OldUserFolder(home) + "/Files/000000b5.zfa", "enciphered attachment");
        vktest::WriteFile(OldUserFolder(home) + "/Files/notes.txt", "not an attachment");
    }

    // The first start with an account: the e-mail dialog, then the unlock
    // sheet with the account's password; the migration runs in between.
    void RunFirstUnlock()
    {
        // The e-mail dialog offers the previous version's user and keeps it.
        dialogs.Add<CEnterEmailDialog>([](CEnterEmailDialog& d) {
            EXPECT_EQ(d.EmailEdit()->text(), QString::fromStdString(kMigrantEmail));
            EXPECT_FALSE(d.EmailEdit()->isEnabled());
            QTest::mouseClick(d.NextButton(), Qt::LeftButton);
        });
        dialogs.Add<CUnlockDlg>([](CUnlockDlg& d) {
            d.Tabs()->setCurrentIndex(0);
            QTest::keyClicks(d.TextPage()->PasswordEdit(), kMigrantPassword);
            QTest::mouseClick(d.OkButton(), Qt::LeftButton);
        });
        CVellkeeperApp::Options options;
        options.programFolder = vktest::BinDir();
        options.singleInstance = false;
        CVellkeeperApp app(options);
        ASSERT_TRUE(app.InitInstance());
        EXPECT_TRUE(dialogs.AllUsed());
        // The key made from the master password for the old wallet is gone
        // once the migration is over, whatever its outcome.
        EXPECT_EQ(VKDB7::GetLegacyCipher(), nullptr);
        app.ExitInstance();

        // Read back from the file, not from memory.
        CDatabaseObj::ReleaseInstance();
        ASSERT_TRUE(Wallet()->SetPassword(kMigrantPassword));
        ASSERT_EQ(Wallet()->OpenDatabase(1), 0);
    }

    static QString FilesFolder() { return CAppPrefMgr::GetInstance()->GetRootFolder() + QStringLiteral("/Files/"); }

    static QByteArray ReadStored(const QString& name)
    {
        QFile file(FilesFolder() + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A wallet this computer already holds: one record, no verifier yet.
    void WriteCurrentWallet()
    {
        CAppPrefMgr::GetInstance()->SetAccountEmail(QString::fromStdString(kMigrantEmail));
        ASSERT_TRUE(Wallet()->SetPassword(kMigrantPassword));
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
        std::uint16_t version;
        bool currentRows;
        bool migrated;
    };
    const Case cases[] = {
        {"into an empty wallet", kMigrantPassword.toStdString(), 9, false, true},
        {"into a wallet with rows", kMigrantPassword.toStdString(), 9, true, true},
        {"old wallet under another password", "not the account's password", 9, true, false},
        // This schema keeps no check sum: its texts are what tell.
        {"schema-4 wallet under another password", "not the account's password", 4, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        AddAccount(kMigrantEmail, kMigrantPassword.toStdString());
        WriteVersion7Data(c.oldPassword, c.version);
        if (c.currentRows)
            WriteCurrentWallet();
        RunFirstUnlock();
        if (HasFatalFailure())
            return;

        EXPECT_EQ(Prefs()->GetLocalPasswordCheck(), c.migrated);
        EXPECT_EQ(FindRecord(Wallet(), "KEPT0001") != nullptr, c.currentRows);
        EXPECT_FALSE(QFile::exists(FilesFolder() + QStringLiteral("notes.txt")));
        if (!c.migrated) {
            // Nothing of the old wallet, garbled or not, was saved.
            EXPECT_EQ(Wallet()->GetRecordList().GetCount(), c.currentRows ? 1 : 0);
            EXPECT_TRUE(QDir(FilesFolder()).entryList(QDir::Files).isEmpty());
            continue;
        }
        CRecord* first = FindRecord(Wallet(), "PK\0\0\0\0\0\x01");
        CRecord* second = FindRecord(Wallet(), "PK\0\0\0\0\0\x02");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(first->GetValueText(3), QStringLiteral("Z\u00FCrich"));
        EXPECT_EQ(second->GetAttachmentName().GetWideText(), QStringLiteral("r\u00E9sum\u00E9.pdf"));
        EXPECT_EQ(second->GetAttachmentKey().GetText(), std::string("k\xE9y\x01"));
        // The old file, named with leading zeros, under the name the record
        // looks for.
        EXPECT_EQ(second->GetDUID(), 0xB5);
        EXPECT_EQ(ReadStored(second->GetAttachmentFileName()), QByteArray("enciphered attachment"));
    }
}

// Old record ids are seconds since 1904, mostly above 0x7FFFFFFF, and may be
// taken by a record the wallet already has: such records get new ids, and
// their files move to the new names without touching the files of others.
TEST_F(Migration, RecordIdsOutOfRangeOrTakenAreRenewedAndTheirFilesFollow)
{
    AddAccount(kMigrantEmail, kMigrantPassword.toStdString());
    WriteCurrentWallet();
    vktest::WriteFile((FilesFolder() + QStringLiteral("1092.zfa")).toStdString(), "the kept record's file");

    fixture::Wallet wallet = fixture::SampleWallet(9, kMigrantPassword.toStdString());
    wallet.records[0].common.recordId = 0xD5A1B2C3; // in 2017
    wallet.records[0].attachedName = "first.txt";
    wallet.records[0].attachedKey = "first key";
    wallet.records[1].common.recordId = 4242; // the kept record's id
    fixture::Record another = wallet.records[1];
    another.common.recordId = 0xB6;
    another.common.pkid = {0x50, 0x4B, 0, 0, 0, 0, 0, 0x03};
    another.attachedName = "third.txt";
    wallet.records.push_back(another);
    WriteVersion7Wallet(wallet);
    const std::string oldFiles = OldUserFolder(home) + "/Files/";
    vktest::WriteFile(oldFiles + "d5a1b2c3.zfa", "first's file");
    vktest::WriteFile(oldFiles + "1092.zfa", "second's file");
    vktest::WriteFile(oldFiles + "b6.zfa", "third's file");
    // The old files were readable by everyone; their copies are not.
    for (const char* name : {"d5a1b2c3.zfa", "1092.zfa", "b6.zfa"})
        ASSERT_EQ(::chmod((oldFiles + name).c_str(), 0644), 0);

    RunFirstUnlock();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(Prefs()->GetLocalPasswordCheck()) << "the save succeeded, so no retry at the next start";

    CRecord* kept = FindRecord(Wallet(), "KEPT0001");
    CRecord* first = FindRecord(Wallet(), "PK\0\0\0\0\0\x01");
    CRecord* second = FindRecord(Wallet(), "PK\0\0\0\0\0\x02");
    CRecord* third = FindRecord(Wallet(), "PK\0\0\0\0\0\x03");
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(kept->GetDUID(), 4242);
    EXPECT_EQ(third->GetDUID(), 0xB6) << "an id that fits and is free is kept";
    std::set<std::int32_t> ids;
    for (const CRecord* r : {kept, first, second, third}) {
        EXPECT_GT(r->GetDUID(), 0);
        ids.insert(r->GetDUID());
    }
    EXPECT_EQ(ids.size(), 4u);

    EXPECT_EQ(ReadStored(kept->GetAttachmentFileName()), QByteArray("the kept record's file"));
    EXPECT_EQ(ReadStored(first->GetAttachmentFileName()), QByteArray("first's file"));
    EXPECT_EQ(ReadStored(second->GetAttachmentFileName()), QByteArray("second's file"));
    EXPECT_EQ(ReadStored(third->GetAttachmentFileName()), QByteArray("third's file"));
    EXPECT_EQ(QDir(FilesFolder()).entryList(QDir::Files).size(), 4);
    for (const CRecord* r : {first, second, third}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(FilesFolder() + r->GetAttachmentFileName()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << r->GetAttachmentFileName().toStdString();
    }
}

} // namespace

namespace {

std::set<std::string> RecordUids(CDatabaseObj& wallet)
{
    std::set<std::string> uids;
    auto lock = wallet.LockItems();
    for (int i = 0; i < wallet.GetRecordList().GetCount(); ++i)
        uids.insert(CUID::FormatHex(wallet.GetRecordList().GetAt(i)->GetUID()));
    return uids;
}

} // namespace

TEST_F(Migration, ARecordWithoutAnIdentifierKeepsTheOneItGetsInEveryLoad)
{
    fixture::Wallet wallet = fixture::SampleWallet(9, kMigrantPassword.toStdString());
    wallet.records[0].common.pkid = {};
    WriteVersion7Wallet(wallet);
    QDir().mkpath(QString::fromStdString(home.Base() + "/new"));
    const QString path = QString::fromStdString(home.Base() + "/new/VellkeepDatabase.zdb");

    std::set<std::string> migrated;
    {
        CDatabaseObj target(path);
        ASSERT_TRUE(target.SetPassword(kMigrantPassword));
        CVersion7Importer importer;
        ASSERT_TRUE(importer.ImportVersion7Data(kMigrantPassword.toStdString(), &target));
        migrated = RecordUids(target);
    }
    ASSERT_EQ(migrated.size(), wallet.records.size());
    EXPECT_EQ(migrated.count("0000000000000000"), 0u);
    for (int load = 0; load < 2; ++load) {
        CDatabaseObj again(path);
        ASSERT_TRUE(again.SetPassword(kMigrantPassword));
        ASSERT_EQ(again.OpenDatabase(1), 0);
        EXPECT_EQ(RecordUids(again), migrated) << "load " << load;
    }
}

// An old wallet's category and type named "Unfiled" (any letter case) of
// their own identifiers come over as none: the wallet holds no item of that
// name (the dialogs refuse it and the cloud sync leaves it out), and the
// record under them is under no category with the labels, mask and icon the
// type gave it, read back from the file. The other records keep theirs.
TEST_F(Migration, AnOldUnfiledCategoryAndTypeComeOverAsNone)
{
    const std::vector<std::string> berthLabels = {"Slip",    "Pier",    "Berth",   "Field 4", "Field 5",
                                                  "Field 6", "Field 7", "Field 8", "Field 9", "Date Modified"};
    const std::pair<const char*, const char*> names[] = {
        {"Unfiled", "Unfiled"}, {"UNFILED", "unfiled"}, {"unfiled", "UNFILED"}};
    int n = 0;
    for (const auto& [categoryName, typeName] : names) {
        SCOPED_TRACE(std::string("category ") + categoryName + " type " + typeName);
        fixture::Wallet old = fixture::SampleWallet(9, kMigrantPassword.toStdString());
        fixture::Category unfiledCategory;
        unfiledCategory.id = {0xCA, 0x7E, 0, 0, 0, 0, 0, 0x03};
        unfiledCategory.name = categoryName;
        unfiledCategory.common.recordId = 0xB0000003;
        old.categories.push_back(unfiledCategory);
        fixture::Type unfiledType;
        unfiledType.id = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x00, 0x0B};
        unfiledType.name = typeName;
        unfiledType.icon = 7;
        unfiledType.mask = 4;
        unfiledType.labels = berthLabels;
        unfiledType.common.recordId = 0xA0000003;
        old.types.push_back(unfiledType);
        fixture::Record moored;
        moored.typeId = unfiledType.id;
        moored.categoryId = unfiledCategory.id;
        moored.icon = 7;
        moored.mask = 4;
        moored.values = {"Moored", "Quay 4", "Berth 12"};
        moored.common.recordId = 0xB6;
        moored.common.pkid = {0x50, 0x4B, 0, 0, 0, 0, 0, 0x03};
        old.records.push_back(moored);
        WriteVersion7Wallet(old);
        const std::string folder = home.Base() + "/new" + std::to_string(n++);
        QDir().mkpath(QString::fromStdString(folder));
        const QString path = QString::fromStdString(folder + "/VellkeepDatabase.zdb");
        {
            CDatabaseObj target(path);
            ASSERT_TRUE(target.SetPassword(kMigrantPassword));
            CVersion7Importer importer;
            ASSERT_TRUE(importer.ImportVersion7Data(kMigrantPassword.toStdString(), &target));
        }

        CDatabaseObj wallet(path);
        ASSERT_TRUE(wallet.SetPassword(kMigrantPassword));
        ASSERT_EQ(wallet.OpenDatabase(1), 0);
        std::vector<std::string> itemNames;
        for (const CBaseList* list : {static_cast<const CBaseList*>(&wallet.GetCategoryList()),
                                      static_cast<const CBaseList*>(&wallet.GetTypesList())})
            for (int i = 0; i < list->GetCount(); ++i)
                itemNames.push_back(list->GetAt(i)->GetNameBytes()->GetText());
        EXPECT_TRUE(std::none_of(itemNames.begin(), itemNames.end(), [](const std::string& name) {
            return QString::fromStdString(name).compare(QStringLiteral("Unfiled"), Qt::CaseInsensitive) == 0;
        })) << testing::PrintToString(itemNames);

        const CRecordList& records = wallet.GetRecordList();
        const auto* record = static_cast<const CRecord*>(records.FindByUID(CUID::FromBytes("PK\0\0\0\0\0\x03")));
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->GetCategoryUID().IsNull());
        EXPECT_TRUE(record->GetTypeUID().IsNull());
        QStringList labels;
        record->GetFieldLabels(labels);
        EXPECT_EQ(labels.join(u'|').toStdString(),
                  "Slip|Pier|Berth|Field 4|Field 5|Field 6|Field 7|Field 8|Field 9|Date Modified");
        EXPECT_EQ(record->GetMask(), 4);
        EXPECT_EQ(record->GetIconID(), 7);
        EXPECT_EQ(record->GetValueText(2), QStringLiteral("Berth 12"));
        const auto* bank = static_cast<const CRecord*>(records.FindByUID(CUID::FromBytes("PK\0\0\0\0\0\x01")));
        ASSERT_NE(bank, nullptr);
        ASSERT_NE(bank->GetCategory(), nullptr);
        EXPECT_EQ(bank->GetCategory()->GetNameText(), QStringLiteral("Personal"));
        ASSERT_NE(bank->GetType(), nullptr);
        EXPECT_EQ(bank->GetType()->GetNameText(), QStringLiteral("Bank Accounts"));
    }
}

namespace {

// Every item of the three lists by identifier and list, in list order.
std::string Items(CDatabaseObj& wallet)
{
    std::string out;
    auto lock = wallet.LockItems();
    for (const CBaseList* list : {static_cast<const CBaseList*>(&wallet.GetCategoryList()),
                                  static_cast<const CBaseList*>(&wallet.GetTypesList()),
                                  static_cast<const CBaseList*>(&wallet.GetRecordList())}) {
        for (int i = 0; i < list->GetCount(); ++i)
            out += CUID::FormatHex(list->GetAt(i)->GetUID()) + " ";
        out += "| ";
    }
    return out;
}

bool Exec(const QString& path, const char* sql)
{
    CSQLiteDBWrapper db(path, SQLITE_OPEN_READWRITE);
    return db.IsOpen() && db.Exec(sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

// A migration that cannot be saved leaves the wallet in memory as it was: a
// later save writes none of its items, and the next try brings each over
// once, also the record without an identifier, which gets a new one each try.
TEST_F(Migration, AMigrationThatCannotBeSavedLeavesTheWalletInMemoryAsItWas)
{
    fixture::Wallet old = fixture::SampleWallet(9, kMigrantPassword.toStdString());
    old.records[0].common.pkid = {};
    WriteVersion7Wallet(old);
    QDir().mkpath(QString::fromStdString(home.Base() + "/new"));
    const QString path = QString::fromStdString(home.Base() + "/new/VellkeepDatabase.zdb");

    CDatabaseObj target(path);
    ASSERT_TRUE(target.SetPassword(kMigrantPassword));
    ASSERT_TRUE(target.CreateDefaultContent());
    ASSERT_EQ(target.OpenDatabase(1), 0);
    const std::string before = Items(target);
    const int records = target.GetRecordList().GetCount();

    ASSERT_TRUE(Exec(path, "CREATE TRIGGER refuse BEFORE INSERT ON RECORDSTABLE "
                           "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;"));
    CVersion7Importer importer;
    EXPECT_FALSE(importer.ImportVersion7Data(kMigrantPassword.toStdString(), &target));
    EXPECT_EQ(Items(target), before);

    ASSERT_TRUE(Exec(path, "DROP TRIGGER refuse;"));
    ASSERT_TRUE(target.Save());
    ASSERT_TRUE(importer.ImportVersion7Data(kMigrantPassword.toStdString(), &target));
    EXPECT_EQ(target.GetRecordList().GetCount(), records + static_cast<int>(old.records.size()));
    CDatabaseObj reread(path);
    ASSERT_TRUE(reread.SetPassword(kMigrantPassword));
    ASSERT_EQ(reread.OpenDatabase(1), 0);
    EXPECT_EQ(Items(reread).size(), Items(target).size());
    EXPECT_EQ(reread.GetRecordList().GetCount(), records + static_cast<int>(old.records.size()));
}

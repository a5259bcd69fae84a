// Files at the wallet's path that are not a whole wallet: each is reported for
// what it is, nothing is read from it as if it were empty, and nothing is ever
// written into it. A wallet that loaded only in part takes no writes either,
// and a wallet whose folder or lock file cannot be made says so.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "platform/NamedMutex.h"
#include "support/WalletObjectFixture.h"

namespace {

using DamagedWallet = vktest::WalletObjectTest;

const QString kPassword = QStringLiteral("Blue-Heron 42");

// A wallet with the defaults, a password and some records, at the data
// folder's usual path.
void MakeWallet(CDatabaseObj& wallet, int records = 3)
{
    ASSERT_TRUE(wallet.SetPassword(kPassword));
    ASSERT_TRUE(wallet.CreateDefaultContent());
    CTypeItem* logins = vktest::WalletObjectTest::TypeNamed(wallet, "Web Logins");
    for (int i = 0; i < records; ++i)
        ASSERT_TRUE(wallet.AddRecord(vktest::WalletObjectTest::NewRecord(
            logins, QStringLiteral("record %1 ").arg(i) + QString(200, u'x'), "pw1234abc")));
    ASSERT_EQ(wallet.Load(), 0);
}

std::string FileBytes(const QString& path)
{
    return vktest::ReadFile(QFile::encodeName(path).toStdString());
}

// The ways the wallet writes items into its file, each tried once; true when
// any of them claimed success. withInfo: the info row's writes and the
// emptying that replaces a whole wallet too.
bool AnyWriteSucceeds(CDatabaseObj& wallet, bool withInfo)
{
    bool any = false;
    any |= wallet.Save();
    any |= wallet.MarkAllItemsDeleted();
    if (withInfo) {
        any |= wallet.SetPassword(QStringLiteral("Some other one"));
        any |= wallet.SetKey1(QStringLiteral("someone@example.com"));
        any |= wallet.WriteDatabaseInfo();
        any |= wallet.DeleteAllItems();
    }
    auto* category = new CCategoryItem;
    category->SetNameText(QStringLiteral("Added"));
    if (wallet.AddCategory(category))
        any = true;
    else
        delete category;
    auto* record = vktest::WalletObjectTest::NewRecord(nullptr, QStringLiteral("added"));
    if (wallet.AddRecord(record))
        any = true;
    else
        delete record;
    return any;
}

} // namespace

TEST_F(DamagedWallet, FilesThatAreNoWholeWalletAreReportedAndNeverWritten)
{
    auto good = Wallet();
    MakeWallet(*good, 60);
    const QString walletPath = WalletPath();
    const std::string wallet = FileBytes(walletPath);
    ASSERT_GT(wallet.size(), 16384u);
    const QString folder = QString::fromStdString(home.Base()) + QStringLiteral("/cases");
    ASSERT_TRUE(QDir().mkpath(folder));

    // A copy of the good wallet changed with SQL.
    const auto changed = [&](const QString& path, const std::string& sql) {
        ASSERT_TRUE(QFile::copy(walletPath, path));
        ASSERT_TRUE(Exec(path, sql));
    };
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        EWalletFile state;
        int load;
    };
    const Case cases[] = {
        {"zero bytes", [](const QString& p) { vktest::WriteFile(QFile::encodeName(p).toStdString(), ""); },
         EWalletFile::Empty, CDatabaseObj::kLoadNotAWallet},
        {"not a database",
         [](const QString& p) { vktest::WriteFile(QFile::encodeName(p).toStdString(), std::string(4096, 'j')); },
         EWalletFile::NotAWallet, CDatabaseObj::kLoadNotAWallet},
        {"another program's database",
         [&](const QString& p) {
             CSQLiteDBWrapper db(p, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
             ASSERT_EQ(db.Exec("CREATE TABLE NOTES (ID INTEGER, BODY TEXT); INSERT INTO NOTES VALUES (1, 'kept');",
                               nullptr, nullptr, nullptr),
                       SQLITE_OK);
         },
         EWalletFile::NotAWallet, CDatabaseObj::kLoadNotAWallet},
        {"a table of the wallet's name but another shape",
         [&](const QString& p) {
             CSQLiteDBWrapper db(p, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
             ASSERT_EQ(db.Exec("CREATE TABLE RECORDSTABLE (ID INTEGER);", nullptr, nullptr, nullptr), SQLITE_OK);
         },
         EWalletFile::NotAWallet, CDatabaseObj::kLoadNotAWallet},
        {"records table missing", [&](const QString& p) { changed(p, "DROP TABLE RECORDSTABLE;"); },
         EWalletFile::Damaged, CDatabaseObj::kLoadNotAWallet},
        {"cut inside its first page",
         [&](const QString& p) { vktest::WriteFile(QFile::encodeName(p).toStdString(), wallet.substr(0, 1000)); },
         EWalletFile::Damaged, CDatabaseObj::kLoadNotAWallet},
        {"cut in half",
         [&](const QString& p) {
             vktest::WriteFile(QFile::encodeName(p).toStdString(), wallet.substr(0, wallet.size() / 2));
         },
         EWalletFile::Damaged, CDatabaseObj::kLoadNotAWallet},
        // A wallet moved away from under its link: no empty wallet, and no
        // new file where the link points.
        {"a link to nothing",
         [&](const QString& p) {
             ASSERT_EQ(::symlink(QFile::encodeName(folder + QStringLiteral("/moved/away.zdb")).constData(),
                                 QFile::encodeName(p).constData()),
                       0);
         },
         EWalletFile::LinkToNothing, CDatabaseObj::kLoadNotAWallet},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + QStringLiteral("/%1.zdb").arg(index++);
        c.make(path);
        const std::string before = FileBytes(path);

        CDatabaseObj damaged(path);
        EXPECT_FALSE(damaged.HasVerifier());
        EXPECT_FALSE(damaged.CheckPassword(kPassword));
        EXPECT_EQ(damaged.CheckFile(), c.state);
        EXPECT_EQ(damaged.CheckEveryRow(), c.state);
        EXPECT_EQ(damaged.Load(), c.load);
        EXPECT_FALSE(damaged.IsLoaded());
        EXPECT_FALSE(AnyWriteSucceeds(damaged, true));
        EXPECT_TRUE(FileBytes(path) == before) << "the file was written into";
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-journal")));
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/moved")));

        // Putting a copy of the wallet back replaces such a file.
        ASSERT_TRUE(QFile::copy(walletPath, path + QStringLiteral(".bak")));
        EXPECT_TRUE(damaged.RestoreTempBackup());
        EXPECT_EQ(damaged.Load(), 0);
        EXPECT_EQ(damaged.GetRecordList().GetCount(), 60);
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/moved")));
    }
    // Nothing above touched the good wallet.
    EXPECT_TRUE(FileBytes(walletPath) == wallet);
}

TEST_F(DamagedWallet, NewAndWholeWalletsStillLoadAndSave)
{
    const QString folder = QString::fromStdString(home.Base()) + QStringLiteral("/fine");
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        EWalletFile state;
    };
    const Case cases[] = {
        {"no file yet", [](const QString&) {}, EWalletFile::Missing},
        {"a database without tables",
         [](const QString& p) {
             CSQLiteDBWrapper db(p, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
             ASSERT_EQ(db.Exec("PRAGMA user_version = 1;", nullptr, nullptr, nullptr), SQLITE_OK);
         },
         EWalletFile::Wallet},
        {"only the info row, as right after the password was set",
         [](const QString& p) {
             CSQLiteDBSession session(p, CSQLiteDBSession::Mode::Write);
             ASSERT_TRUE(session.WriteDatabaseInfo(9, ::Bytes("k1", 2), ::Bytes("k2", 2)));
         },
         EWalletFile::Wallet},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder + QStringLiteral("/%1.zdb").arg(index++);
        c.make(path);
        CDatabaseObj wallet(path);
        EXPECT_EQ(wallet.CheckFile(), c.state);
        ASSERT_EQ(wallet.Load(), 0);
        // One single item makes all three item tables, so a file of this
        // program never has categories or types without its records table.
        auto* category = new CCategoryItem;
        category->SetNameText(QStringLiteral("Travel"));
        ASSERT_TRUE(wallet.AddCategory(category));
        EXPECT_EQ(QueryInt(path, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('CATEGORIESTABLE', "
                                 "'TYPESTABLE', 'RECORDSTABLE');"),
                  3);
        CDatabaseObj again(path);
        EXPECT_EQ(again.CheckFile(), EWalletFile::Wallet);
        EXPECT_EQ(again.CheckEveryRow(), EWalletFile::Wallet);
        EXPECT_EQ(again.Load(), 0);
        EXPECT_EQ(again.GetCategoryList().GetCount(), 1);
        EXPECT_TRUE(again.Save());
    }
}

TEST_F(DamagedWallet, APartlyLoadedWalletTakesNoSingleItemWrites)
{
    auto wallet = Wallet();
    MakeWallet(*wallet);
    const QString path = WalletPath();
    // Reading the records fails at the third row, as on a damaged page.
    ASSERT_TRUE(
        Exec(path, "ALTER TABLE RECORDSTABLE RENAME TO KEPT; CREATE VIEW RECORDSTABLE AS SELECT * FROM KEPT "
                   "WHERE CASE WHEN rowid < 3 THEN 1 ELSE abs(-9223372036854775807 - 1) END;"));
    const std::string before = vktest::DumpWallet(path);
    ASSERT_EQ(wallet->Load(), CDatabaseObj::kLoadIncomplete);
    ASSERT_EQ(wallet->GetRecordList().GetCount(), 2);
    // The look at the file on opening does not see it; a read of every row does.
    EXPECT_EQ(wallet->CheckFile(), EWalletFile::Wallet);
    EXPECT_EQ(wallet->CheckEveryRow(), EWalletFile::Damaged);

    auto* first = static_cast<CRecord*>(wallet->GetRecordList().GetAt(0));
    first->SetValueText(0, QStringLiteral("changed"));
    EXPECT_FALSE(wallet->UpdateRecord(first));
    EXPECT_FALSE(wallet->UpdateRecords({first}));
    EXPECT_FALSE(wallet->RemoveRecords({first}));
    auto* category = static_cast<CCategoryItem*>(wallet->GetCategoryList().GetAt(0));
    EXPECT_FALSE(wallet->UpdateCategory(category));
    EXPECT_FALSE(wallet->RemoveCategory(category));
    EXPECT_FALSE(wallet->UnlinkRecordsFrom(category));
    CTypeItem* type = TypeNamed(*wallet, "Web Logins");
    EXPECT_FALSE(wallet->UpdateType(type));
    EXPECT_FALSE(wallet->RemoveType(type));
    auto* added = NewRecord(type, QStringLiteral("added"));
    EXPECT_FALSE(wallet->AddRecords({added}, true));
    delete added;
    EXPECT_FALSE(wallet->WriteBatch([](CSQLiteDBSession& s) { return s.DeleteAllRows(); }, {}));
    EXPECT_FALSE(AnyWriteSucceeds(*wallet, false));
    EXPECT_EQ(wallet->GetRecordList().GetCount(), 2);
    EXPECT_TRUE(vktest::DumpWallet(path) == before);

    // Once the file reads whole again, writes go through.
    ASSERT_TRUE(Exec(path, "DROP VIEW RECORDSTABLE; ALTER TABLE KEPT RENAME TO RECORDSTABLE;"));
    ASSERT_EQ(wallet->Load(), 0);
    first = static_cast<CRecord*>(wallet->GetRecordList().GetAt(0));
    first->SetValueText(0, QStringLiteral("changed"));
    EXPECT_TRUE(wallet->UpdateRecord(first));
}

TEST_F(DamagedWallet, AFolderThatCannotBeWrittenIsNamed)
{
    // Folders under a regular file can never be made, not even by the
    // super-user.
    const std::string plain = home.Base() + "/plain";
    vktest::WriteFile(plain, "x");

    // The wallet's own folder.
    const QString walletFolder = QString::fromStdString(plain) + QStringLiteral("/data");
    CDatabaseObj nowhere(walletFolder + QStringLiteral("/VellkeepDatabase.zdb"));
    EXPECT_EQ(nowhere.Load(), CDatabaseObj::kLoadFolderNotWritable);
    EXPECT_EQ(nowhere.GetUnwritableFolder(), walletFolder);
    EXPECT_FALSE(nowhere.IsLoaded());

    // The folder of the database lock file: a home whose cache folder cannot
    // be made. The wallet itself would be fine.
    home.Env().Set("HOME", plain + "/home");
    const QString path = QString::fromStdString(home.Base()) + QStringLiteral("/ok/VellkeepDatabase.zdb");
    CDatabaseObj unguarded(path);
    EXPECT_EQ(unguarded.Load(), CDatabaseObj::kLoadFolderNotWritable);
    EXPECT_TRUE(unguarded.GetUnwritableFolder().isEmpty()) << "no folder could be had for the lock file";
    EXPECT_FALSE(unguarded.IsLoaded());
    EXPECT_FALSE(unguarded.Save());
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Moving the data folder and the backup folder: everything arrives and is
// checked before the preferences name the new place; a failure anywhere
// leaves the old place whole and the preferences as they were.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/DataFolderMove.h"
#include "core/PathHelpers.h"
#include "support/WalletObjectFixture.h"

namespace fs = std::filesystem;

namespace {

class DataFolderMoveTest : public vktest::WalletObjectTest
{
protected:
    void SetUp() override
    {
        WalletObjectTest::SetUp();
        Prefs()->SetAccountEmail(QStringLiteral("owner@example.org"));
        auto wallet = Wallet();
        ASSERT_TRUE(wallet->CreateDefaultContent());
        ASSERT_TRUE(wallet->AddRecord(NewRecord(TypeNamed(*wallet, "Web Logins"), "bank", "pw1234abc")));
        old = CAppPrefMgr::GetInstance()->GetDataFolder().toStdString();
        vktest::WriteFile(old + "/Files/1A2B.zfa", "attachment bytes");
        vktest::WriteFile(old + "/Files/sub/deep.zfa", "deeper");
        vktest::WriteFile(old + "/Icons/1001.png", "png bytes");
        walletBytes = vktest::ReadFile(old + "/VellkeepDatabase.zdb");
        ASSERT_FALSE(walletBytes.empty());
    }
    EFolderMove Move(const std::string& chosen, const SDataFolderMove& steps = {})
    {
        return MoveDataFolder(*CAppPrefMgr::GetInstance(), *Wallet(), QString::fromStdString(chosen), steps);
    }
    // The data and the wallet's path are all in the folder.
    void ExpectWholeAt(const std::string& folder)
    {
        EXPECT_EQ(vktest::ReadFile(folder + "/Files/1A2B.zfa"), "attachment bytes");
        EXPECT_EQ(vktest::ReadFile(folder + "/Files/sub/deep.zfa"), "deeper");
        EXPECT_EQ(vktest::ReadFile(folder + "/Icons/1001.png"), "png bytes");
        EXPECT_TRUE(fs::exists(folder + "/VellkeepDatabase.zdb"));
        EXPECT_EQ(WalletPath().toStdString(), folder + "/VellkeepDatabase.zdb");
    }

    std::string old;
    std::string walletBytes;
};

TEST_F(DataFolderMoveTest, EverythingMovesIntoTheAccountsSubFolder)
{
    const std::string chosen = home.Base() + "/elsewhere";
    ASSERT_EQ(Move(chosen), EFolderMove::Moved);
    const std::string moved = chosen + "/owner@example.org";
    EXPECT_EQ(Prefs()->GetDataFolder().toStdString(), moved);
    ExpectWholeAt(moved);
    for (const char* gone : {"/Files", "/Icons", "/VellkeepDatabase.zdb"})
        EXPECT_FALSE(fs::exists(old + gone)) << gone;
    // The preferences stay under the root.
    EXPECT_TRUE(fs::exists(old + "/Preferences/Preferences.ini"));

    // The wallet goes on working at its new place.
    CDatabaseObj::ReleaseInstance();
    auto reopened = Wallet();
    EXPECT_EQ(reopened->GetPath().toStdString(), moved + "/VellkeepDatabase.zdb");
    ASSERT_EQ(reopened->Load(), 0);
    EXPECT_EQ(reopened->GetRecordList().GetCount(), 1);

    // Picking the folder in use, or its parent again, does nothing.
    EXPECT_EQ(Move(moved), EFolderMove::Unchanged);
    EXPECT_EQ(Move(chosen), EFolderMove::Unchanged);
    EXPECT_EQ(Move(""), EFolderMove::Unchanged);
}

TEST_F(DataFolderMoveTest, AFailureInTheMiddleKeepsTheOldFolderWholeAndKey20)
{
    const std::string chosen = home.Base() + "/elsewhere";
    SDataFolderMove steps;
    steps.afterCopy = [](const QString& newFolder) {
        vktest::WriteFile(newFolder.toStdString() + "/Files/sub/deep.zfa", "torn");
    };
    EXPECT_EQ(Move(chosen, steps), EFolderMove::Failed);
    EXPECT_TRUE(Prefs()->GetDataFolder().isEmpty());
    ExpectWholeAt(old);
    EXPECT_EQ(vktest::ReadFile(old + "/VellkeepDatabase.zdb"), walletBytes);
    // What the move made is gone again; the chosen folder itself was the user's.
    EXPECT_FALSE(fs::exists(chosen + "/owner@example.org"));

    // A wallet already at the target is never replaced.
    vktest::WriteFile(chosen + "/owner@example.org/VellkeepDatabase.zdb", "another wallet");
    EXPECT_EQ(Move(chosen), EFolderMove::TargetInUse);
    EXPECT_EQ(vktest::ReadFile(chosen + "/owner@example.org/VellkeepDatabase.zdb"), "another wallet");
    ExpectWholeAt(old);
    // Nor is a folder inside what would be copied taken.
    EXPECT_EQ(Move(old + "/Files"), EFolderMove::TargetInUse);
    ExpectWholeAt(old);
}

TEST_F(DataFolderMoveTest, RefusedWithoutAnAccountToNameTheFolder)
{
    for (const char* email : {"", "..", "a/b@example.org"}) {
        Prefs()->SetAccountEmail(QString::fromLatin1(email));
        EXPECT_EQ(Move(home.Base() + "/elsewhere"), EFolderMove::NoAccount) << email;
        EXPECT_TRUE(Prefs()->GetDataFolder().isEmpty());
        ExpectWholeAt(old);
    }
}

TEST_F(DataFolderMoveTest, BackupsMoveWithKey21AndStayWhenTheCopyCannotBeMade)
{
    auto manager = CAppPrefMgr::GetInstance();
    const std::string backups = manager->GetBackupFolder().toStdString();
    vktest::WriteFile(backups + "/Backup 2026-12-01.vkx", "first");

    const std::string first = home.Base() + "/backups-a";
    ASSERT_EQ(MoveBackupFolder(*manager, QString::fromStdString(first)), EFolderMove::Moved);
    EXPECT_EQ(Prefs()->GetBackupFolder().toStdString(), first);
    EXPECT_EQ(vktest::ReadFile(first + "/Backup/Backup 2026-12-01.vkx"), "first");
    EXPECT_FALSE(fs::exists(backups + "/Backup 2026-12-01.vkx"));

    // A different backup of the same name at the target: nothing is replaced,
    // key21 stays and the backups stay where the program looks.
    const std::string second = home.Base() + "/backups-b";
    vktest::WriteFile(second + "/Backup/Backup 2026-12-01.vkx", "someone else's");
    EXPECT_EQ(MoveBackupFolder(*manager, QString::fromStdString(second)), EFolderMove::Failed);
    EXPECT_EQ(Prefs()->GetBackupFolder().toStdString(), first);
    EXPECT_EQ(vktest::ReadFile(first + "/Backup/Backup 2026-12-01.vkx"), "first");
    EXPECT_EQ(vktest::ReadFile(second + "/Backup/Backup 2026-12-01.vkx"), "someone else's");

    // No backups yet: nothing to move, and the new folder is taken all the same.
    fs::remove_all(first + "/Backup");
    const std::string third = home.Base() + "/backups-c";
    EXPECT_EQ(MoveBackupFolder(*manager, QString::fromStdString(third)), EFolderMove::Moved);
    EXPECT_EQ(Prefs()->GetBackupFolder().toStdString(), third);
    EXPECT_EQ(MoveBackupFolder(*manager, QString::fromStdString(third)), EFolderMove::Unchanged);
}

}  // namespace

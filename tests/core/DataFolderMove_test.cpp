// Moving the data folder and the backup folder: everything arrives and is
// checked before the preferences name the new place; a failure anywhere
// leaves the old place whole and the preferences as they were.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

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

// A move killed while it copies leaves a whole wallet copy, the folders and
// the temporary file of a copy in the new folder. That folder is not "in
// use": the next move clears it and moves, and so does the next start.
TEST_F(DataFolderMoveTest, AMoveKilledWhileCopyingBlocksNoRetry)
{
    const std::string chosen = home.Base() + "/elsewhere";
    const std::string target = chosen + "/owner@example.org";
    const auto killedMove = [&] {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SDataFolderMove steps;
            steps.afterCopy = [](const QString& newFolder) {
                vktest::WriteFile(newFolder.toStdString() + "/VellkeepDatabase.zdb.Ab12Cd", "half a copy");
                _exit(0);
            };
            Move(chosen, steps);
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "killed in the middle of its copy";
        ASSERT_EQ(vktest::ReadFile(target + "/VellkeepDatabase.zdb"), walletBytes);
        ASSERT_TRUE(fs::exists(target + "/Files/1A2B.zfa"));
        ASSERT_TRUE(Prefs()->GetDataFolder().isEmpty());
    };

    for (const char* retry : {"the next move", "the next start"}) {
        SCOPED_TRACE(retry);
        killedMove();
        if (HasFatalFailure())
            return;
        if (std::string(retry) == "the next start") {
            RemoveUnfinishedDataFolderMove(*CAppPrefMgr::GetInstance());
            EXPECT_FALSE(fs::exists(target)) << "the folder the move made is gone with its copy";
            ExpectWholeAt(old);
            EXPECT_TRUE(Prefs()->GetDataFolder().isEmpty());
        }
        ASSERT_EQ(Move(chosen), EFolderMove::Moved);
        ExpectWholeAt(target);
        EXPECT_EQ(vktest::ReadFile(target + "/VellkeepDatabase.zdb"), walletBytes);
        EXPECT_FALSE(fs::exists(target + "/VellkeepDatabase.zdb.Ab12Cd"));
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(target))
            ++entries;
        EXPECT_EQ(entries, 3u) << "the wallet, Files and Icons, nothing else";
        // A start after a move that was over leaves the folder in use alone.
        RemoveUnfinishedDataFolderMove(*CAppPrefMgr::GetInstance());
        ExpectWholeAt(target);

        // Back to the root for the next row.
        Prefs()->SetDataFolder(QString());
        CDatabaseObj::ReleaseInstance();
        for (const char* name : {"/Files", "/Icons", "/VellkeepDatabase.zdb"})
            fs::rename(target + name, old + name);
        fs::remove_all(chosen);
    }
}

// Killed once the preferences named the new folder, before the old copies
// went: the next start removes them and keeps the folder in use whole. The
// root stays (it holds the preferences); a folder a move made goes once
// empty. The rows run in turn: the second moves on from where the first went.
TEST_F(DataFolderMoveTest, AMoveKilledAfterTheSwitchHasItsOldCopiesRemovedAtTheNextStart)
{
    const std::string first = home.Base() + "/first";
    const std::string second = home.Base() + "/second";
    struct Case
    {
        const char* name;
        std::string from;  // empty: the root
        std::string chosen;
    };
    const Case cases[] = {{"from the root", "", first}, {"from a chosen folder", first + "/owner@example.org", second}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string left = c.from.empty() ? old : c.from;
        ASSERT_EQ(CAppPrefMgr::GetInstance()->GetDataFolder().toStdString(), left);
        const std::string moved = c.chosen + "/owner@example.org";
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SDataFolderMove steps;
            steps.afterSwitch = [](const QString&) { _exit(0); };
            Move(c.chosen, steps);
            _exit(1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "killed after the switch";
        ASSERT_EQ(Prefs()->GetDataFolder().toStdString(), moved);
        ASSERT_TRUE(fs::exists(left + "/VellkeepDatabase.zdb"));

        // The next start.
        CDatabaseObj::ReleaseInstance();
        RemoveUnfinishedDataFolderMove(*CAppPrefMgr::GetInstance());
        ExpectWholeAt(moved);
        for (const char* gone : {"/Files", "/Icons", "/VellkeepDatabase.zdb"})
            EXPECT_FALSE(fs::exists(left + gone)) << gone;
        EXPECT_EQ(fs::exists(left), c.from.empty());
        EXPECT_FALSE(fs::exists(moved + "/.vellkeeper-move-unfinished"));
        EXPECT_TRUE(Prefs()->GetUnfinishedDataFolderMove().isEmpty());
        EXPECT_TRUE(Prefs()->GetDataFolderMoveSource().isEmpty());
        ASSERT_EQ(Wallet()->Load(), 0);
        EXPECT_EQ(Wallet()->GetRecordList().GetCount(), 1);

        // A later start leaves everything alone.
        RemoveUnfinishedDataFolderMove(*CAppPrefMgr::GetInstance());
        ExpectWholeAt(moved);
        CDatabaseObj::ReleaseInstance();
    }
}

// Killed after the preferences named the new folder but before its mark went:
// that folder is the one in use, and the start keeps it whole.
TEST_F(DataFolderMoveTest, TheStartKeepsTheFolderInUseWhateverMarkItHolds)
{
    const std::string chosen = home.Base() + "/elsewhere";
    ASSERT_EQ(Move(chosen), EFolderMove::Moved);
    const std::string moved = chosen + "/owner@example.org";
    vktest::WriteFile(moved + "/.vellkeeper-move-unfinished", "made folder\n");
    ASSERT_TRUE(Prefs()->SetUnfinishedDataFolderMove(QString::fromStdString(moved)));
    RemoveUnfinishedDataFolderMove(*CAppPrefMgr::GetInstance());
    ExpectWholeAt(moved);
    EXPECT_FALSE(fs::exists(moved + "/.vellkeeper-move-unfinished"));
    EXPECT_TRUE(Prefs()->GetUnfinishedDataFolderMove().isEmpty());
}

// Moves killed at any moment, each followed by a start (in a process of its
// own, as the program's next start; now and then that start is killed too and
// started again): after every start the data is in exactly one place, the
// folder the preferences name, whole, and nothing of it is left anywhere
// else. Each move goes to whichever of two folders the data is not in, so
// the kills land from the root, from a chosen folder and back.
TEST_F(DataFolderMoveTest, AfterAMoveKilledAtAnyMomentTheNextStartLeavesExactlyOneCopy)
{
    // Enough files that a move takes a few milliseconds to kill inside.
    for (int i = 0; i < 120; ++i)
        vktest::WriteFile(old + "/Files/bulk/" + std::to_string(i) + ".zfa", std::string(4096, char('a' + i % 26)));
    for (int i = 0; i < 40; ++i)
        vktest::WriteFile(old + "/Icons/" + std::to_string(2000 + i) + ".png", std::string(2048, char('A' + i % 26)));
    CDatabaseObj::ReleaseInstance();
    const std::string bases[] = {home.Base() + "/one", home.Base() + "/two"};
    const auto dataFolder = [] { return CAppPrefMgr::GetInstance()->GetDataFolder().toStdString(); };
    // A child doing the work, killed after `after` (none: left to finish).
    const auto runKilled = [](const std::function<void()>& work, std::chrono::microseconds after) {
        const pid_t child = fork();
        if (child == 0) {
            work();
            _exit(0);
        }
        if (child < 0)
            return false;
        if (after.count() >= 0) {
            std::this_thread::sleep_for(after);
            ::kill(child, SIGKILL);
        }
        int status = 0;
        return waitpid(child, &status, 0) == child;
    };
    const auto start = [] { RemoveUnfinishedDataFolderMove(*CAppPrefMgr::GetInstance()); };

    // How long an unkilled move takes here, to spread the kills over it.
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(runKilled([&] { Move(bases[0]); }, std::chrono::microseconds(-1)));
    const auto span =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - began);
    ASSERT_EQ(dataFolder(), bases[0] + "/owner@example.org");

    // The kills are spread evenly over the move's span and a little past it,
    // each somewhere within its own slice.
    constexpr int kKills = 60;
    std::mt19937 random(20261217);
    const long long slice = span.count() * 5 / 4 / kKills + 1;
    std::uniform_int_distribution<long long> within(0, slice - 1);
    std::uniform_int_distribution<long long> startKill(0, span.count() / 2);
    for (int kill = 0; kill < kKills; ++kill) {
        const std::string from = dataFolder();
        const std::string chosen = from.rfind(bases[0], 0) == 0 ? bases[1] : bases[0];
        const std::string to = chosen + "/owner@example.org";
        SCOPED_TRACE("kill " + std::to_string(kill) + " of a move from " + from);
        ASSERT_TRUE(runKilled([&] { Move(chosen); }, std::chrono::microseconds(kill * slice + within(random))));
        if (kill % 3 == 2) {
            ASSERT_TRUE(runKilled(start, std::chrono::microseconds(startKill(random))));
        }
        ASSERT_TRUE(runKilled(start, std::chrono::microseconds(-1)));

        const std::string in = dataFolder();
        ASSERT_TRUE(in == from || in == to) << in;
        CDatabaseObj::ReleaseInstance();
        ExpectWholeAt(in);
        EXPECT_EQ(vktest::ReadFile(in + "/VellkeepDatabase.zdb"), walletBytes);
        EXPECT_EQ(vktest::ReadFile(in + "/Files/bulk/119.zfa"), std::string(4096, char('a' + 119 % 26)));
        EXPECT_EQ(vktest::ReadFile(in + "/Icons/2039.png"), std::string(2048, char('A' + 39 % 26)));
        for (const std::string& other : {old, bases[0] + "/owner@example.org", bases[1] + "/owner@example.org"}) {
            if (other == in)
                continue;
            for (const char* name : {"/VellkeepDatabase.zdb", "/Files", "/Icons", "/.vellkeeper-move-unfinished"})
                EXPECT_FALSE(fs::exists(other + name)) << other + name << " left beside " << in;
            if (other != old) {
                EXPECT_FALSE(fs::exists(other)) << "the folder a move made goes with it";
            }
        }
        EXPECT_FALSE(fs::exists(in + "/.vellkeeper-move-unfinished"));
        EXPECT_TRUE(Prefs()->GetUnfinishedDataFolderMove().isEmpty());
        EXPECT_TRUE(Prefs()->GetDataFolderMoveSource().isEmpty());
        if (HasFailure())
            return;
    }
}

// Killed once the preferences named the new folder but before or while its
// mark was written: the start removes the folder the move made, and keeps one
// the mark says was there before, with what the user had in it.
TEST_F(DataFolderMoveTest, TheStartRemovesTheFolderOfAMoveKilledAsItMarkedIt)
{
    const std::string target = home.Base() + "/elsewhere/owner@example.org";
    const struct
    {
        const char* name;
        const char* mark;  // null: none
        bool usersFile;
        bool folderStays;
    } cases[] = {
        {"no mark yet", nullptr, false, false},
        {"an empty mark", "", false, false},
        {"a mark of a folder the move made", "made folder\n", false, false},
        {"a mark of a folder that was there", "\n", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(target);
        if (c.mark)
            vktest::WriteFile(target + "/.vellkeeper-move-unfinished", c.mark);
        if (c.usersFile)
            vktest::WriteFile(target + "/notes.txt", "the user's");
        ASSERT_TRUE(Prefs()->SetUnfinishedDataFolderMove(QString::fromStdString(target)));
        RemoveUnfinishedDataFolderMove(*CAppPrefMgr::GetInstance());
        EXPECT_EQ(fs::exists(target), c.folderStays);
        EXPECT_FALSE(fs::exists(target + "/.vellkeeper-move-unfinished"));
        if (c.usersFile) {
            EXPECT_EQ(vktest::ReadFile(target + "/notes.txt"), "the user's");
        }
        EXPECT_TRUE(Prefs()->GetUnfinishedDataFolderMove().isEmpty());
        ExpectWholeAt(old);
        fs::remove_all(target);
    }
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

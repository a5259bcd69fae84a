// Putting a copy of the data folder back: what differs takes the copy's
// bytes by a rename, what is the same is not written, the attachment files
// the copy lacks go, the journal of the replaced wallet goes with it; and a
// start settles what a killed put-back left: finished once decided (only
// over the wallet it was decided over), dropped before. A step that fails
// after the decision turns it round at once; links stay; Files on another
// file system is no obstacle.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/DataFolderPutBack.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;

namespace {

class DataFolderPutBack : public testing::Test
{
protected:
    void SetUp() override
    {
        live = home.Base() + "/data";
        copy = home.Base() + "/copy";
        staging = live + "/" + kPutBackFolderName;
        // The live folder as a sync left it; the copy from before the sync.
        Write(live, "VellkeepDatabase.zdb", "merged wallet");
        Write(live, "VellkeepDatabase.zdb-journal", "journal of the merged wallet");
        Write(live, "Files/1.zfa", "same attachment");
        Write(live, "Files/2.zfa", "changed by the sync");
        Write(live, "Files/3.zfa", "brought by the sync");
        Write(live, "Files/sub/4.zfa", "same deep");
        Write(live, "Icons/1001.png", "same icon");
        Write(live, "Icons/1002.png", "icon changed by the sync");
        Write(live, "Icons/1005.png", "icon brought by the sync");
        Write(live, "Preferences/Preferences.ini", "set after the copy");
        Write(copy, "VellkeepDatabase.zdb", "wallet before the sync");
        Write(copy, "Files/1.zfa", "same attachment");
        Write(copy, "Files/2.zfa", "attachment before the sync");
        Write(copy, "Files/5.zfa", "deleted by the sync");
        Write(copy, "Files/sub/4.zfa", "same deep");
        Write(copy, "Icons/1001.png", "same icon");
        Write(copy, "Icons/1002.png", "icon before the sync");
        Write(copy, "Preferences/Preferences.ini", "as at the copy");
    }
    static void Write(const std::string& folder, const std::string& name, const std::string& bytes)
    {
        vktest::WriteFile(folder + "/" + name, bytes);
    }
    std::string Live(const std::string& name) const
    {
        return fs::exists(live + "/" + name) ? vktest::ReadFile(live + "/" + name) : "<missing>";
    }
    ino_t Inode(const std::string& name) const
    {
        struct stat st {};
        return ::stat((live + "/" + name).c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // The live folder holds the copy's wallet, attachments and icons, the
    // icon only it has, and its own preferences.
    void ExpectPutBack() const
    {
        EXPECT_EQ(Live("VellkeepDatabase.zdb"), "wallet before the sync");
        EXPECT_EQ(Live("VellkeepDatabase.zdb-journal"), "<missing>");
        EXPECT_EQ(Live("Files/1.zfa"), "same attachment");
        EXPECT_EQ(Live("Files/2.zfa"), "attachment before the sync");
        EXPECT_EQ(Live("Files/3.zfa"), "<missing>");
        EXPECT_EQ(Live("Files/5.zfa"), "deleted by the sync");
        EXPECT_EQ(Live("Files/sub/4.zfa"), "same deep");
        EXPECT_EQ(Live("Icons/1001.png"), "same icon");
        EXPECT_EQ(Live("Icons/1002.png"), "icon before the sync");
        EXPECT_EQ(Live("Icons/1005.png"), "icon brought by the sync");
        EXPECT_EQ(Live("Preferences/Preferences.ini"), "set after the copy");
        ExpectNoStaging();
    }
    void ExpectNoStaging() const
    {
        for (const char* area : {"", "/Files", "/Icons"})
            EXPECT_FALSE(fs::exists(live + area + "/" + kPutBackFolderName)) << "staging left in '" << area << "'";
    }
    void ExpectUntouched() const
    {
        EXPECT_EQ(Live("VellkeepDatabase.zdb"), "merged wallet");
        EXPECT_EQ(Live("VellkeepDatabase.zdb-journal"), "journal of the merged wallet");
        EXPECT_EQ(Live("Files/2.zfa"), "changed by the sync");
        EXPECT_EQ(Live("Files/3.zfa"), "brought by the sync");
        EXPECT_EQ(Live("Files/5.zfa"), "<missing>");
        EXPECT_EQ(Live("Files/1.zfa"), "same attachment");
        EXPECT_EQ(Live("Files/sub/4.zfa"), "same deep");
        EXPECT_EQ(Live("Icons/1002.png"), "icon changed by the sync");
        EXPECT_EQ(Live("Icons/1005.png"), "icon brought by the sync");
        ExpectNoStaging();
    }
    QString Q(const std::string& path) const { return QString::fromStdString(path); }

    vktest::TempHome home;
    std::string live, copy, staging;
};

}  // namespace

TEST_F(DataFolderPutBack, WhatDiffersGoesBackAndTheRestIsNotWritten)
{
    const ino_t same = Inode("Files/1.zfa"), sameDeep = Inode("Files/sub/4.zfa"), sameIcon = Inode("Icons/1001.png");
    ASSERT_TRUE(PutBackDataFolder(Q(copy), Q(live)));
    ExpectPutBack();
    EXPECT_EQ(Inode("Files/1.zfa"), same);
    EXPECT_EQ(Inode("Files/sub/4.zfa"), sameDeep);
    EXPECT_EQ(Inode("Icons/1001.png"), sameIcon);
    // Again: nothing differs, nothing is written.
    const ino_t wallet = Inode("VellkeepDatabase.zdb");
    ASSERT_TRUE(PutBackDataFolder(Q(copy), Q(live)));
    EXPECT_EQ(Inode("VellkeepDatabase.zdb"), wallet);
    ExpectPutBack();
}

TEST_F(DataFolderPutBack, AFileMadeReadOnlyRefusesThePutBackWhole)
{
    ASSERT_EQ(::chmod((live + "/Files/2.zfa").c_str(), 0400), 0);
    EXPECT_FALSE(PutBackDataFolder(Q(copy), Q(live)));
    ExpectUntouched();
    EXPECT_FALSE(PutBackDataFolder(Q(home.Base() + "/no copy"), Q(live)));
    ExpectUntouched();
}

// A folder that holds attachments but no wallet is no copy of the data
// folder: put back, it would remove every attachment the live wallet names.
TEST_F(DataFolderPutBack, AFolderWithoutTheWalletIsNoCopy)
{
    fs::remove(copy + "/VellkeepDatabase.zdb");
    EXPECT_FALSE(PutBackDataFolder(Q(copy), Q(live)));
    ExpectUntouched();
}

// Links in the live folder are the user's: an attachment that is a link
// is neither removed (the copy lacks it) nor replaced (the copy has a file
// of its name), and what it points at is never written.
TEST_F(DataFolderPutBack, LinksAreNeitherFollowedNorRemoved)
{
    const std::string outside = home.Base() + "/outside";
    vktest::WriteFile(outside + "/a", "the user's own file");
    vktest::WriteFile(outside + "/b", "another file of the user's");
    fs::create_symlink(outside + "/a", live + "/Files/linked.zfa");
    fs::remove(live + "/Files/2.zfa");
    fs::create_symlink(outside + "/b", live + "/Files/2.zfa");
    ASSERT_TRUE(PutBackDataFolder(Q(copy), Q(live)));
    EXPECT_TRUE(fs::is_symlink(live + "/Files/linked.zfa"));
    EXPECT_TRUE(fs::is_symlink(live + "/Files/2.zfa"));
    EXPECT_EQ(vktest::ReadFile(outside + "/a"), "the user's own file");
    EXPECT_EQ(vktest::ReadFile(outside + "/b"), "another file of the user's");
    EXPECT_EQ(Live("VellkeepDatabase.zdb"), "wallet before the sync");
    EXPECT_EQ(Live("Files/3.zfa"), "<missing>");
    EXPECT_EQ(Live("Files/5.zfa"), "deleted by the sync");
    ExpectNoStaging();
}

// "Files" and "Icons" as links to a folder on another file system: each
// staged file is renamed within its own file system, and the put-back is
// whole.
TEST_F(DataFolderPutBack, FilesAndIconsOnAnotherFileSystemGoBackWhole)
{
    struct stat base {}, shm {};
    if (::stat(home.Base().c_str(), &base) != 0 || ::stat("/dev/shm", &shm) != 0 || base.st_dev == shm.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system to link to";
    char tmpl[] = "/dev/shm/vktest-put-back-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string other = tmpl;
    for (const char* area : {"Files", "Icons"}) {
        fs::copy(live + "/" + area, other + "/" + area, fs::copy_options::recursive);
        fs::remove_all(live + "/" + area);
        fs::create_directory_symlink(other + "/" + area, live + "/" + area);
    }
    const bool putBack = PutBackDataFolder(Q(copy), Q(live));
    EXPECT_TRUE(putBack);
    ExpectPutBack();
    EXPECT_TRUE(fs::is_symlink(live + "/Files"));
    EXPECT_TRUE(fs::is_symlink(live + "/Icons"));
    fs::remove_all(other);
}

namespace {

// The step of a put-back that fails, by the path it renames from or to.
std::string g_failing;
int g_failWith = 0;
std::atomic<int> g_renames{0};
int g_exitAt = -1;

int FailingRename(const char* from, const char* to)
{
    if (!g_failing.empty() &&
        (std::strstr(from, g_failing.c_str()) != nullptr || std::strstr(to, g_failing.c_str()) != nullptr)) {
        errno = g_failWith;
        return -1;
    }
    return ::rename(from, to);
}

// The process dies as it comes to its n-th rename.
int DyingRename(const char* from, const char* to)
{
    if (g_renames++ == g_exitAt)
        ::_exit(0);
    return ::rename(from, to);
}

}  // namespace

// A step that fails once the put-back is decided (another file system, no
// right to write, a read-only mount, a file that cannot be renamed) turns
// it round at once: the data folder is whole as it was, nothing staged is
// left, and no later start puts anything back.
TEST_F(DataFolderPutBack, AStepThatFailsAfterTheDecisionLeavesTheFolderAsItWas)
{
    struct Case
    {
        const char* name;
        const char* path;  // the part of the path whose rename fails
        int error;
    };
    const Case cases[] = {
        {"an attachment on another file system", "Files/2.zfa", EXDEV},
        {"an attachment the copy lacks, not to be moved", "Files/3.zfa", EACCES},
        {"an icon on a read-only mount", "Icons/1002.png", EROFS},
        {"a file that cannot be renamed", "sub/4.zfa", EPERM},
        {"the wallet itself", "new/VellkeepDatabase.zdb", EPERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(live);
        SetUp();
        // A file of the copy differs from the live one, so that each case's
        // step is one the put-back takes.
        Write(copy, "Files/sub/4.zfa", "deep before the sync");
        g_failing = c.path;
        g_failWith = c.error;
        SetPutBackRenameForTests(FailingRename);
        const bool putBack = PutBackDataFolder(Q(copy), Q(live));
        SetPutBackRenameForTests(nullptr);
        g_failing.clear();
        EXPECT_FALSE(putBack);
        EXPECT_EQ(Live("Files/sub/4.zfa"), "same deep");
        ExpectUntouched();
        // The next start finds nothing to settle.
        ASSERT_TRUE(FinishUnfinishedPutBack(Q(live)));
        ExpectUntouched();
        fs::remove(copy + "/Files/sub/4.zfa");
        Write(copy, "Files/sub/4.zfa", "same deep");
    }
}

// What a put-back killed before its decision may leave, and what the next
// start makes of it: dropped, the live folder untouched.
TEST_F(DataFolderPutBack, TheStartDropsAnUndecidedPutBack)
{
    struct Case
    {
        const char* name;
        const char* mark;  // none: killed while staging
    };
    const Case cases[] = {
        {"killed while staging", nullptr},
        {"killed as the mark was written", "put b"},
        {"a mark naming a file outside Files and Icons",
         "put back\nwallet 1 none\nremove Files/3.zfa\nremove ../data/VellkeepDatabase.zdb\n"},
        {"a mark naming a way up", "put back\nwallet 1 none\nreplace Files/../VellkeepDatabase.zdb\n"},
        {"a mark naming the staging folder", "put back\nwallet 1 none\nremove Files/.vellkeeper-put-back/x\n"},
        {"a mark removing an icon", "put back\nwallet 1 none\nremove Icons/1005.png\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(live);
        SetUp();
        Write(staging, "new/VellkeepDatabase.zdb", "wallet before the sync");
        Write(live, "Files/.vellkeeper-put-back/new/2.zfa", "attachment before the sync");
        Write(live, "Files/.vellkeeper-put-back/new/5.zfa", "deleted by the sync");
        Write(live, "Icons/.vellkeeper-put-back/new/1002.png", "icon before the sync");
        if (c.mark)
            Write(staging, "decided", c.mark);
        else
            Write(staging, "decided.Ab12Cd", "put back\n");
        ASSERT_TRUE(FinishUnfinishedPutBack(Q(live)));
        ExpectUntouched();
        // A later start leaves everything alone.
        ASSERT_TRUE(FinishUnfinishedPutBack(Q(live)));
        ExpectUntouched();
    }
}

// Killed at each step of a decided put-back, in a child process: the next
// start finishes it over the wallet the decision found, and puts the files
// moved so far back when the wallet was saved anew since (a later save is
// never undone by the put-back).
TEST_F(DataFolderPutBack, AStartFinishesAKilledPutBackOnlyOverTheWalletItWasDecidedOver)
{
    int killed = 0;
    for (const bool savedSince : {false, true}) {
        for (int step = 0;; ++step) {
            SCOPED_TRACE((savedSince ? "saved since, killed at step " : "killed at step ") + std::to_string(step));
            fs::remove_all(live);
            SetUp();
            const pid_t child = ::fork();
            if (child == 0) {
                g_exitAt = step;
                SetPutBackRenameForTests(DyingRename);
                ::_exit(PutBackDataFolder(Q(copy), Q(live)) ? 1 : 2);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            if (WEXITSTATUS(status) == 1) {
                ExpectPutBack();  // ran to its end: no step left to kill at
                break;
            }
            ASSERT_EQ(WEXITSTATUS(status), 0);
            ++killed;
            const bool walletIn = Live("VellkeepDatabase.zdb") == "wallet before the sync";
            if (savedSince && !walletIn)
                Write(live, "VellkeepDatabase.zdb", "saved after the kill");
            ASSERT_TRUE(FinishUnfinishedPutBack(Q(live)));
            if (!savedSince || walletIn) {
                ExpectPutBack();
            } else {
                EXPECT_EQ(Live("VellkeepDatabase.zdb"), "saved after the kill");
                EXPECT_EQ(Live("VellkeepDatabase.zdb-journal"), "journal of the merged wallet");
                EXPECT_EQ(Live("Files/2.zfa"), "changed by the sync");
                EXPECT_EQ(Live("Files/3.zfa"), "brought by the sync");
                EXPECT_EQ(Live("Files/5.zfa"), "<missing>");
                EXPECT_EQ(Live("Icons/1002.png"), "icon changed by the sync");
                ExpectNoStaging();
            }
            ASSERT_TRUE(FinishUnfinishedPutBack(Q(live)));
        }
    }
    EXPECT_GT(killed, 8);
}

namespace {

// Fails the forward rename of the wallet and the backward rename of one
// attachment: the put-back cannot go forwards, nor wholly back.
int TwiceFailingRename(const char* from, const char* to)
{
    if (std::strstr(from, "new/VellkeepDatabase.zdb") || std::strstr(from, "old/2.zfa")) {
        errno = EPERM;
        return -1;
    }
    return ::rename(from, to);
}

}  // namespace

// The mark without the staged files' identities, as an older version wrote
// it.
static std::string WithoutIdentities(const std::string& mark)
{
    std::string older;
    std::size_t at = 0;
    for (std::size_t end; (end = mark.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = mark.substr(at, end - at);
        const std::size_t first = line.find(' '), second = line.find(' ', first + 1);
        if (first != std::string::npos && second != std::string::npos && line.find(':') < second)
            line.erase(first, second - first);
        older += line + '\n';
    }
    return older;
}

// A put-back whose roll back failed too is settled at the next start; an
// attachment written in its place meanwhile is newer than the one the
// put-back moved aside, and stays. A mark an older version wrote still
// turns round whole.
TEST_F(DataFolderPutBack, ARollBackSettledLaterNeverWritesAnOlderAttachment)
{
    for (const bool olderMark : {false, true}) {
        SCOPED_TRACE(olderMark ? "an older version's mark" : "a mark with identities");
        fs::remove_all(live);
        SetUp();
        SetPutBackRenameForTests(TwiceFailingRename);
        const bool putBack = PutBackDataFolder(Q(copy), Q(live));
        SetPutBackRenameForTests(nullptr);
        ASSERT_FALSE(putBack);
        ASSERT_TRUE(fs::exists(staging + "/decided"));
        if (olderMark) {
            const std::string mark = vktest::ReadFile(staging + "/decided");
            ASSERT_NE(WithoutIdentities(mark), mark);
            fs::remove(staging + "/decided");
            Write(staging, "decided", WithoutIdentities(mark));
        } else {
            // The program went on: the user gave 2 a new file, by a rename
            // into place.
            Write(live, "Files/2.zfa.new", "newer, written since");
            fs::rename(live + "/Files/2.zfa.new", live + "/Files/2.zfa");
        }
        ASSERT_TRUE(FinishUnfinishedPutBack(Q(live)));
        EXPECT_EQ(Live("Files/2.zfa"), olderMark ? "changed by the sync" : "newer, written since");
        EXPECT_EQ(Live("VellkeepDatabase.zdb"), "merged wallet");
        EXPECT_EQ(Live("Files/3.zfa"), "brought by the sync");
        EXPECT_EQ(Live("Files/5.zfa"), "<missing>");
        EXPECT_EQ(Live("Icons/1002.png"), "icon changed by the sync");
        ExpectNoStaging();
    }
}

// A staging folder that is a link to a folder elsewhere: a start removes the
// link, never anything in the folder it leads to.
TEST_F(DataFolderPutBack, AStagingFolderThatIsALinkLeadsNowhere)
{
    for (const char* area : {"", "/Files", "/Icons"}) {
        SCOPED_TRACE(std::string("staging in '") + area + "'");
        const std::string outside = home.Base() + "/outside" + (*area ? area : "/data");
        vktest::WriteFile(outside + "/decided", "put back\nwallet 1 none\nremove Files/3.zfa\n");
        vktest::WriteFile(outside + "/new/VellkeepDatabase.zdb", "someone else's");
        fs::create_symlink(outside, live + area + "/" + kPutBackFolderName);
        ASSERT_TRUE(FinishUnfinishedPutBack(Q(live)));
        EXPECT_EQ(vktest::ReadFile(outside + "/decided"), "put back\nwallet 1 none\nremove Files/3.zfa\n");
        EXPECT_EQ(vktest::ReadFile(outside + "/new/VellkeepDatabase.zdb"), "someone else's");
        ExpectUntouched();
        fs::create_symlink(outside, live + area + "/" + kPutBackFolderName);
        ASSERT_TRUE(PutBackDataFolder(Q(copy), Q(live)));
        EXPECT_EQ(vktest::ReadFile(outside + "/decided"), "put back\nwallet 1 none\nremove Files/3.zfa\n");
        ExpectPutBack();
        fs::remove_all(live);
        SetUp();
    }
}

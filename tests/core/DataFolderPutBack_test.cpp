// Putting a copy of the data folder back: what differs takes the copy's
// bytes by a rename, what is the same is not written, the attachment files
// the copy lacks go, the journal of the replaced wallet goes with it; and a
// start settles what a killed put-back left: finished once decided, dropped
// before.
#include <gtest/gtest.h>

#include <sys/stat.h>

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
        EXPECT_FALSE(fs::exists(staging));
    }
    void ExpectUntouched() const
    {
        EXPECT_EQ(Live("VellkeepDatabase.zdb"), "merged wallet");
        EXPECT_EQ(Live("VellkeepDatabase.zdb-journal"), "journal of the merged wallet");
        EXPECT_EQ(Live("Files/2.zfa"), "changed by the sync");
        EXPECT_EQ(Live("Files/3.zfa"), "brought by the sync");
        EXPECT_EQ(Live("Files/5.zfa"), "<missing>");
        EXPECT_EQ(Live("Icons/1002.png"), "icon changed by the sync");
        EXPECT_FALSE(fs::exists(staging));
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

// What a killed put-back may leave, and what the next start makes of it.
TEST_F(DataFolderPutBack, TheStartFinishesADecidedPutBackAndDropsAnyOther)
{
    struct Case
    {
        const char* name;
        const char* mark;  // none: the put-back was not decided
        bool finished;
    };
    const Case cases[] = {
        {"killed while staging", nullptr, false},
        {"killed as the mark was written", "put b", false},
        {"a mark naming a file outside Files", "put back\nFiles/3.zfa\n../data/VellkeepDatabase.zdb\n", false},
        {"a mark naming a way up", "put back\nFiles/../VellkeepDatabase.zdb\n", false},
        {"killed once decided", "put back\nFiles/3.zfa\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Write(staging, "VellkeepDatabase.zdb", "wallet before the sync");
        Write(staging, "Files/2.zfa", "attachment before the sync");
        Write(staging, "Files/5.zfa", "deleted by the sync");
        Write(staging, "Icons/1002.png", "icon before the sync");
        if (c.mark)
            Write(staging, "decided", c.mark);
        else
            Write(staging, "decided.Ab12Cd", "put back\n");
        ASSERT_TRUE(FinishUnfinishedPutBack(Q(live)));
        if (c.finished)
            ExpectPutBack();
        else
            ExpectUntouched();
        // A later start leaves everything alone.
        ASSERT_TRUE(FinishUnfinishedPutBack(Q(live)));
        if (c.finished)
            ExpectPutBack();
        else
            ExpectUntouched();
        fs::remove_all(live);
    }
}

// Killed after some of the staged files were renamed into place: the rest
// follow, and the journal of the wallet already put back is not touched.
TEST_F(DataFolderPutBack, AStartAfterAKillHalfWayThroughTheRenamesFinishesThem)
{
    Write(staging, "Files/5.zfa", "deleted by the sync");
    Write(staging, "Icons/1002.png", "icon before the sync");
    Write(staging, "decided", "put back\nFiles/3.zfa\n");
    // Renamed already.
    Write(live, "VellkeepDatabase.zdb", "wallet before the sync");
    Write(live, "Files/2.zfa", "attachment before the sync");
    Write(live, "VellkeepDatabase.zdb-journal", "journal of the wallet put back");
    ASSERT_TRUE(FinishUnfinishedPutBack(Q(live)));
    EXPECT_EQ(Live("VellkeepDatabase.zdb-journal"), "journal of the wallet put back");
    fs::remove(live + "/VellkeepDatabase.zdb-journal");
    ExpectPutBack();
}

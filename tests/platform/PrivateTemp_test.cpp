/*
 * Checks on a real file system where private temporary folders go, who can read them and when they
 * are removed. Each test works inside its own TempHome, whose environment decides which root
 * PrivateTempRoot picks. PrivateTempDir then makes one folder per object and removes it in its
 * destructor, and the FileTree calls at the end cover making and removing whole trees.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileTree.h"
#include "platform/PrivateTemp.h"
#include "support/TempHome.h"

TEST(PrivateTemp, RootIsPrivateInTheRuntimeFolderElseTheCache)
{
    vktest::TempHome home;
    // No runtime folder: under the cache, with the missing levels made.
    EXPECT_EQ(platform::PrivateTempRoot("Vellkeep.8"), home.Home() + "/.cache/Vellkeep.8");
    EXPECT_EQ(vktest::ModeOf(home.Home() + "/.cache/Vellkeep.8"), 0700u);

    const std::string run = home.Base() + "/run";
    ASSERT_EQ(::mkdir(run.c_str(), 0700), 0);
    // From here the runtime folder wins, although the cache folder made above still exists.
    home.Env().Set("XDG_RUNTIME_DIR", run);
    EXPECT_EQ(platform::PrivateTempRoot("Vellkeep.8"), run + "/Vellkeep.8");

    // A runtime folder that does not exist is not made by us.
    home.Env().Set("XDG_RUNTIME_DIR", home.Base() + "/gone");
    EXPECT_EQ(platform::PrivateTempRoot("Vellkeep.8"), home.Home() + "/.cache/Vellkeep.8");
    EXPECT_FALSE(std::filesystem::exists(home.Base() + "/gone"));

    // A name that climbs out of the root gives an empty string instead of a path, so callers must
    // test for empty.
    EXPECT_EQ(platform::PrivateTempRoot("../x"), "");
}

TEST(PrivateTemp, RefusesPlantedLinksAndTightensLooseModes)
{
    vktest::TempHome home;
    const std::string cache = home.Home() + "/.cache";
    std::filesystem::create_directories(cache);
    const std::string elsewhere = home.Base() + "/elsewhere";
    std::filesystem::create_directories(elsewhere);
    // The link points at a real folder, so a check that follows links would accept it.
    std::filesystem::create_directory_symlink(elsewhere, cache + "/Vellkeep.8");
    EXPECT_EQ(platform::PrivateTempRoot("Vellkeep.8"), "");

    // remove() deletes the link itself and not its target, which frees the name for a real folder.
    std::filesystem::remove(cache + "/Vellkeep.8");
    ASSERT_EQ(::mkdir((cache + "/Vellkeep.8").c_str(), 0755), 0);
    EXPECT_EQ(platform::PrivateTempRoot("Vellkeep.8"), cache + "/Vellkeep.8");
    EXPECT_EQ(vktest::ModeOf(cache + "/Vellkeep.8"), 0700u);
}

TEST(PrivateTemp, EachOperationGetsItsOwnFolderRemovedAtTheEnd)
{
    vktest::TempHome home;
    std::string first, second;
    {
        platform::PrivateTempDir a("Vellkeep.8", "attach");
        // Name and label are the same as for a, so whatever tells the two paths apart comes from
        // the class.
        platform::PrivateTempDir b("Vellkeep.8", "attach");
        ASSERT_TRUE(a.IsValid() && b.IsValid());
        EXPECT_NE(a.Path(), b.Path());
        EXPECT_EQ(vktest::ModeOf(a.Path()), 0700u);
        vktest::WriteFile(a.Path() + "/deep/secret.txt", "x");
        first = a.Path();
        // The move hands the folder over, so it is removed once, through moved, at the end of the
        // scope.
        platform::PrivateTempDir moved(std::move(b));
        second = moved.Path();
        EXPECT_FALSE(b.IsValid());
    }
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_TRUE(std::filesystem::exists(home.Home() + "/.cache/Vellkeep.8"));
}

TEST(FileTree, RemovalNeverFollowsLinksAndFoldersAreMadePrivate)
{
    vktest::TempHome home;
    const std::string outside = home.Base() + "/outside";
    vktest::WriteFile(outside + "/keep.txt", "keep");
    const std::string tree = home.Base() + "/tree";
    vktest::WriteFile(tree + "/a/b/file.bin", "x");
    std::filesystem::create_directory_symlink(outside, tree + "/a/link");

    // The folder itself stays and its content goes; the link is deleted as a link, so keep.txt
    // behind it survives.
    ASSERT_TRUE(platform::EmptyFolder(tree + "/a"));
    EXPECT_TRUE(std::filesystem::is_empty(tree + "/a"));
    EXPECT_TRUE(std::filesystem::exists(outside + "/keep.txt"));
    EXPECT_TRUE(platform::RemoveTree(tree));
    EXPECT_FALSE(std::filesystem::exists(tree));
    EXPECT_TRUE(platform::RemoveTree(tree));  // already gone
    EXPECT_FALSE(platform::RemoveTree(""));

    EXPECT_EQ(platform::MakeFolders(home.Base() + "/n1/n2/n3"), 0);
    EXPECT_EQ(vktest::ModeOf(home.Base() + "/n1/n2"), 0700u);
    EXPECT_EQ(vktest::ModeOf(home.Base() + "/n1/n2/n3"), 0700u);
    EXPECT_EQ(platform::MakeFolders(home.Base() + "/n1/n2/n3/"), 0);
    vktest::WriteFile(home.Base() + "/f", "");
    // The result is 0 or an errno value, here because a plain file stands where a folder is
    // needed.
    EXPECT_EQ(platform::MakeFolders(home.Base() + "/f/sub"), ENOTDIR);
}

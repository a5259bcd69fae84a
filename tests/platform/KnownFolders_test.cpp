/*
 * Checks the folder lookups against a temporary home, a user-dirs.dirs file and the XDG variables.
 * Both tests change the file or the variables between calls and expect the new answer at once, so
 * the lookups must not keep an earlier one.
 */
#include <gtest/gtest.h>

#include "platform/KnownFolders.h"
#include "support/TempHome.h"

TEST(KnownFolders, DocumentsFolderFollowsUserDirsElseHome)
{
    vktest::TempHome home;
    const std::string h = home.Home();
    struct Case {
        const char* name;
        const char* userDirs;  // nullptr: no user-dirs.dirs
        std::string expected;
    };
    // Only a quoted value that is absolute or starts with $HOME counts; otherwise the answer is
    // Documents under home. Escapes are undone and a trailing slash is dropped: "/srv/my\"docs/"
    // gives /srv/my"docs.
    const Case cases[] = {
        {"no file", nullptr, h + "/Documents"},
        {"under home", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", h + "/Dokumente"},
        {"absolute with escape", "XDG_DOCUMENTS_DIR=\"/srv/my\\\"docs/\"\n", "/srv/my\"docs"},
        {"home itself", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", h},
        {"relative is ignored", "XDG_DOCUMENTS_DIR=\"Docs\"\n", h + "/Documents"},
        {"unquoted is ignored", "XDG_DOCUMENTS_DIR=$HOME/Docs\n", h + "/Documents"},
        {"other keys only", "XDG_MUSIC_DIR=\"$HOME/Music\"\n", h + "/Documents"},
    };
    for (const auto& c : cases) {
        // Without this the case with no file would see one left behind; removing a missing file is
        // no error.
        std::filesystem::remove(h + "/.config/user-dirs.dirs");
        if (c.userDirs)
            vktest::WriteFile(h + "/.config/user-dirs.dirs", c.userDirs);
        EXPECT_EQ(platform::DocumentsFolder(), c.expected) << c.name;
    }

    // XDG_CONFIG_HOME moves the file; a relative value is ignored.
    vktest::WriteFile(home.Base() + "/cfg/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Elsewhere\"\n");
    home.Env().Set("XDG_CONFIG_HOME", home.Base() + "/cfg/");
    EXPECT_EQ(platform::DocumentsFolder(), h + "/Elsewhere");
    home.Env().Set("XDG_CONFIG_HOME", "cfg");
    EXPECT_EQ(platform::ConfigFolder(), h + "/.config");
}

TEST(KnownFolders, BaseFoldersAndProgram)
{
    vktest::TempHome home;
    EXPECT_EQ(platform::StateFolder(), home.Home() + "/.local/state");
    EXPECT_EQ(platform::CacheFolder(), home.Home() + "/.cache");
    EXPECT_EQ(platform::RuntimeFolder(), "");
    home.Env().Set("XDG_STATE_HOME", "/var/x/");
    home.Env().Set("XDG_RUNTIME_DIR", "relative");
    EXPECT_EQ(platform::StateFolder(), "/var/x");
    // Unlike the state and cache folders, this one has no fallback under home: a relative value
    // gives an empty string.
    EXPECT_EQ(platform::RuntimeFolder(), "");

    const std::string exe = platform::ProgramPath();
    // Ties the test to the program's file name, platform_tests.
    EXPECT_NE(exe.find("platform_tests"), std::string::npos) << exe;
    EXPECT_EQ(platform::ProgramFolder() + "/platform_tests", exe);
    EXPECT_EQ(platform::CurrentFolder(), std::filesystem::current_path().string());
}

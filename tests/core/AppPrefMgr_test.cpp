/*
 * Checks where CAppPrefMgr places its folders, which of them it makes at once or on demand, and
 * what wiping, deleting and moving leave on disk. Each test gets its own temporary home and builds
 * a manager whose isRemovable answer picks the base: the documents folder or the current folder.
 * The results are then compared with the disk itself and not only with what the manager returns.
 * Preferences set through GetPrefs steer the same manager from then on: a data folder set there
 * moves Files and Icons and changes what WipeUserData removes.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/AppPrefMgr.h"
#include "core/INIAppPrefs.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;

namespace {

// The mask drops the file type bits, so a folder with mode 040700 gives 0700. When stat fails the
// result is 0xFFFF, which no masked mode can equal, so a missing path fails the comparison.
unsigned ModeOf(const QString& path)
{
    struct stat st {};
    return ::stat(path.toStdString().c_str(), &st) == 0 ? (st.st_mode & 0777) : 0xFFFF;
}

bool Exists(const QString& path)
{
    return fs::exists(path.toStdString());
}

class AppPrefMgrTest : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, and both paths below are built from
    // this one, so it has to stay first.
    vktest::TempHome home;
    QString documents = QString::fromStdString(home.Home() + "/Documents");
    QString root = documents + QStringLiteral("/Merrowfell/Vellkeep.8");

    // Answers that no folder is removable, so the root falls under the documents folder whatever
    // drive the tests run from.
    static CAppPrefMgr::Options FixedDrive()
    {
        CAppPrefMgr::Options o;
        o.isRemovable = [](const QString&) { return false; };
        return o;
    }
};

}  // namespace

TEST_F(AppPrefMgrTest, LayoutAppearsUnderDocumentsWithPrivateModes)
{
    CAppPrefMgr mgr(FixedDrive());
    EXPECT_EQ(mgr.GetRootFolder(), root);
    EXPECT_EQ(mgr.GetPreferencesFile(), root + QStringLiteral("/Preferences/Preferences.ini"));
    // The empty entry stands for the root itself. The constructor alone must have made all five,
    // since no folder getter that could make them has been called yet.
    for (const char* sub : {"", "/Preferences", "/Backup", "/SmartTypes", "/SearchHistory"}) {
        EXPECT_TRUE(Exists(root + QString::fromLatin1(sub))) << sub;
        EXPECT_EQ(ModeOf(root + QString::fromLatin1(sub)), 0700u) << sub;
    }
    EXPECT_EQ(ModeOf(documents + QStringLiteral("/Merrowfell")), 0700u);
    // The preferences file appears with the first write only.
    EXPECT_FALSE(Exists(mgr.GetPreferencesFile()));

    // The data folder is the root and never made by its getter; Files and
    // Icons are made on demand.
    EXPECT_EQ(mgr.GetDataFolder(), root);
    // This has to come before the call to GetFilesFolder, which makes the folder.
    EXPECT_FALSE(Exists(root + QStringLiteral("/Files")));
    EXPECT_EQ(mgr.GetFilesFolder(), root + QStringLiteral("/Files"));
    EXPECT_EQ(mgr.GetIconsFolder(), root + QStringLiteral("/Icons"));
    EXPECT_EQ(ModeOf(root + QStringLiteral("/Files")), 0700u);

    // Folders removed behind the manager's back come back on the next ask.
    fs::remove_all((root + QStringLiteral("/Backup")).toStdString());
    // Asking for the path is enough to make the folder again; no new manager is needed.
    EXPECT_EQ(mgr.GetBackupFolder(), root + QStringLiteral("/Backup"));
    EXPECT_TRUE(Exists(mgr.GetBackupFolder()));

    // The temporary folder lies outside the root, so removing the root does not clear it.
    EXPECT_EQ(mgr.GetTempFolder(), QString::fromStdString(home.Home() + "/.cache/Vellkeep.8"));
    EXPECT_EQ(ModeOf(mgr.GetTempFolder()), 0700u);
    EXPECT_EQ(mgr.GetPreviousVersionFolder(), documents + QStringLiteral("/Merrowfell/Vellkeep"));
    EXPECT_TRUE(Exists(documents + QStringLiteral("/Merrowfell/Vellkeep")));
}

TEST_F(AppPrefMgrTest, PortableUseKeepsTheRootBesideTheCurrentFolder)
{
    const std::string stick = home.Base() + "/stick";
    fs::create_directories(stick);
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, so it is put back right after the
    // constructor has run. The root must therefore be settled during construction: the checks
    // below run after the change back and still expect the stick.
    fs::current_path(stick);
    CAppPrefMgr::Options o;
    QString asked;
    // The lambda keeps a reference to the local string, which is declared before the manager and
    // so outlives it. It records which folder was asked about: the current one.
    o.isRemovable = [&](const QString& folder) {
        asked = folder;
        return true;
    };
    CAppPrefMgr mgr(o);
    fs::current_path(before);

    EXPECT_EQ(asked, QString::fromStdString(stick));
    EXPECT_EQ(mgr.GetRootFolder(), QString::fromStdString(stick) + QStringLiteral("/Merrowfell/Vellkeep.8"));
    EXPECT_TRUE(Exists(mgr.GetRootFolder() + QStringLiteral("/Preferences")));
    EXPECT_FALSE(Exists(documents + QStringLiteral("/Merrowfell/Vellkeep.8")));
}

TEST_F(AppPrefMgrTest, CustomDataFolderMovesOnlyTheWalletFilesAndIcons)
{
    CAppPrefMgr mgr(FixedDrive());
    const QString custom = QString::fromStdString(home.Base() + "/custom");
    // The setting takes effect on this same manager at once, as the following answers show.
    ASSERT_TRUE(mgr.GetPrefs()->SetDataFolder(custom));
    EXPECT_TRUE(mgr.HasCustomDataFolder());
    EXPECT_EQ(mgr.GetDataFolder(), custom);
    EXPECT_FALSE(Exists(custom));  // a missing custom folder is answered as it is
    // The folder is made here because the getter for Files is asked next, while the data folder's
    // own getter left it missing.
    fs::create_directories(custom.toStdString());
    EXPECT_EQ(mgr.GetFilesFolder(), custom + QStringLiteral("/Files"));
    EXPECT_EQ(mgr.GetBackupFolder(), root + QStringLiteral("/Backup"));
    EXPECT_EQ(mgr.GetPreferencesFile(), root + QStringLiteral("/Preferences/Preferences.ini"));

    EXPECT_FALSE(mgr.HasCustomBackupFolder());
    // A custom backup folder is only reported by the flag; GetBackupFolder goes on answering with
    // the one under the root.
    mgr.GetPrefs()->SetBackupFolder(QStringLiteral("/elsewhere"));
    EXPECT_TRUE(mgr.HasCustomBackupFolder());
    EXPECT_EQ(mgr.GetBackupFolder(), root + QStringLiteral("/Backup"));

    mgr.SetAccountEmail(QStringLiteral("a@b.example"));
    EXPECT_EQ(mgr.GetPrefs()->GetAccountEmail(), QStringLiteral("a@b.example"));
    EXPECT_EQ(mgr.GetAccountEmail(), QStringLiteral("a@b.example"));
}

TEST_F(AppPrefMgrTest, WipeWithoutCustomFolderRemovesTheRootAndTheTemporaryFiles)
{
    CAppPrefMgr mgr(FixedDrive());
    mgr.GetPrefs()->SetAccountEmail(QStringLiteral("a@b.example"));
    vktest::WriteFile((mgr.GetFilesFolder() + QStringLiteral("/1A2B.zfa")).toStdString(), "enc");
    vktest::WriteFile((root + QStringLiteral("/VellkeepDatabase.zdb")).toStdString(), "db");
    // The operation folder is still held by its object when the wipe runs. The decrypted file in
    // it must go anyway, without waiting for that object to end.
    platform::PrivateTempDir op = mgr.MakeOperationTempFolder("open");
    ASSERT_TRUE(op.IsValid());
    vktest::WriteFile(op.Path() + "/decrypted.pdf", "plain");

    mgr.WipeUserData();
    EXPECT_FALSE(Exists(root));
    // The wipe stops at the root: the parent folder stays, and the temporary folder is emptied but
    // still there.
    EXPECT_TRUE(Exists(documents + QStringLiteral("/Merrowfell")));
    EXPECT_FALSE(fs::exists(op.Path()));
    EXPECT_TRUE(Exists(mgr.GetTempFolder()));
    EXPECT_TRUE(fs::is_empty(mgr.GetTempFolder().toStdString()));
}

TEST_F(AppPrefMgrTest, WipeWithCustomFolderLeavesWhatTheProgramDidNotPutThere)
{
    CAppPrefMgr mgr(FixedDrive());
    const std::string custom = home.Base() + "/custom-a@b.example";
    ASSERT_TRUE(mgr.GetPrefs()->SetDataFolder(QString::fromStdString(custom)));
    for (const char* f : {"/VellkeepDatabase.zdb", "/VellkeepDatabase.zdb.bak", "/Files/1.zfa", "/Icons/1001.png"})
        vktest::WriteFile(custom + f, "x");
    vktest::WriteFile(custom + "/unrelated.txt", "mine");

    mgr.WipeUserData();
    EXPECT_TRUE(fs::exists(custom + "/unrelated.txt"));
    for (const char* f : {"/VellkeepDatabase.zdb", "/VellkeepDatabase.zdb.bak", "/Files", "/Icons"})
        EXPECT_FALSE(fs::exists(custom + f)) << f;
    // With a custom data folder the root is not removed as a whole. The preferences file stays,
    // and the second wipe below still finds the custom folder.
    EXPECT_TRUE(Exists(root + QStringLiteral("/Preferences/Preferences.ini")));
    for (const char* sub : {"/Backup", "/SmartTypes", "/SearchHistory"})
        EXPECT_FALSE(Exists(root + QString::fromLatin1(sub))) << sub;

    // Emptied of the program's files, the custom folder itself goes too.
    fs::remove(custom + "/unrelated.txt");
    // This time the database is the only file left in the custom folder, so removing it leaves the
    // folder empty and the folder is removed as well.
    vktest::WriteFile(custom + "/VellkeepDatabase.zdb", "x");
    mgr.WipeUserData();
    EXPECT_FALSE(fs::exists(custom));
}

TEST_F(AppPrefMgrTest, DeleteAndMoveTrees)
{
    CAppPrefMgr mgr(FixedDrive());
    const std::string base = home.Base();
    // A missing folder and an empty path are both reported as failure, not as already deleted.
    EXPECT_FALSE(mgr.DeleteFolder(QString::fromStdString(base + "/missing")));
    EXPECT_FALSE(mgr.DeleteFolder(QString()));

    vktest::WriteFile(base + "/outside/keep.txt", "keep");
    vktest::WriteFile(base + "/tree/a/b.txt", "b");
    // The link leads out of the tree. Deleting must remove the link itself and not follow it, or
    // keep.txt would be lost.
    fs::create_directory_symlink(base + "/outside", base + "/tree/link");
    EXPECT_TRUE(mgr.DeleteFolder(QString::fromStdString(base + "/tree")));
    EXPECT_FALSE(fs::exists(base + "/tree"));
    EXPECT_TRUE(fs::exists(base + "/outside/keep.txt"));

    // Move a folder into a new target; then merge a second one into it.
    vktest::WriteFile(base + "/src/Files/1.zfa", "one");
    vktest::WriteFile(base + "/src/VellkeepDatabase.zdb", "db");
    // The second argument is the folder to move into: src ends up as t/u/src, and the missing
    // levels t and u are made on the way.
    ASSERT_TRUE(mgr.MoveFolder(QString::fromStdString(base + "/src"), QString::fromStdString(base + "/t/u")));
    EXPECT_FALSE(fs::exists(base + "/src"));
    EXPECT_EQ(vktest::ReadFile(base + "/t/u/src/Files/1.zfa"), "one");
    // The second move meets an existing t/u/src and merges: 1.zfa stays, 2.zfa joins it, and the
    // database, present on both sides, takes the newer content "db2".
    vktest::WriteFile(base + "/src/Files/2.zfa", "two");
    vktest::WriteFile(base + "/src/VellkeepDatabase.zdb", "db2");
    ASSERT_TRUE(mgr.MoveFolder(QString::fromStdString(base + "/src"), QString::fromStdString(base + "/t/u")));
    EXPECT_EQ(vktest::ReadFile(base + "/t/u/src/Files/1.zfa"), "one");
    EXPECT_EQ(vktest::ReadFile(base + "/t/u/src/Files/2.zfa"), "two");
    EXPECT_EQ(vktest::ReadFile(base + "/t/u/src/VellkeepDatabase.zdb"), "db2");
    // A folder cannot be moved into its own subtree. The target t/u/v does not exist yet, so the
    // refusal cannot depend on finding it on disk.
    EXPECT_FALSE(mgr.MoveFolder(QString::fromStdString(base + "/t"), QString::fromStdString(base + "/t/u/v")));
    EXPECT_FALSE(mgr.MoveFolder(QString::fromStdString(base + "/none"), QString::fromStdString(base + "/t")));
}

TEST_F(AppPrefMgrTest, MessageCatalogueIsOptional)
{
    CAppPrefMgr::Options o = FixedDrive();
    o.messagesFile = QString::fromStdString(home.Base() + "/none.xml");
    // The manager must come up with its usual root even when the catalogue file is missing.
    CAppPrefMgr without(o);
    EXPECT_FALSE(without.HasMessages());
    EXPECT_EQ(without.GetRootFolder(), root);

    // Both elements are left open, so the file is not well-formed XML. The failed load does not
    // stop the good file from loading into the same manager afterwards.
    vktest::WriteFile(home.Base() + "/bad.xml", "<?xml version=\"1.0\"?><messages><m id='1'>");
    EXPECT_FALSE(without.LoadMessages(QString::fromStdString(home.Base() + "/bad.xml")));
    vktest::WriteFile(home.Base() + "/good.xml", "<?xml version=\"1.0\"?><messages><m id='1'>Hi</m></messages>");
    EXPECT_TRUE(without.LoadMessages(QString::fromStdString(home.Base() + "/good.xml")));
    EXPECT_TRUE(without.HasMessages());
}

TEST_F(AppPrefMgrTest, ProcessWideManagerCanBeReplaced)
{
    auto mgr = std::make_shared<CAppPrefMgr>(FixedDrive());
    CAppPrefMgr::SetInstance(mgr);
    EXPECT_EQ(CAppPrefMgr::GetInstance(), mgr);
    EXPECT_EQ(CAppPrefMgr::GetInstance()->GetPrefs(), mgr->GetPrefs());
    // The instance is shared by the whole process, so it is cleared here; otherwise later tests
    // would meet a manager tied to this test's home.
    CAppPrefMgr::SetInstance(nullptr);
}

/*
 * Checks path handling on plain strings, folder operations on a real directory tree, and word
 * search in text. The disk tests work under a temporary home, so they create, move and delete only
 * what they put there themselves. Within such a test the steps build on one another: each
 * expectation relies on the files left by the calls before it, so reordering them changes the
 * results. Output arguments often start with a marker text, which shows whether a call replaced
 * them or left them alone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/FolderHelpers.h"
#include "core/PathHelpers.h"
#include "core/SystemHelpers.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;

namespace {
QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}
}  // namespace

TEST(PathHelpers, JoinAndSplit)
{
    struct Join {
        const char* folder;
        const char* name;
        const char* joined;
    };
    // Exactly one slash ends up at the seam, whichever side brings it, and an empty part adds
    // none: an empty folder with "c.txt" stays the relative "c.txt".
    const Join joins[] = {
        {"/a/b", "c.txt", "/a/b/c.txt"}, {"/a/b/", "c.txt", "/a/b/c.txt"}, {"/a/b", "/c.txt", "/a/b/c.txt"},
        {"", "c.txt", "c.txt"},          {"/a", "", "/a"},
    };
    for (const auto& j : joins)
        EXPECT_EQ(CombinePath(QString::fromLatin1(j.folder), QString::fromLatin1(j.name)),
                  QString::fromLatin1(j.joined))
            << j.folder << " + " << j.name;

    // The split works in place: the path is cut down to its file name while the folder goes to the
    // second argument without its closing slash.
    QString path = QStringLiteral("/data/x.y/file.zfa");
    QString folder;
    SplitPathName(path, &folder);
    EXPECT_EQ(folder, QStringLiteral("/data/x.y"));
    EXPECT_EQ(path, QStringLiteral("file.zfa"));
    // The path is now a bare name, so this second split has no folder to report and must clear the
    // old text.
    folder = QStringLiteral("stale");
    SplitPathName(path, &folder);
    EXPECT_TRUE(folder.isEmpty());
    EXPECT_EQ(path, QStringLiteral("file.zfa"));

    EXPECT_EQ(GetFileNameOfPath(QStringLiteral("/a/b.c")), QStringLiteral("b.c"));
    EXPECT_EQ(GetFileNameOfPath(QStringLiteral("b.c")), QStringLiteral("b.c"));
    EXPECT_EQ(GetFolderOfPath(QStringLiteral("/a/b.c"), false), QStringLiteral("/a"));
    EXPECT_EQ(GetFolderOfPath(QStringLiteral("/a/b.c"), true), QStringLiteral("/a/"));
    EXPECT_EQ(GetFolderOfPath(QStringLiteral("b.c"), false), QString());
    // Only a server with no share after it counts.
    EXPECT_TRUE(IsUNCServerPath(QStringLiteral("//server")));
    EXPECT_FALSE(IsUNCServerPath(QStringLiteral("//server/share")));
    EXPECT_FALSE(IsUNCServerPath(QStringLiteral("/a")));
}

TEST(PathHelpers, Extensions)
{
    struct Case {
        const char* name;
        const char* extension;
        bool removed;      // RemoveFileExtension's answer
        const char* left;  // the name afterwards
    };
    // Only a dot inside the last path part, and not at its start, begins an extension:
    // "/a.dir/README" and "/a/.gz" have none. An empty extension does not mean that removal fails,
    // since "/a/name." loses its dot and reports true, as does the empty name.
    const Case cases[] = {
        {"/a/report.pdf", "pdf", true, "/a/report"},
        {"/a/backup.tar.gz", "gz", true, "/a/backup.tar"},
        {"/a.dir/README", "", false, "/a.dir/README"},
        {"/a/.gz", "", false, "/a/.gz"},
        {".gz", "", false, ".gz"},
        {"/a/name.", "", true, "/a/name"},
        {"", "", true, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetFileExtension(QString::fromLatin1(c.name)), QString::fromLatin1(c.extension)) << c.name;
        QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(RemoveFileExtension(name), c.removed) << c.name;
        EXPECT_EQ(name, QString::fromLatin1(c.left)) << c.name;
    }
}

TEST(FolderHelpers, CreateCopyMoveAndDeleteTrees)
{
    vktest::TempHome home;
    const std::string b = home.Base();

    EXPECT_EQ(CreateFolderPath(Q(b + "/x/y/z")), 0);
    EXPECT_TRUE(fs::is_directory(b + "/x/y/z"));
    struct stat st {};
    ASSERT_EQ(::stat((b + "/x/y").c_str(), &st), 0);
    // The folder checked is an intermediate one, so parents made along the way are private to the
    // owner too. The mask drops the file type bits from the mode.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(CreateFolderPath(Q(b + "/x/y/z")), 0);  // all there: nothing to do
    EXPECT_FALSE(CreateSingleFolder(Q(b + "/x")));     // exists already
    // A plain file in the middle of the path cannot take a sub-folder, so the call must report an
    // error.
    vktest::WriteFile(b + "/file", "");
    EXPECT_NE(CreateFolderPath(Q(b + "/file/sub")), 0);

    vktest::WriteFile(b + "/src/top.txt", "top");
    vktest::WriteFile(b + "/src/sub/deep.txt", "deep");
    ::chmod((b + "/src/top.txt").c_str(), 0600);
    ASSERT_EQ(CopyFolderTree(Q(b + "/src"), Q(b + "/copy")), 0);
    EXPECT_EQ(vktest::ReadFile(b + "/copy/sub/deep.txt"), "deep");
    ASSERT_EQ(::stat((b + "/copy/top.txt").c_str(), &st), 0);
    // The copy carries the source's permission bits, set to 0600 before copying.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    vktest::WriteFile(b + "/src/top.txt", "new");
    ASSERT_EQ(CopyFolderTree(Q(b + "/src"), Q(b + "/copy")), 0);  // replaces
    EXPECT_EQ(vktest::ReadFile(b + "/copy/top.txt"), "new");
    EXPECT_EQ(CopyFolderTree(QString(), Q(b + "/copy")), -1);

    // Files of the folder itself move; sub-folders are copied and stay.
    ASSERT_EQ(MoveFolderTree(Q(b + "/src"), Q(b + "/moved")), 0);
    EXPECT_FALSE(fs::exists(b + "/src/top.txt"));
    EXPECT_TRUE(fs::exists(b + "/src/sub/deep.txt"));
    EXPECT_EQ(vktest::ReadFile(b + "/moved/sub/deep.txt"), "deep");
    vktest::WriteFile(b + "/src/top.txt", "again");
    // Unlike copying, moving does not replace an existing file. The target still holds "new" from
    // the first move, and the "again" written since then must not reach it.
    EXPECT_EQ(MoveFolderTree(Q(b + "/src"), Q(b + "/moved")), EEXIST);
    EXPECT_EQ(vktest::ReadFile(b + "/moved/top.txt"), "new");

    // Files go, folders stay, links are removed without being followed.
    vktest::WriteFile(b + "/outside/keep.txt", "keep");
    fs::create_directory_symlink(b + "/outside", b + "/copy/sub/link");
    ASSERT_EQ(DeleteFolderTree(Q(b + "/copy")), 0);
    EXPECT_TRUE(fs::is_directory(b + "/copy/sub"));
    // An empty folder shows that both deep.txt and the link are gone, while the file behind the
    // link survives.
    EXPECT_TRUE(fs::is_empty(b + "/copy/sub"));
    EXPECT_TRUE(fs::exists(b + "/outside/keep.txt"));
    EXPECT_EQ(DeleteFolderTree(QString()), -1);
}

TEST(FolderHelpers, ReadFileToStringStopsAtNulAndAcceptsQuotedPaths)
{
    vktest::TempHome home;
    const std::string p = home.Base() + "/in.txt";
    // The explicit length of 9 (4 + 1 + 4) keeps the zero byte and the tail; without it the string
    // would end at "head" and the test would prove nothing.
    vktest::WriteFile(p, std::string("head\0tail", 9));
    std::string out = "stale";
    ASSERT_EQ(ReadFileToString(Q("\"" + p + "\""), out), 0);
    EXPECT_EQ(out, "head");
    EXPECT_EQ(ReadFileToString(Q(home.Base() + "/missing"), out), -1);
}

TEST(FolderHelpers, KnownFoldersAreMadeWhenMissing)
{
    vktest::TempHome home;
    QString docs = QStringLiteral("stale");
    ASSERT_TRUE(GetDocumentsFolder(docs));
    EXPECT_EQ(docs, Q(home.Home() + "/Documents"));
    EXPECT_TRUE(fs::is_directory(home.Home() + "/Documents"));

    // A documents folder that cannot be made fails and leaves the path alone.
    vktest::WriteFile(home.Home() + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/blocked/Docs\"\n");
    // A regular file now stands where the configured path needs a folder, so Docs cannot be made
    // beneath it. The Documents folder from the first call still exists, but it is not used as a
    // fallback.
    vktest::WriteFile(home.Home() + "/blocked", "a file");
    QString kept = QStringLiteral("kept");
    EXPECT_FALSE(GetDocumentsFolder(kept));
    EXPECT_EQ(kept, QStringLiteral("kept"));

    QString program;
    GetProgramFolder(program);
    // The program folder is recognised by the test executable inside it, so this check depends on
    // the binary being named core_tests.
    EXPECT_TRUE(fs::exists((program + QStringLiteral("/core_tests")).toStdString()));
}

TEST(SystemHelpers, ContainsWord)
{
    struct Case {
        const char* text;
        const char* word;
        bool matchCase, wholeWord, expected;
    };
    // The first two rows differ only in case matching. With whole words, tabs, line ends and the
    // ends of the text all count as boundaries, while a letter on either side, as in "spin" or
    // "password", rules the match out.
    const Case cases[] = {
        {"password: secret", "PASS", false, false, true},
        {"password: secret", "PASS", true, false, false},
        {"passport pass", "pass", false, true, true},  // the later, standalone one counts
        {"passport password", "pass", false, true, false},
        {"x\tpin\r\n", "pin", true, true, true},
        {"pin", "pin", true, true, true},
        {"spin", "pin", true, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContainsWord(QString::fromLatin1(c.text), QString::fromLatin1(c.word), c.matchCase, c.wholeWord),
                  c.expected)
            << c.text << " / " << c.word;
    EXPECT_FALSE(IsWindowsXP());
}

// Zip archives: the backup archive's layout, rewriting one entry, and
// unpacking archives from outside without letting an entry land elsewhere.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "core/Utilities.h"
#include "exchange/ZipArchive.h"

namespace {

// Each test runs in its own temporary folder, which is removed with m_dir, so one test's archives
// and extraction targets never meet another's. The static helpers take full paths; Path() supplies
// them.
class ZipTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    // QFile does not create folders, so the parents are made first. ASSERT_TRUE leaves only this
    // helper: a file that cannot be opened marks the test as failed, but the calling test runs on.
    static void Write(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // The marker text keeps a missing file apart from an empty one when contents are compared.
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The names keep the order in which ListZip reports them, because the tests check entry order
    // as well as presence.
    static std::vector<std::string> Names(const QString& zip)
    {
        std::vector<vkzip::ZipEntryInfo> entries;
        EXPECT_TRUE(vkzip::ListZip(zip, entries));
        std::vector<std::string> names;
        for (const auto& e : entries)
            names.push_back(e.name);
        return names;
    }
    // An archive with exactly these raw entry names, as any other tool may write.
    static void MakeRawZip(const QString& path, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        // The zip library stores the name it is given without tidying it, so backslashes, drive
        // letters and ".." reach the archive exactly as the test wrote them.
        zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
        ASSERT_NE(zf, nullptr);
        for (const auto& [name, content] : entries) {
            zip_fileinfo zi{};
            ASSERT_EQ(zipOpenNewFileInZip64(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                            Z_DEFAULT_COMPRESSION, 0),
                      ZIP_OK);
            zipWriteInFileInZip(zf, content.data(), static_cast<unsigned>(content.size()));
            // Each entry must be closed before the next is opened. The zipClose after the loop
            // writes the central directory, without which readers would find no entries.
            zipCloseFileInZip(zf);
        }
        zipClose(zf, nullptr);
    }
    // Every path below the folder, relative.
    static QStringList Tree(const QString& folder)
    {
        QStringList all;
        // Hidden and system entries are included so that a stray dot file or broken link also
        // counts as something written.
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            all << QDir(folder).relativeFilePath(it.next());
        // The iterator promises no order; sorting lets the result be compared with a fixed list.
        all.sort();
        return all;
    }

    QTemporaryDir m_dir;
};

// An accepted name comes back with forward slashes and without empty or "." parts, so "a//b\.\c"
// gives "a/b/c". A ".." part is refused wherever it stands, even in "a/../b", which would end up
// inside the folder. "..." is an ordinary name and passes.
TEST(SafeEntryPath, RefusesEveryNameThatLeavesItsFolder)
{
    const struct
    {
        // A std::string rather than a C string, because one case holds a zero byte: built with
        // length 3, "a\0b" keeps all its bytes, while as a C string it would shrink to the
        // acceptable name "a".
        std::string name;
        const char* path;  // null: refused
    } cases[] = {
        {"Files\\1A2B.zfa", "Files/1A2B.zfa"},
        {"Files/1A2B.zfa", "Files/1A2B.zfa"},
        {"Files/", "Files"},
        {"a//b\\.\\c", "a/b/c"},
        {"Backup.vkx", "Backup.vkx"},
        {"..", nullptr},
        {"../evil", nullptr},
        {"Files\\..\\..\\evil", nullptr},
        {"a/../b", nullptr},
        {"/etc/passwd", nullptr},
        {"\\evil", nullptr},
        {"C:\\evil", nullptr},
        {"c:evil", nullptr},
        {"", nullptr},
        {"./", nullptr},
        {std::string("a\0b", 3), nullptr},
        {"...", "..."},
    };
    for (const auto& c : cases) {
        const auto path = vkzip::SafeEntryPath(c.name);
        // value_or turns an unexpected refusal into a readable mismatch instead of reading an
        // empty optional.
        if (c.path)
            EXPECT_EQ(path.value_or("<refused>"), c.path) << c.name;
        else
            EXPECT_FALSE(path) << c.name;
    }
}

TEST_F(ZipTest, BackupArchiveHoldsTheFolderEntryTheAttachmentsThenTheVkxFile)
{
    // The work folder carries the same name as the vKX file inside it. With an empty target the
    // archive goes beside the folder as "Backup.vkx.zip".
    const QString work = Path("stage/Backup.vkx");
    Write(work + "/Backup.vkx", "vkx text");
    // B2 is written before A1, so the expected order A1, B2 is not the order of creation.
    Write(work + "/Files/B2.zfa", "second");
    Write(work + "/Files/A1.zfa", "first");
    QDir().mkpath(work + "/Files/sub");  // folders inside Files are not packed

    ASSERT_TRUE(CUtilities::GetInstance()->CreateZipWithAttachments(work, QString()));
    const QString zip = work + ".zip";
    EXPECT_EQ(Names(zip), (std::vector<std::string>{"Files/", "Files\\A1.zfa", "Files\\B2.zfa", "Backup.vkx"}));
    std::string content;
    // The lookup ignores case: the entry was stored as "Files\A1.zfa".
    ASSERT_TRUE(vkzip::ReadZipEntry(zip, "files\\a1.ZFA", content));
    EXPECT_EQ(content, "first");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(zip).constData(), &st), 0);
    // The mask drops the file type bits; 0600 leaves reading and writing to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Without a Files folder: the folder entry and the vKX file.
    const QString bare = Path("bare/Only.vkx");
    Write(bare + "/Only.vkx", "x");
    ASSERT_TRUE(CUtilities::GetInstance()->CreateZipWithAttachments(bare, Path("only.zip")));
    EXPECT_EQ(Names(Path("only.zip")), (std::vector<std::string>{"Files/", "Only.vkx"}));

    // A missing vKX file fails, and an archive already at the target stays.
    Write(Path("keep.zip"), "old archive");
    EXPECT_FALSE(CUtilities::GetInstance()->CreateZipWithAttachments(Path("nothing/here"), Path("keep.zip")));
    EXPECT_EQ(Read(Path("keep.zip")), "old archive");
}

TEST_F(ZipTest, ReplaceZipEntryMovesTheEntryLastOrRemovesIt)
{
    const QString zip = Path("a.zip");
    // The entry to be replaced stands first, so its move to the end shows in the name list.
    MakeRawZip(zip, {{"X.vkx", "old"}, {"Files\\1.zfa", "one"}, {"Files\\2.zfa", "two"}});
    Write(Path("new.vkx"), "new");
    auto* util = CUtilities::GetInstance();

    // The old entry is found without regard to case, but the new one is stored under the name
    // passed in: "X.vkx" goes and "x.VKX" appears after the two attachments.
    EXPECT_EQ(util->ReplaceZipEntry(zip, "x.VKX", Path("new.vkx")), 0);
    EXPECT_EQ(Names(zip), (std::vector<std::string>{"Files\\1.zfa", "Files\\2.zfa", "x.VKX"}));
    std::string content;
    ASSERT_TRUE(vkzip::ReadZipEntry(zip, "x.vkx", content));
    EXPECT_EQ(content, "new");
    // An entry that was only carried over must still unpack to its old content.
    ASSERT_TRUE(vkzip::ReadZipEntry(zip, "Files\\2.zfa", content));
    EXPECT_EQ(content, "two");

    // An empty source path means removal; the remaining entries keep their order.
    EXPECT_EQ(util->ReplaceZipEntry(zip, "Files\\1.zfa", QString()), 0);
    EXPECT_EQ(Names(zip), (std::vector<std::string>{"Files\\2.zfa", "x.VKX"}));

    // A missing archive and a missing replacement file give the same code, while an existing file
    // that is no archive gives kRead and keeps its bytes.
    EXPECT_EQ(util->ReplaceZipEntry(Path("missing.zip"), "x", QString()), vkzip::kNoFile);
    EXPECT_EQ(util->ReplaceZipEntry(zip, "x", Path("missing.file")), vkzip::kNoFile);
    Write(Path("junk.zip"), "not an archive");
    EXPECT_EQ(util->ReplaceZipEntry(Path("junk.zip"), "x", QString()), vkzip::kRead);
    EXPECT_EQ(Read(Path("junk.zip")), "not an archive");
}

TEST_F(ZipTest, ExtractionTakesBothSeparators)
{
    const QString zip = Path("in.zip");
    // The folder entry, a backslash name and a slash name all have to meet in one "Files" folder.
    MakeRawZip(zip, {{"Files/", ""}, {"Files\\A.zfa", "a"}, {"Files/B.zfa", "b"}, {"X.vkx", "text"}});
    const QString out = Path("out/X.vkx");
    // The target is a folder although its name ends in ".vkx"; the file of that name lands inside
    // it.
    ASSERT_TRUE(vkzip::ExtractZipFile(zip, out));
    EXPECT_EQ(Tree(out), (QStringList{"Files", "Files/A.zfa", "Files/B.zfa", "X.vkx"}));
    EXPECT_EQ(Read(out + "/Files/A.zfa"), "a");
    EXPECT_EQ(Read(out + "/X.vkx"), "text");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(out + "/X.vkx").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The same archive from memory.
    const QString mem = Path("mem");
    ASSERT_TRUE(vkzip::ExtractZipBytes(Read(zip), mem));
    EXPECT_EQ(Tree(mem), Tree(out));
}

TEST_F(ZipTest, HostileArchivesAreRefusedBeforeAnythingIsWritten)
{
    // The first and last archives begin with a harmless entry. If names were checked one at a time
    // while unpacking, that entry would already be on disk when the bad one was met.
    const std::vector<std::vector<std::pair<std::string, std::string>>> archives = {
        {{"ok.txt", "fine"}, {"../evil.txt", "x"}},
        {{"/tmp/evil.txt", "x"}},
        {{"C:\\evil.txt", "x"}},
        {{"Files\\..\\..\\evil.txt", "x"}},
        {{"Files/ok", "fine"}, {"Files/../../../evil.txt", "x"}},
    };
    int n = 0;
    for (const auto& entries : archives) {
        SCOPED_TRACE(n);
        const QString zip = Path(QStringLiteral("hostile%1.zip").arg(n));
        // The increment comes last, so the trace, the archive and the sandbox of one round share
        // the same number.
        const QString sandbox = Path(QStringLiteral("sandbox%1").arg(n++));
        MakeRawZip(zip, entries);
        // The target lies two levels down so that an escape would still be seen: from sandbox/a/b,
        // "Files/../../../evil.txt" would land in the sandbox itself, where Tree() looks.
        const QString out = sandbox + "/a/b";
        EXPECT_FALSE(vkzip::ExtractZipFile(zip, out));
        EXPECT_FALSE(vkzip::ExtractZipBytes(Read(zip), out));
        // A sandbox that was never created also lists as empty, so not even the target folder may
        // be left behind.
        EXPECT_TRUE(Tree(sandbox).isEmpty()) << Tree(sandbox).join(u' ').toStdString();
    }
    EXPECT_FALSE(QFile::exists("/tmp/evil.txt"));

    // Not an archive at all, or a truncated one.
    const QByteArray good = [&] {
        MakeRawZip(Path("good.zip"), {{"a.txt", std::string(5000, 'a')}});
        return Read(Path("good.zip"));
    }();
    // The bytes begin with the signature of a zip entry, so a check of the first four bytes alone
    // would not be enough.
    EXPECT_FALSE(vkzip::ExtractZipBytes("PK\x03\x04 not really", Path("x1")));
    // A zip's directory stands at its end, so the first half has lost it.
    EXPECT_FALSE(vkzip::ExtractZipBytes(good.left(good.size() / 2), Path("x2")));
    QByteArray corrupt = good;
    // The exclusive-or flips four bits of one byte and leaves the length alone, so only the
    // content can give the damage away.
    corrupt[60] = static_cast<char>(corrupt[60] ^ 0x55);
    EXPECT_FALSE(vkzip::ExtractZipBytes(corrupt, Path("x3")));
}

}  // namespace

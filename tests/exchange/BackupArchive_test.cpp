// The backup archive's layout: the folder entry, the attachments in name
// order, then the vKX file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "core/Utilities.h"
#include "platform/zip/ZipReader.h"

namespace {

// Builds zip archives of small staged folders through CUtilities, edits one in place and compares
// the entry names in the order the archive lists them. Write lays out the input, Names lists an
// archive and Read fetches a plain file's bytes. The steps of the test share one temporary
// directory, and the replacing steps work on the archive made first, so their order matters. The
// directory goes with the fixture.
class BackupArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    static void Write(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        // The marker text keeps a file that cannot be opened apart from one that is empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static std::vector<std::string> Names(const QString& zip)
    {
        std::vector<vkzip::ZipEntryInfo> entries;
        EXPECT_TRUE(vkzip::ListZip(QFile::encodeName(zip).toStdString(), entries));
        std::vector<std::string> names;
        for (const auto& e : entries)
            names.push_back(e.name);
        return names;
    }
    QTemporaryDir m_dir;
};

TEST_F(BackupArchiveTest, HoldsTheFolderEntryTheAttachmentsThenTheVkxFile)
{
    const QString work = Path("stage/Backup.vkx");
    Write(work + "/Backup.vkx", "vkx text");
    Write(work + "/Files/B2.zfa", "second");
    Write(work + "/Files/A1.zfa", "first");
    QDir().mkpath(work + "/Files/sub");  // folders inside Files are not packed

    ASSERT_TRUE(CUtilities::GetInstance()->CreateZipWithAttachments(work, QString()));
    const QString zip = work + ".zip";
    // B2 was written before A1, so the name order must come from the packing. The sub folder
    // leaves no entry.
    EXPECT_EQ(Names(zip), (std::vector<std::string>{"Files/", "Files\\A1.zfa", "Files\\B2.zfa", "Backup.vkx"}));
    std::string content;
    // The entry is stored as Files\A1.zfa and asked for in other letter case, so the look-up must
    // ignore case.
    ASSERT_TRUE(vkzip::ReadZipEntry(QFile::encodeName(zip).toStdString(), "files\\a1.ZFA", content));
    EXPECT_EQ(content, "first");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(zip).constData(), &st), 0);
    // The mask keeps the permission bits: reading and writing for the owner, nothing for group or
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A rewritten vKX file goes last again; a removed attachment is gone.
    Write(Path("new.vkx"), "new text");
    auto* util = CUtilities::GetInstance();
    // The entry is matched without regard to case but takes the name passed here, so the list
    // below shows backup.VKX in place of Backup.vkx.
    EXPECT_EQ(util->ReplaceZipEntry(zip, QStringLiteral("backup.VKX"), Path("new.vkx")), 0);
    // An empty source path removes the entry instead of replacing it.
    EXPECT_EQ(util->ReplaceZipEntry(zip, QStringLiteral("Files\\B2.zfa"), QString()), 0);
    EXPECT_EQ(Names(zip), (std::vector<std::string>{"Files/", "Files\\A1.zfa", "backup.VKX"}));
    ASSERT_TRUE(vkzip::ReadZipEntry(QFile::encodeName(zip).toStdString(), "Backup.vkx", content));
    EXPECT_EQ(content, "new text");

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

}  // namespace

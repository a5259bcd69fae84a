#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>

#include "core/AttachmentCipher.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "support/WalletFixture.h"

namespace {

using Attachments = vktest::WalletTest;

QByteArray Pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return data;
}

}  // namespace

TEST_F(Attachments, StoredSizeIsRaisedToWholeBlocksAndDecryptsBack)
{
    struct Case {
        int size, stored;
    };
    for (const Case& c : {Case{0, 0}, Case{10, 16}, Case{4096, 4096}, Case{4097, 4104}, Case{10000, 10000}}) {
        const QByteArray plain = Pattern(c.size);
        ASSERT_TRUE(WriteFile(Path("source.bin"), plain));
        CAttachmentCipher cipher("k3y-Of-19-chars-!x", "1A2B.zfa");
        ASSERT_TRUE(cipher.EncryptFile(Path("source.bin"))) << c.size;
        const QByteArray stored = ReadFile(FilesPath("1A2B.zfa"));
        EXPECT_EQ(stored.size(), c.stored) << c.size;
        if (c.size >= 8) {
            EXPECT_NE(stored.left(8), plain.left(8)) << "stored encrypted";
        }

        ASSERT_TRUE(cipher.DecryptFile(Path("out.bin")));
        QByteArray expected = plain;
        expected.append(QByteArray(c.stored - c.size, '\0'));  // the zero fill stays
        EXPECT_EQ(ReadFile(Path("out.bin")), expected) << c.size;
        EXPECT_EQ(QFileInfo(Path("out.bin")).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    }
}

TEST_F(Attachments, FailuresAreReported)
{
    CAttachmentCipher none("", "A.zfa");
    EXPECT_FALSE(none.IsReady());
    EXPECT_FALSE(none.EncryptFile(Path("whatever")));

    CAttachmentCipher cipher("key", "B.zfa");
    EXPECT_FALSE(cipher.EncryptFile(Path("missing.bin")));
    EXPECT_FALSE(cipher.EncryptFile(m_dir.path())) << "a folder is not a file";
    EXPECT_FALSE(QFile::exists(FilesPath("B.zfa"))) << "nothing is left behind";

    ASSERT_TRUE(WriteFile(Path("out.bin"), "old content"));
    EXPECT_FALSE(cipher.DecryptFile(Path("out.bin")));
    EXPECT_EQ(ReadFile(Path("out.bin")), QByteArray()) << "a missing stored file leaves an empty output";
}

TEST_F(Attachments, WriteErrorInTheMiddleKeepsTheOldStoredFile)
{
    ASSERT_TRUE(WriteFile(Path("small.bin"), "old attachment"));
    ASSERT_TRUE(WriteFile(Path("big.bin"), Pattern(200000)));
    CAttachmentCipher first("key", "C.zfa");
    ASSERT_TRUE(first.EncryptFile(Path("small.bin")));
    const QByteArray before = ReadFile(FilesPath("C.zfa"));

    // A child limited to small files meets a write error half-way through.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
        CAttachmentCipher cipher("key", "C.zfa");
        _exit(cipher.EncryptFile(Path("big.bin")) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write must be reported";
    EXPECT_EQ(ReadFile(FilesPath("C.zfa")), before);
    EXPECT_EQ(QDir(Path("Files")).entryList(QDir::Files), QStringList({"C.zfa"})) << "no temporary file stays";
}

TEST_F(Attachments, RecordAttachReplaceAndDelete)
{
    CRecord record;
    EXPECT_FALSE(record.AttachFile(Path("x"))) << "a record without record id cannot attach";

    record.SetDUID(0xBEEF);
    ASSERT_TRUE(WriteFile(Path("first.txt"), "first"));
    ASSERT_TRUE(record.AttachFile(Path("first.txt")));
    EXPECT_TRUE(record.HasAttachment());
    EXPECT_EQ(record.GetAttachmentName().GetWideText(), "first.txt");
    const std::string key = record.GetAttachmentKey().GetText();
    EXPECT_EQ(key.size(), 19u);

    CAttachmentCipher reader(key, "BEEF.zfa");
    ASSERT_TRUE(reader.DecryptFile(Path("check.txt")));
    EXPECT_TRUE(ReadFile(Path("check.txt")).startsWith("first"));

    // A new file that cannot be read leaves the old attachment in place.
    const QByteArray stored = ReadFile(FilesPath("BEEF.zfa"));
    EXPECT_FALSE(record.AttachFile(Path("no-such-file.txt")));
    EXPECT_EQ(record.GetAttachmentName().GetWideText(), "first.txt");
    EXPECT_EQ(record.GetAttachmentKey().GetText(), key);
    EXPECT_EQ(ReadFile(FilesPath("BEEF.zfa")), stored);

    ASSERT_TRUE(WriteFile(Path("second.pdf"), "second"));
    ASSERT_TRUE(record.AttachFile(Path("second.pdf")));
    EXPECT_EQ(record.GetAttachmentName().GetWideText(), "second.pdf");
    EXPECT_NE(record.GetAttachmentKey().GetText(), key);

    EXPECT_TRUE(record.DeleteAttachment());
    EXPECT_FALSE(QFile::exists(FilesPath("BEEF.zfa")));
    EXPECT_FALSE(record.HasAttachment());
    EXPECT_EQ(record.GetAttachmentKey().GetText(), "");

    record.SetAttachmentName(UserBytes(QStringLiteral("gone.txt")));
    EXPECT_FALSE(record.DeleteAttachment()) << "the file is missing";
    EXPECT_FALSE(record.HasAttachment()) << "name and key are cleared all the same";
}

TEST_F(Attachments, RemovingRecordsRemovesTheirFiles)
{
    CRecordList records;
    for (std::int32_t id : {0x10, 0x11}) {
        auto* record = new CRecord;
        record->SetDUID(id);
        ASSERT_TRUE(WriteFile(Path("a.txt"), "data"));
        ASSERT_TRUE(record->AttachFile(Path("a.txt")));
        records.AddItem(record);
    }
    CRecord* marked = records.FindByRecordID(0x10);
    records.MarkRecordDeleted(marked);
    EXPECT_TRUE(marked->IsDeleted());
    EXPECT_EQ(records.GetCount(), 2);
    EXPECT_FALSE(QFile::exists(FilesPath("10.zfa")));

    records.DeleteRecord(records.FindByRecordID(0x11));
    EXPECT_EQ(records.GetCount(), 1);
    EXPECT_FALSE(QFile::exists(FilesPath("11.zfa")));
}

/*
 * Exercises the encrypted attachment files from the cipher up to the records that own them.
 * CAttachmentCipher turns a source file into a stored file in the Files folder, zero-filled to a
 * multiple of 8 bytes, and decrypts it back with or without that fill. The helpers build contents
 * whose end can or cannot be recognized, so that the tests can tell a file's own zeros from the
 * fill. The later tests cover failures, which must leave an earlier stored file as it was, and the
 * way CRecord and CRecordList create, replace and remove these files.
 */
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

// Since 131 is odd, each run of 256 bytes holds every byte value once, zeros included: the data
// starts 7, 138, 13. A lost or shifted block therefore shows up in a comparison.
QByteArray Pattern(int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 131 + 7) & 0xFF);
    return data;
}

// Takes ints so that zeros and values above 0x7F can be listed without casts; a plain string
// literal would end at its first zero.
QByteArray ByteList(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

QByteArray Le16(int v)
{
    return ByteList({v & 0xFF, (v >> 8) & 0xFF});
}

// Low half first, then each half low byte first: 0x12345678 becomes 78 56 34 12.
QByteArray Le32(std::uint32_t v)
{
    return Le16(static_cast<int>(v & 0xFFFF)) + Le16(static_cast<int>(v >> 16));
}

std::uint32_t Crc32(const QByteArray& data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : data) {
        // Without the cast a char above 0x7F could be sign-extended, and 0xE9 would flip the upper
        // 24 bits of the checksum as well.
        crc ^= static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// A zip archive with one stored entry, as office documents are made of.
QByteArray Zip(const QByteArray& name, const QByteArray& data, const QByteArray& comment)
{
    const auto size = static_cast<std::uint32_t>(data.size());
    const auto nameSize = static_cast<int>(name.size());
    // The checksum and both sizes stand in the same order in the local and the central header. A
    // stored entry is not compressed, so its packed and unpacked sizes are equal.
    const QByteArray sizes = Le32(Crc32(data)) + Le32(size) + Le32(size);
    const QByteArray local = "PK\x03\x04" + Le16(20) + Le16(0) + Le16(0) + Le16(0) + Le16(0x21) + sizes +
                             Le16(nameSize) + Le16(0) + name + data;
    const QByteArray central = "PK\x01\x02" + Le16(20) + Le16(20) + Le16(0) + Le16(0) + Le16(0) + Le16(0x21) +
                               sizes + Le16(nameSize) + Le16(0) + Le16(0) + Le16(0) + Le16(0) + Le32(0) +
                               Le32(0) + name;
    // The local part starts at offset 0, so its size is also the offset of the central directory.
    // The comment length is the last field before the comment; with no comment the archive ends in
    // two zero bytes.
    const QByteArray end = "PK\x05\x06" + Le16(0) + Le16(0) + Le16(1) + Le16(1) +
                           Le32(static_cast<std::uint32_t>(central.size())) +
                           Le32(static_cast<std::uint32_t>(local.size())) + Le16(static_cast<int>(comment.size())) +
                           comment;
    return local + central + end;
}

}  // namespace

// Opening or saving an attachment gives back the file's own bytes wherever
// its content shows where it ends; the stored file keeps its zero fill.
TEST_F(Attachments, DecryptedCopiesDropTheFillWhereTheContentShowsItsEnd)
{
    const QByteArray png = QByteArray("\x89PNG\r\n\x1A\n", 8) + ByteList({0, 0, 0, 13}) + "IHDR" +
                           ByteList({0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0, 0x90, 0x77, 0x53, 0xDE}) +
                           ByteList({0, 0, 0, 0}) + "IEND" + ByteList({0xAE, 0x42, 0x60, 0x82});
    const QByteArray jpeg = ByteList({0xFF, 0xD8, 0xFF, 0xE0, 0, 16}) + QByteArray("JFIF\0", 5) +
                            ByteList({1, 1, 0, 0, 1, 0, 1, 0, 0, 0xFF, 0xDA, 0, 2, 0x12, 0x34, 0xFF, 0xD9});
    const QByteArray gif = QByteArray("GIF89a") + ByteList({1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}) +
                           ByteList({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3B});
    // The stream holds zero bytes, so a search for the first zero would cut the document short;
    // its end has to be taken from the closing %%EOF.
    const QByteArray pdf = QByteArray("%PDF-1.4\n1 0 obj\n<< /Length 4 >>\nstream\n") + ByteList({0, 1, 2, 0}) +
                           "\nendstream\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF";
    // This archive is 147 bytes long and is stored as 152. It ends in five zeros of its own, three
    // from the directory offset 62 and two from the comment length, followed by five of fill.
    // Stripping all trailing zeros would damage it.
    const QByteArray document = Zip("word/document.xml", QByteArray("<w:document/>\0\0", 15), "");

    struct Case {
        const char* kind;
        QByteArray content;
        bool endKnown;
    };
    // Where endKnown is false the whole fill must stay, because nothing tells it from content. The
    // cut JPEG, for example, stops after 21 bytes in the middle of a marker and keeps its 3 zeros;
    // the cut zip keeps 4. For the empty file nothing is stored, so there is no fill either way.
    const Case cases[] = {
        {"text", "hello, world\n", true},
        {"text in UTF-8", "Z\xC3\xBCrich", true},
        {"text of whole blocks", "sixteen bytes!!\n", true},
        {"text with a NUL inside", QByteArray("ab\0cdefghij", 11), false},
        {"PDF", pdf, true},
        {"PDF ending in CR LF", pdf + "\r\n", true},
        {"PNG", png, true},
        {"JPEG", jpeg, true},
        {"GIF", gif, true},
        {"zip whose comment length is 0", document, true},
        {"zip with a comment", Zip("a.txt", "abc", "made by hand"), true},
        {"empty zip", QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'), true},
        {"zip without its end record", document.left(60), false},
        {"JPEG cut short", jpeg.left(21), false},
        {"other binary", ByteList({1, 0, 2, 0, 3, 4, 5, 6, 7, 8, 9}), false},
        {"only zeros", QByteArray(5, '\0'), false},
        {"empty", QByteArray(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Rounds up to whole 8-byte blocks: 21 becomes 24, while 16 stays 16 and gets no extra
        // block.
        const qsizetype stored = (c.content.size() + 7) / 8 * 8;
        ASSERT_TRUE(WriteFile(Path("source.bin"), c.content));
        CAttachmentCipher cipher("k3y-Of-19-chars-!x", "5EED.zfa");
        ASSERT_TRUE(cipher.EncryptFile(Path("source.bin")));
        EXPECT_EQ(ReadFile(FilesPath("5EED.zfa")).size(), stored);

        const QByteArray filled = c.content + QByteArray(stored - c.content.size(), '\0');
        // Without the second argument the fill is kept, so callers that want the file's own bytes
        // have to ask for them.
        ASSERT_TRUE(cipher.DecryptFile(Path("kept.bin")));
        EXPECT_EQ(ReadFile(Path("kept.bin")), filled);
        ASSERT_TRUE(cipher.DecryptFile(Path("own.bin"), CAttachmentCipher::EFill::DropWhereKnown));
        EXPECT_EQ(ReadFile(Path("own.bin")), c.endKnown ? c.content : filled);
        EXPECT_EQ(QFileInfo(Path("own.bin")).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    }
}

// A large file passes through in chunks; its end is still found.
TEST_F(Attachments, DecryptedCopyOfALargeFileDropsTheFill)
{
    // One byte more than a multiple of 8, so 300008 bytes are stored and 7 zeros have to go. The
    // line breaks make lines of 80 characters.
    QByteArray text(300001, 'x');
    for (qsizetype i = 80; i < text.size(); i += 81)
        text[i] = '\n';
    ASSERT_TRUE(WriteFile(Path("big.txt"), text));
    CAttachmentCipher cipher("key", "BIG.zfa");
    ASSERT_TRUE(cipher.EncryptFile(Path("big.txt")));
    ASSERT_TRUE(cipher.DecryptFile(Path("big.out"), CAttachmentCipher::EFill::DropWhereKnown));
    EXPECT_EQ(ReadFile(Path("big.out")), text);

    // The end record sits a long comment away from the end.
    const QByteArray archive = Zip("data.bin", Pattern(100000), QByteArray(65000, 'c'));
    // A zip comment can have at most 65535 bytes, as its length field has 16 bits. With 65000 of
    // them, a search that looks only at the last few kilobytes would miss the end record.
    ASSERT_TRUE(WriteFile(Path("big.zip"), archive));
    ASSERT_TRUE(cipher.EncryptFile(Path("big.zip")));
    ASSERT_TRUE(cipher.DecryptFile(Path("zip.out"), CAttachmentCipher::EFill::DropWhereKnown));
    EXPECT_EQ(ReadFile(Path("zip.out")), archive);
}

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
        // The empty file has no first block; both sides would be empty and equal, and the check
        // would fail.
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

    // The output is emptied even though decryption fails, so a caller must not point it at a file
    // whose old content still matters.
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
        // Exceeding the file size limit raises SIGXFSZ, which by default ends the process.
        // Ignored, it lets the write fail with an error that EncryptFile can report.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
        CAttachmentCipher cipher("key", "C.zfa");
        // Leaves without running destructors, so the child does not clean up the fixture's folder,
        // which the parent still uses. The code is turned round: 0 means that EncryptFile returned
        // false, as it should here.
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

    // The record id in upper-case hex names the stored file: 0xBEEF gives BEEF.zfa. A replacement
    // goes to the same name, but under a new key.
    record.SetDUID(0xBEEF);
    ASSERT_TRUE(WriteFile(Path("first.txt"), "first"));
    ASSERT_TRUE(record.AttachFile(Path("first.txt")));
    EXPECT_TRUE(record.HasAttachment());
    EXPECT_EQ(record.GetAttachmentName().GetWideText(), "first.txt");
    const std::string key = record.GetAttachmentKey().GetText();
    EXPECT_EQ(key.size(), 19u);

    CAttachmentCipher reader(key, "BEEF.zfa");
    ASSERT_TRUE(reader.DecryptFile(Path("check.txt")));
    // Only the start is compared, because "first" has 5 bytes and comes back with 3 zeros of fill.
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

    // Sets a name with no stored file behind it. The return value tells whether the file could be
    // deleted, not whether the record was cleared.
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
    // Marking removes the stored file at once, though the record itself stays in the list and
    // still counts. DeleteRecord below takes the other record out as well, which leaves only the
    // marked one.
    records.MarkRecordDeleted(marked);
    EXPECT_TRUE(marked->IsDeleted());
    EXPECT_EQ(records.GetCount(), 2);
    EXPECT_FALSE(QFile::exists(FilesPath("10.zfa")));

    records.DeleteRecord(records.FindByRecordID(0x11));
    EXPECT_EQ(records.GetCount(), 1);
    EXPECT_FALSE(QFile::exists(FilesPath("11.zfa")));
}

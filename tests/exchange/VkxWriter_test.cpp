// The writer over a small wallet: type lines, the CSV export, the archive of
// a vKX export with its attachments, and failures that must keep old files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <memory>
#include <string>
#include <vector>

#include "core/Blowfish.h"
#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/Record.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "exchange/ImportUi.h"
#include "exchange/ImportFormat.h"
#include "exchange/VkxFormat.h"
#include "exchange/VkxReader.h"
#include "exchange/VkxWriter.h"
#include "platform/zip/ZipReader.h"
#include "res/Prompts.h"
#include "support/WalletFixture.h"

namespace {

// Fills a small wallet in memory, has CVkxWriter export its records, and checks the result by
// parsing it back with ParseImportFile or comparing its bytes. SetUp must run first, since
// AddRecord files each new record under the Home category made there. The fixture owns the records
// in m_records, and All() lends them to the writer in the order they were added, which is also the
// order expected in the output. Tests change a record or type through the pointer its Add method
// returned, then write and read back.
class VkxWriterTest : public vktest::WalletTest
{
protected:
    void SetUp() override
    {
        WalletTest::SetUp();
        m_a = AddType("Alpha", 5, 0x3);
        m_b = AddType("Beta", 6, 0);
        auto* home = new CCategoryItem();
        home->SetNameText("Home");
        m_categories.AddItem(home);
        m_home = home;
    }
    // The pointer returned is the object given to the list, so a test can still change the type
    // afterwards, as the label test does with SetFieldLabelText, and the writer sees the change.
    CTypeItem* AddType(const QString& name, int icon, int mask)
    {
        auto* type = new CTypeItem();
        type->SetNameText(name);
        type->SetDefaultLabels();
        type->SetIconID(icon);
        type->SetMask(mask);
        m_types.AddItem(type);
        return type;
    }
    // With duid 0 the record takes the next number, the first being 0x101 because the counter is
    // raised before use. The numbers tests pass themselves lie below 0x100, so the two cannot
    // collide. The returned pointer survives later additions, as the vector moves only the
    // unique_ptr and not the record.
    CRecord* AddRecord(const QString& title, const CTypeItem* type, int duid = 0)
    {
        auto record = std::make_unique<CRecord>();
        record->SetUID(CUID::New());
        record->SetDUID(duid ? duid : ++m_nextDuid);
        record->SetValueText(0, title);
        if (type)
            record->SetTypeUID(type->GetUID());
        else
            record->SetTypeUID(CUID::New());  // a type the wallet does not have
        record->SetCategoryUID(m_home->GetUID());
        m_records.push_back(std::move(record));
        return m_records.back().get();
    }
    // The pointers are borrowed and go stale once a record is erased from m_records, so tests ask
    // for a new list for each write.
    std::vector<const CRecord*> All() const
    {
        std::vector<const CRecord*> all;
        for (const auto& r : m_records)
            all.push_back(r.get());
        return all;
    }
    // The text must begin with the header of its kind. A null position ends the loop for a normal
    // end and for a refused file alike, so the status check is what tells a complete read from one
    // that stopped early.
    std::vector<ImportLine> ReadBack(const std::string& text, EImportFormat kind, const CBlowfish* key = nullptr)
    {
        std::vector<ImportLine> lines;
        const char* pos = text.c_str();
        EParseStatus status;
        for (;;) {
            ImportLine line;
            pos = ParseImportFile(kind, pos, key, line, status);
            if (!pos)
                break;
            lines.push_back(line);
        }
        EXPECT_EQ(status, EParseStatus::End);
        return lines;
    }
    // The mask drops the file type bits and leaves the permissions. The struct starts zeroed, so a
    // path that cannot be examined gives 0 and fails a comparison with 0600.
    static mode_t Mode(const QString& path)
    {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 0777;
    }

    CScriptedPrompts m_prompts;
    CTypesList m_types;
    CCategoryList m_categories;
    CTypeItem* m_a = nullptr;
    CTypeItem* m_b = nullptr;
    CCategoryItem* m_home = nullptr;
    std::vector<std::unique_ptr<CRecord>> m_records;
    // Last number handed out, raised before each use.
    int m_nextDuid = 0x100;
};

// A type line depends on the record written just before, not on whether the type has appeared
// already: Alpha gets a second line when a3 follows b1. The deleted record leaves no line, and a
// record whose type is unknown goes under Unfiled.
TEST_F(VkxWriterTest, ATypeLineIsWrittenWhenTheTypeChanges)
{
    AddRecord("a1", m_a);
    AddRecord("a2", m_a);
    AddRecord("b1", m_b);
    AddRecord("gone", m_b)->SetDeleted(true);
    AddRecord("a3", m_a);
    AddRecord("lost", nullptr);

    CVkxWriter writer(m_types, m_categories);
    std::string out;
    std::vector<QString> names;
    writer.WriteRecords(out, All(), names, nullptr, true);
    // WriteRecords adds no header, so one is put in front for the reader.
    const auto lines = ReadBack("Vellkeep vKX File -v4.0\r\nF\r\n" + out, fmtVkx4);

    std::vector<std::string> seen;
    for (const ImportLine& line : lines)
        seen.push_back((line.isTypeLine ? "T:" : "F:") + line.values.at(0));
    EXPECT_EQ(seen, (std::vector<std::string>{"T:Alpha", "F:a1", "F:a2", "T:Beta", "F:b1", "T:Alpha", "F:a3",
                                              "T:Unfiled", "F:lost"}));
    EXPECT_EQ(lines[0].icon, 5);
    EXPECT_EQ(lines[0].mask, 3);
    EXPECT_EQ(lines[0].values.size(), 11u);
    EXPECT_EQ(lines[1].icon, 5);
    EXPECT_EQ(lines[1].mask, 3);
    EXPECT_EQ(lines[1].labels.at(0), "Field 1");
    EXPECT_EQ(lines[1].category, "Home");
    EXPECT_EQ(lines[7].icon, 24);
    // The Unfiled type line has too few fields for its mask to be found by place, so the mask's 0
    // comes back as a second text.
    EXPECT_EQ(lines[7].values, (std::vector<std::string>{"Unfiled", "0"}));
    EXPECT_TRUE(names.empty());
}

TEST_F(VkxWriterTest, TheCsvExportIsOnePlainLinePerRecord)
{
    CRecord* r = AddRecord("Ferry, north", m_a);
    r->SetNotesText("first\r\nsecond");
    // An empty category UID leaves the last field blank here, because the row still holds other
    // texts.
    AddRecord("lost", nullptr)->SetCategoryUID(CUID());
    // No texts, a type without a name, no category: a row of empty fields
    // would read as a spreadsheet's empty row, so its category says "Unfiled".
    AddRecord("", AddType("", 9, 0))->SetCategoryUID(CUID());

    QString path = Path("export.csv");
    CVkxWriter writer(m_types, m_categories);
    const CBlowfish key(std::string_view("ignored"));
    // A key is passed on purpose: the CSV must come out readable all the same, as the byte
    // comparison below shows.
    ASSERT_TRUE(writer.WriteFile(All(), false, path, &key));
    EXPECT_EQ(path, Path("export.csv"));
    EXPECT_EQ(ReadFile(path), "Vellkeep Export File\r\n"
                              "Alpha,\"Ferry, north\",,,,,,,,,,first\x0Bsecond,Home\r\n"
                              "Unfiled,lost,,,,,,,,,,,\r\n"
                              ",,,,,,,,,,,,Unfiled\r\n");
    EXPECT_EQ(Mode(path), 0600u);

    QString empty = Path("empty.csv");
    // No records is not a failure; the file then holds the header line alone.
    ASSERT_TRUE(writer.WriteFile({}, false, empty, nullptr));
    EXPECT_EQ(ReadFile(empty), "Vellkeep Export File\r\n");
}

// Attachment entries are named by the record's DUID in upper-case hexadecimal without leading
// zeros, so 0x1C gives 1C.zfa and 0x0B gives B.zfa.
TEST_F(VkxWriterTest, AVkxExportIsOnePrivateArchiveWithItsAttachments)
{
    WriteFile(Path("scan.pdf"), "pdf bytes");
    WriteFile(Path("photo.png"), "png bytes");
    CRecord* first = AddRecord("with scan", m_a, 0x1C);
    ASSERT_TRUE(first->AttachFile(Path("scan.pdf")));
    AddRecord("plain", m_b);
    CRecord* second = AddRecord("with photo", m_b, 0x0B);
    ASSERT_TRUE(second->AttachFile(Path("photo.png")));
    CRecord* orphan = AddRecord("stored file missing", m_b, 0x7);
    ASSERT_TRUE(orphan->AttachFile(Path("photo.png")));
    // The record still claims its attachment although the stored file is gone. The export must
    // succeed without that archive entry, while the record line keeps its attachment texts.
    ASSERT_TRUE(QFile::remove(FilesPath("7.zfa")));

    // Something already at the target path is left alone.
    const QString out = Path("out");
    QDir().mkpath(out + "/Backup.vkx");
    WriteFile(out + "/Backup.vkx/keep.txt", "mine");

    QString path = out + "/Backup.vkx";
    const CBlowfish key(std::string_view("tide"));
    CVkxWriter writer(m_types, m_categories);
    ASSERT_TRUE(writer.WriteFile(All(), true, path, &key));
    // WriteFile changes the caller's path to the archive it really made, so code that opens the
    // file afterwards must use the updated value.
    EXPECT_EQ(path, out + "/Backup.vkx.zip");
    EXPECT_EQ(Mode(path), 0600u);
    // Hidden entries are listed too, so a leftover working folder with a leading dot would show up
    // here.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              (QStringList{"Backup.vkx", "Backup.vkx.zip"}));
    EXPECT_EQ(ReadFile(out + "/Backup.vkx/keep.txt"), "mine");

    std::vector<vkzip::ZipEntryInfo> entries;
    ASSERT_TRUE(vkzip::ListZip(QFile::encodeName(path).toStdString(), entries));
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    // The order is part of the check: the folder entry, the attachments in record order, then the
    // text file. The backslash belongs to the entry's name and is not a folder separator.
    EXPECT_EQ(names, (std::vector<std::string>{"Files/", "Files\\1C.zfa", "Files\\B.zfa", "Backup.vkx"}));
    std::string stored;
    ASSERT_TRUE(vkzip::ReadZipEntry(QFile::encodeName(path).toStdString(), "Files\\1C.zfa", stored));
    // The attachment goes into the archive byte for byte as the wallet stores it.
    EXPECT_EQ(QByteArray::fromStdString(stored), ReadFile(FilesPath("1C.zfa")));

    std::string text;
    ASSERT_TRUE(vkzip::ReadZipEntry(QFile::encodeName(path).toStdString(), "Backup.vkx", text));
    EXPECT_EQ(CheckVkxPassword(text.c_str(), &key), 0);
    const auto lines = ReadBack(text, fmtVkx4, &key);
    // Four records and two type lines: Alpha, its record, Beta, then its three records. That puts
    // the scan at 1, the plain record at 3 and the one without its stored file at 5.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1].custom, (std::vector<std::string>{"scan.pdf", first->GetAttachmentKey().GetText(), "1C"}));
    EXPECT_EQ(lines[3].custom, std::vector<std::string>(3, ""));
    EXPECT_EQ(lines[5].custom.at(2), "7");
}

TEST_F(VkxWriterTest, AFailedWriteAnswersFalseAndKeepsWhatWasThere)
{
    AddRecord("a", m_a);
    CVkxWriter writer(m_types, m_categories);

    // The archive's name is taken by a folder: the archive cannot replace it.
    const QString blocked = Path("blocked.vkx");
    QDir().mkpath(blocked + ".zip");
    WriteFile(blocked + ".zip/keep.txt", "mine");
    QString path = blocked;
    EXPECT_FALSE(writer.WriteFile(All(), true, path, nullptr));
    // On failure the path keeps the caller's value, without the .zip ending.
    EXPECT_EQ(path, blocked);
    EXPECT_EQ(ReadFile(blocked + ".zip/keep.txt"), "mine");
    // The working folder's name starts with a dot, so the Hidden filter is needed to prove it was
    // removed.
    EXPECT_EQ(QDir(Path("")).entryList(QStringList{".vkx-export-*"}, QDir::AllEntries | QDir::Hidden),
              QStringList());

    // A folder that does not exist: nothing can be created.
    QString nowhere = Path("no/such/folder/x.csv");
    EXPECT_FALSE(writer.WriteFile(All(), false, nowhere, nullptr));
    nowhere = Path("no/such/folder/x.vkx");
    EXPECT_FALSE(writer.WriteFile(All(), true, nowhere, nullptr));
    const QString failed = QStringLiteral("Failed to create vKX.");
    // Three writes fail but only two warnings appear, and their text speaks of vKX, which two of
    // the three writes were.
    EXPECT_EQ(m_prompts.ShownTexts(), (QStringList{failed, failed}));
    EXPECT_EQ(m_prompts.Shown().at(0).icon, EPromptIcon::Warning);
}

TEST_F(VkxWriterTest, ATextTheImportWouldRefuseIsWrittenCutAndNamed)
{
    constexpr int max = int(vkx::kMaxFieldBytes);
    // Exactly at the limit, so it must come through whole and must not be named among the cut
    // texts.
    AddRecord("fits", m_a)->SetNotesText(QString(max, u'n'));
    // One line break more: it reads back as CR LF, one byte over the limit
    // of a plain file; a two-byte character at the limit is not split.
    CRecord* over = AddRecord("Over", m_b);
    over->SetValueText(3, QString(max - 1, u'v') + u'\n');
    over->SetNotesText(QString(max - 1, u'x') + QStringLiteral("\u00E9 tail"));
    // Follows the cut record to show that cutting leaves the next line's fields in their places.
    AddRecord("after", m_a)->SetValueText(1, QStringLiteral("whole"));
    auto* big = new CCategoryItem();
    big->SetNameText(QString(max + 5, u'c'));
    m_categories.AddItem(big);
    AddRecord("filed", m_b)->SetCategoryUID(big->GetUID());

    CVkxWriter writer(m_types, m_categories);
    const CBlowfish key(std::string_view("tide"));
    const struct
    {
        const char* name;
        bool vkx;
        const CBlowfish* key;
        QStringList cut;
    } cases[] = {
        {"CSV", false, nullptr,
         {"\"Over\" (Beta): Field 4", "\"Over\" (Beta): Notes", "\"filed\" (Beta): category"}},
        {"plain vKX", true, nullptr,
         {"\"Over\" (Beta): Field 4", "\"Over\" (Beta): Notes", "\"filed\" (Beta): category"}},
        // Protected, line breaks take no more room than their bytes.
        {"protected vKX", true, &key, {"\"Over\" (Beta): Notes", "\"filed\" (Beta): category"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString path = Path(QStringLiteral("out-%1").arg(c.name));
        ASSERT_TRUE(writer.WriteFile(All(), c.vkx, path, c.key));
        EXPECT_EQ(writer.CutTexts(), c.cut);
        std::string text;
        if (c.vkx) {
            // The entry is named like the archive without its last ending: "out-plain vKX.zip"
            // holds "out-plain vKX".
            ASSERT_TRUE(vkzip::ReadZipEntry(QFile::encodeName(path).toStdString(),
                                            QFileInfo(path).completeBaseName().toStdString(), text));
        } else {
            text = ReadFile(path).toStdString();
        }
        std::vector<std::string> titles;
        std::vector<std::size_t> notes;
        for (const ImportLine& line : ReadBack(text, c.vkx ? fmtVkx4 : fmtExportFile, c.key)) {
            if (line.isTypeLine)
                continue;
            // A CSV row starts with the type's name, which moves the title and the values after it
            // one place along.
            const std::size_t first = c.vkx ? 0 : 1;
            titles.push_back(line.values.at(first));
            notes.push_back(line.values.back().size());
            if (line.values.at(first) == "after") {
                EXPECT_EQ(line.values.at(first + 1), "whole");
            }
            if (line.values.at(first) == "Over") {
                EXPECT_EQ(line.values.back(), std::string(max - 1, 'x')) << "cut before the character it would split";
                // Field 4 is max - 1 letters and a line feed. Protected, it counts as max bytes
                // and stays whole. Plain, the break would read back as two bytes, making max + 1,
                // so it is dropped and max - 1 letters remain.
                EXPECT_EQ(line.values.at(first + 3).size(), c.key ? std::size_t(max) : std::size_t(max - 1));
            }
            EXPECT_LE(line.category.size(), std::size_t(max));
        }
        // All four titles coming back shows that no field was long enough to make the reader stop.
        EXPECT_EQ(titles, (std::vector<std::string>{"fits", "Over", "after", "filed"}));
        EXPECT_EQ(notes.at(0), std::size_t(max));
    }
    EXPECT_TRUE(CVkxWriter::CutTextsMessage(writer.CutTexts()).contains(QStringLiteral("\"Over\" (Beta): Notes")));
    EXPECT_EQ(CVkxWriter::CutTextsMessage({}), QString());

    // Nothing cut: nothing named, also after a file that cut.
    m_records.erase(m_records.begin() + 1, m_records.end());
    // The same writer is used again, so its list of cut texts has to start empty with each file.
    QString path = Path("fine.csv");
    ASSERT_TRUE(writer.WriteFile(All(), false, path, nullptr));
    EXPECT_TRUE(writer.CutTexts().isEmpty());
}

// A type's label is written once per type for all its records: one too long
// is cut alike in the type line and in every record line that takes it, and
// named once, under the type. The CSV export writes no labels.
TEST_F(VkxWriterTest, ATypeLabelTooLongIsCutOnceForAllItsRecords)
{
    constexpr std::size_t max = vkx::kMaxFieldBytes;
    CTypeItem* gamma = AddType("Gamma", 7, 0);
    // Labels are indexed from 0 but named from 1 in the message, so index 1 is reported as "label
    // 2".
    gamma->SetFieldLabelText(1, QString(int(max) + 3, u'g'));
    AddRecord("one", gamma);
    AddRecord("two", gamma);
    CVkxWriter writer(m_types, m_categories);
    const CBlowfish key(std::string_view("tide"));
    for (const CBlowfish* k : {static_cast<const CBlowfish*>(nullptr), &key}) {
        SCOPED_TRACE(k ? "protected" : "plain");
        QString path = Path(k ? QStringLiteral("locked") : QStringLiteral("plain"));
        ASSERT_TRUE(writer.WriteFile(All(), true, path, k));
        // Three lines carry this label, the type line and two record lines, yet it is named once.
        EXPECT_EQ(writer.CutTexts(), QStringList{QStringLiteral("Type \"Gamma\": label 2")});
        std::string text;
        ASSERT_TRUE(vkzip::ReadZipEntry(QFile::encodeName(path).toStdString(),
                                        QFileInfo(path).completeBaseName().toStdString(), text));
        int records = 0;
        for (const ImportLine& line : ReadBack(text, fmtVkx4, k)) {
            // A type line holds the type's name before its labels, so label index 1 is at 2 there
            // and at 1 in a record line.
            const std::string& label = line.isTypeLine ? line.values.at(2) : line.labels.at(1);
            EXPECT_EQ(label, std::string(max, 'g'));
            records += line.isTypeLine ? 0 : 1;
        }
        // Makes sure the loop really compared both record lines.
        EXPECT_EQ(records, 2);
    }
    QString csv = Path(QStringLiteral("out.csv"));
    ASSERT_TRUE(writer.WriteFile(All(), false, csv, nullptr));
    EXPECT_TRUE(writer.CutTexts().isEmpty());
}

}  // namespace

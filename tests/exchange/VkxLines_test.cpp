// Lines written and read back, plain and protected, and literal files as
// other writers leave them.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/Blowfish.h"
#include "exchange/ImportFormat.h"
#include "exchange/VkxFields.h"
#include "exchange/VkxFormat.h"
#include "exchange/VkxLines.h"
#include "exchange/VkxReader.h"

namespace {

using Texts = std::vector<std::string>;

// Every line of a text read with the kind's reader.
std::vector<ImportLine> ReadAll(EImportFormat kind, const std::string& text, const CBlowfish* key = nullptr,
                                EParseStatus* last = nullptr)
{
    std::vector<ImportLine> lines;
    const char* pos = text.c_str();
    EParseStatus status = EParseStatus::Line;
    for (int guard = 0; guard < 100000; ++guard) {
        ImportLine line;
        pos = ParseImportFile(kind, pos, key, line, status);
        if (!pos)
            break;
        lines.push_back(line);
    }
    if (last)
        *last = status;
    return lines;
}

// The text as a plain file gives it back: every line break as CR LF.
std::string AsPlainReadsIt(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n' || c == '\x0B') {
            out += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

struct Tricky
{
    const char* name;
    std::string text;
};

const std::vector<Tricky>& TrickyTexts()
{
    static const std::vector<Tricky> texts = {
        {"comma", "one, two"},
        {"quote", "a \"quoted\" word"},
        {"crlf", "line one\r\nline two"},
        {"lone_lf", "line one\nline two"},
        {"lone_cr", "line one\rline two"},
        {"leading_space", " secret"},
        {"trailing_space", "secret "},
        {"vertical_tab", "a\x0B" "b"},
        {"empty", ""},
        {"eight_bytes", "12345678"},
        {"non_ascii", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x94\x91"},
        {"notes_over_4k", std::string(4500, 'n') + "\r\nend"},
        {"notes_over_16k", std::string(17000, 'm') + ",\"end\""},
    };
    return texts;
}

class RoundTripTest : public ::testing::TestWithParam<Tricky>
{
};

TEST_P(RoundTripTest, EveryTextPositionOfARecordLineComesBack)
{
    const std::string& t = GetParam().text;
    const CBlowfish key(std::string_view("round trip"));
    for (const CBlowfish* k : {static_cast<const CBlowfish*>(nullptr), &key}) {
        SCOPED_TRACE(k ? "protected" : "plain");
        Texts values(10, "v");
        values[0] = t;
        values[9] = t;
        values.push_back(t);  // notes
        const Texts labels = {t, "L2", "L3", "L4", "L5", "L6", "L7", "L8", "L9", t};
        const Texts custom = {t, t, "1A2B"};
        Texts typeTexts = labels;
        typeTexts.insert(typeTexts.begin(), t);

        std::string file;
        WriteVkxHeader(fmtVkx4, file, k);
        WriteVkxTypeLine(file, fmtVkx4, k, typeTexts, 0x12, 7);
        WriteVkxRecordLine(file, fmtVkx4, k, values, 0x8001, labels, t, custom, 65535);

        EParseStatus status;
        const auto lines = ReadAll(fmtVkx4, file, k, &status);
        EXPECT_EQ(status, EParseStatus::End);
        ASSERT_EQ(lines.size(), 2u);
        const std::string expect = k ? t : AsPlainReadsIt(t);

        EXPECT_TRUE(lines[0].isTypeLine);
        EXPECT_EQ(lines[0].icon, 7);
        EXPECT_EQ(lines[0].mask, 0x12);
        ASSERT_EQ(lines[0].values.size(), 11u);
        EXPECT_EQ(lines[0].values[0], expect);
        EXPECT_EQ(lines[0].values[10], expect);

        const ImportLine& r = lines[1];
        EXPECT_FALSE(r.isTypeLine);
        EXPECT_EQ(r.icon, 65535);
        EXPECT_EQ(r.mask, 0x8001);
        ASSERT_EQ(r.values.size(), 11u);
        EXPECT_EQ(r.values[0], expect);
        EXPECT_EQ(r.values[1], "v");
        EXPECT_EQ(r.values[9], expect);
        EXPECT_EQ(r.values[10], expect);
        ASSERT_EQ(r.labels.size(), 10u);
        EXPECT_EQ(r.labels[0], expect);
        EXPECT_EQ(r.labels[9], expect);
        EXPECT_EQ(r.category, expect);
        EXPECT_EQ(r.custom, (Texts{expect, expect, "1A2B"}));
    }
}

TEST_P(RoundTripTest, TheCsvExportLineComesBack)
{
    const std::string& t = GetParam().text;
    Texts texts = {"Web Logins", t, "2", "3", "4", "5", "6", "7", "8", "9", t, t};
    std::string file;
    WriteVkxHeader(fmtExportFile, file, nullptr);
    WriteCsvExportLine(file, texts, t);
    const auto lines = ReadAll(fmtExportFile, file);
    ASSERT_EQ(lines.size(), 1u);
    for (std::string& text : texts)
        text = AsPlainReadsIt(text);
    EXPECT_EQ(lines[0].values, texts);
    EXPECT_EQ(lines[0].category, AsPlainReadsIt(t));
}

INSTANTIATE_TEST_SUITE_P(Texts, RoundTripTest, ::testing::ValuesIn(TrickyTexts()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VkxLineLayout, WrittenFormsAreTheFileFormat)
{
    std::string out;
    WriteVkxHeader(fmtVkx4, out, nullptr);
    WriteVkxTypeLine(out, fmtVkx4, nullptr, {"Unfiled"}, 0, 24);
    WriteVkxRecordLine(out, fmtVkx4, nullptr, Texts(10, "") , 0, Texts(10, ""), "", Texts(3, ""), 0);
    EXPECT_EQ(out,
              "Vellkeep vKX File -v4.0\r\nF\r\n"
              "T,24,Unfiled,0,\r\n"
              "F,0,,,,,,,,,,,,,,0,,,,,,,,,,,,\r\n");

    std::string csv;
    WriteVkxHeader(fmtExportFile, csv, nullptr);
    Texts texts(12, "");
    texts[0] = "Unfiled";
    texts[11] = "note\r\nmore";
    WriteCsvExportLine(csv, texts, "Home");
    EXPECT_EQ(csv, "Vellkeep Export File\r\nUnfiled,,,,,,,,,,,note\x0Bmore,Home\r\n");
}

TEST(VkxReaders, TheUnfiledTypeLineReadsWithItsMaskAmongTheTexts)
{
    const auto lines = ReadAll(fmtVkx4, "Vellkeep vKX File -v4.0\r\nF\r\nT,24,Unfiled,0,\r\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].isTypeLine);
    EXPECT_EQ(lines[0].icon, 24);
    EXPECT_EQ(lines[0].values, (Texts{"Unfiled", "0"}));
    EXPECT_EQ(lines[0].mask, 0);
}

TEST(VkxReaders, AVersion3FileWithCarriageReturnsOnly)
{
    const std::string file =
        "Vellkeep vKX File -v3.0\rF\r"
        "T,2,Bank Accounts,Description,Account #,PIN,Name,Branch,Phone #,Field 7,Field 8,Field 9,Date Modified,4\r"
        "F,2,Harbour Savings,0042-77,9931,A. Fenwick,Quay Street,555-0100,,,,\"March 02, 2021\",4,,,,,,,,,,,Personal,"
        "Opened at the\x0B" "quay branch\r"
        "F,2,Short line,12\r"
        "F,2,Ends after category,1,2,3,4,5,6,7,8,9,0,,,,,,,,,,,Business,\r";
    const auto lines = ReadAll(fmtVkx3, file);
    ASSERT_EQ(lines.size(), 4u);

    EXPECT_TRUE(lines[0].isTypeLine);
    EXPECT_EQ(lines[0].values.size(), 11u);
    EXPECT_EQ(lines[0].values[0], "Bank Accounts");
    EXPECT_EQ(lines[0].mask, 4);

    const ImportLine& full = lines[1];
    ASSERT_EQ(full.values.size(), 11u);
    EXPECT_EQ(full.values[0], "Harbour Savings");
    EXPECT_EQ(full.values[9], "March 02, 2021");
    EXPECT_EQ(full.values[10], "Opened at the\r\nquay branch");
    EXPECT_EQ(full.mask, 4);
    EXPECT_EQ(full.labels, Texts(10, ""));
    EXPECT_EQ(full.category, "Personal");
    EXPECT_TRUE(full.custom.empty());

    // A short line gives what it has, and the next line is not swallowed.
    EXPECT_EQ(lines[2].values, (Texts{"Short line", "12"}));
    EXPECT_TRUE(lines[2].labels.empty());

    ASSERT_EQ(lines[3].values.size(), 11u);
    EXPECT_EQ(lines[3].category, "Business");
    EXPECT_EQ(lines[3].values[10], "");
}

TEST(VkxReaders, Version4LinesWithAttachmentsAndShortLines)
{
    const std::string file =
        "Vellkeep vKX File -v4.0\r\nF\r\n"
        "T,21,Web Logins,Description,Username,Password,URL,Field 5,Field 6,Field 7,Field 8,Field 9,Date Modified,4,\r\n"
        "F,21,Ferry portal,ann,pw,https://ferry.example,,,,,,\"May 01, 2022\",scan.pdf,K3y,5A3C,4,"
        "Description,Username,Password,URL,Field 5,Field 6,Field 7,Field 8,Field 9,Date Modified,Travel,notes\r\n"
        "F,21,No attachment,,,,,,,,,,,,,4,,,,,,,,,,,,\r\n"
        "F,21,Only values\r\n"
        "\r\n\r\n"
        "F,21,a,b,c,d,e,f,g,h,i,j,name,key\n";
    const auto lines = ReadAll(fmtVkx4, file);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].custom, (Texts{"scan.pdf", "K3y", "5A3C"}));
    EXPECT_EQ(lines[1].category, "Travel");
    EXPECT_EQ(lines[1].values.back(), "notes");
    EXPECT_EQ(lines[1].labels.size(), 10u);
    EXPECT_EQ(lines[2].custom, Texts(3, ""));
    EXPECT_EQ(lines[3].values, Texts{"Only values"});
    EXPECT_EQ(lines[3].custom, Texts(3, ""));
    // The third attachment text is missing: it reads as empty at the line end.
    EXPECT_EQ(lines[4].custom, (Texts{"name", "key", ""}));
    EXPECT_EQ(lines[4].values.size(), 10u);
}

TEST(VkxReaders, ACsvExportLineWithExtraFieldsDoesNotStartAnotherRow)
{
    const auto lines = ReadAll(fmtExportFile,
                               "Vellkeep Export File\r\nT,1,2,3,4,5,6,7,8,9,10,n,cat,extra,more\r\nT2,a\r\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].values.size(), 12u);
    EXPECT_EQ(lines[0].category, "cat");
    EXPECT_EQ(lines[1].values, (Texts{"T2", "a"}));
}

TEST(VkxReaders, KindsWithoutAReaderAreRefused)
{
    for (EImportFormat kind : {fmtVkx1, fmtVkx2, fmtVkxOther, fmtCryptInfo, fmtCsv, fmtText, fmtBinary}) {
        ImportLine line;
        EParseStatus status = EParseStatus::Line;
        EXPECT_EQ(ParseImportFile(kind, "Vellkeep vKX File -v1.0\r\nF\r\n", nullptr, line, status), nullptr);
        EXPECT_EQ(status, EParseStatus::Unsupported) << kind;
    }
}

// An import reads line after line into one line object, which keeps its
// lists' room between lines: each line reads as it does into a new object,
// whatever the line before held (longer texts, more of them, labels, a
// category, notes, attachment texts, a type line's mask).
TEST(VkxReaders, ALineReadIntoAgainReadsAsIntoANewOne)
{
    const std::string big(40, 'w');
    Texts values(10, big);
    values.push_back(big + " notes");
    const CBlowfish key(std::string_view("read again"));
    struct Case
    {
        const char* name;
        EImportFormat kind;
        const CBlowfish* key;
        std::string text;
    };
    std::vector<Case> cases;
    for (const CBlowfish* k : {static_cast<const CBlowfish*>(nullptr), &key}) {
        std::string file;
        WriteVkxHeader(fmtVkx4, file, k);
        WriteVkxRecordLine(file, fmtVkx4, k, values, 3, Texts(10, big), big, Texts{big, big, "1A2B"}, 9);
        WriteVkxTypeLine(file, fmtVkx4, k, Texts(11, "t"), 2, 7);
        file += "F,5,";  // cut short after one value
        WriteVkxField(file, k, "one");
        file += "\r\n";
        WriteVkxRecordLine(file, fmtVkx4, k, Texts(11, "s"), 0, Texts(10, ""), "", Texts(3, ""), 0);
        WriteVkxRecordLine(file, fmtVkx4, k, values, 1, Texts(10, "L"), "c", Texts(3, ""), 4);
        WriteVkxRecordLine(file, fmtVkx4, k, Texts(11, ""), 0, Texts(10, ""), "", Texts(3, ""), 0);
        cases.push_back({k ? "vKX, protected" : "vKX", fmtVkx4, k, file});
    }
    std::string csv;
    WriteVkxHeader(fmtExportFile, csv, nullptr);
    Texts row = values;
    row.insert(row.begin(), "Web Logins");
    WriteCsvExportLine(csv, row, big);
    csv += "Web Logins,short\r\n";
    WriteCsvExportLine(csv, Texts(12, "c"), "");
    cases.push_back({"CSV export", fmtExportFile, nullptr, csv});

    const auto fields = [](const ImportLine& l) {
        return std::tie(l.isTypeLine, l.icon, l.values, l.mask, l.labels, l.category, l.custom);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fresh = ReadAll(c.kind, c.text, c.key);
        ASSERT_GE(fresh.size(), 3u);
        ImportLine again;
        EParseStatus status = EParseStatus::Line;
        std::size_t n = 0;
        for (const char* pos = c.text.c_str(); (pos = ParseImportFile(c.kind, pos, c.key, again, status)); ++n) {
            ASSERT_LT(n, fresh.size());
            EXPECT_EQ(fields(again), fields(fresh[n])) << "line " << n;
        }
        EXPECT_EQ(n, fresh.size());
    }
}

TEST(VkxReaders, AProtectedFieldUpToTheLimitReadsBack)
{
    // Its hexadecimal text is twice as long as the limit of a plain field.
    const CBlowfish key(std::string_view("long notes"));
    Texts values(10, "v");
    values.push_back(std::string(vkx::kMaxFieldBytes - 2, 'n') + "\r\n");
    std::string file;
    WriteVkxHeader(fmtVkx4, file, &key);
    WriteVkxRecordLine(file, fmtVkx4, &key, values, 0, Texts(10, "L"), "c", Texts(3, ""), 0);

    EXPECT_EQ(ScanImportFile(fmtVkx4, file.c_str(), true), EParseStatus::End);
    EParseStatus status;
    const auto lines = ReadAll(fmtVkx4, file, &key, &status);
    EXPECT_EQ(status, EParseStatus::End);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].values.back(), values.back());

    // Taken for a plain file, the same text is over the limit.
    EXPECT_EQ(ScanImportFile(fmtVkx4, file.c_str(), false), EParseStatus::FieldTooLong);
}

TEST(VkxReaders, BlankLinesTakeNoPlaceInTheScansListOfLines)
{
    // The walk skips blank lines, so a file padded with line breaks must not
    // have its scan reserve a line start for each: a file of breaks alone
    // would take eight bytes for each of its own.
    std::string file;
    WriteVkxHeader(fmtVkx4, file, nullptr);
    file += std::string(200000, '\n');
    WriteVkxRecordLine(file, fmtVkx4, nullptr, Texts(10, "v"), 0, Texts(10, "L"), "c", Texts(3, ""), 0);
    file += std::string(100000, '\n') + std::string(100000, '\r');
    std::vector<const char*> lineStarts;
    int shortRows = 0;
    EXPECT_EQ(ScanImportFile(fmtVkx4, file.c_str(), nullptr, lineStarts, shortRows), EParseStatus::End);
    EXPECT_EQ(lineStarts.size(), 1u);
    EXPECT_LT(lineStarts.capacity(), 100u);
    EXPECT_EQ(shortRows, 0);
}

// Nor must a line that holds only blanks or commas, which a user takes for a
// blank line or a row of empty fields, cost more than its own bytes, nor any
// row with nothing in any field (a spreadsheet's empty row at full width, a
// row of quoted empty fields): the scan keeps no line start for it, reserves
// none, and counts none of them as a row cut short. A record line the
// writers write is kept however empty its texts, plain or protected: its
// icon, mask, labels or category are something; the CSV export carries only
// texts and the category, so there a record of nothing else is a row of
// commas.
TEST(ImportScan, LinesOfNothingCostNoMoreThanTheirOwnBytesAndWrittenRecordsAreKept)
{
    constexpr int kPadding = 30000;
    const CBlowfish exportKey(std::string_view("padding"));
    const struct
    {
        const char* name;
        EImportFormat kind;
        const CBlowfish* key;
    } kinds[] = {{"CSV", fmtExportFile, nullptr}, {"vKX 4", fmtVkx4, nullptr}, {"vKX 4, protected", fmtVkx4, &exportKey}};
    // A record line as the writers write it, its texts empty but for those
    // given; for the CSV export only its texts and category count.
    struct Written
    {
        const char* category = "";
        bool labels = false;
        std::uint16_t icon = 0;
        std::uint16_t mask = 0;
    };
    const struct
    {
        const char* name;
        const char* line;  // none: a record line written
        Written written;
    } paddings[] = {
        {"empty", "\r\n", {}},
        {"a space", " \r\n", {}},
        {"a tab and blanks", "\t  \r\n", {}},
        {"a comma", ",\r\n", {}},
        {"commas and blanks", " , , ,\r\n", {}},
        {"a spreadsheet's empty row", ",,,,,,,,,,,,\r\n", {}},
        {"quoted empty fields", "\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\"\r\n", {}},
        {"a vKX record's width of commas", ",,,,,,,,,,,,,,,,,,,,,,,,,,,\r\n", {}},
        {"a record written without texts", nullptr, {}},
        {"a record with only a category", nullptr, {"Personal"}},
        {"a record with only labels, an icon and a mask", nullptr, {"", true, 21, 4}},
    };
    for (const auto& k : kinds) {
        for (const auto& p : paddings) {
            SCOPED_TRACE(std::string(k.name) + ", " + p.name);
            std::string file;
            const auto record = [&](const char* title, const Written& w) {
                if (k.kind == fmtVkx4) {
                    WriteVkxRecordLine(file, fmtVkx4, k.key, Texts(11, title), w.mask,
                                       w.labels ? Texts(10, "L") : Texts(10, ""), w.category, Texts(3, ""), w.icon);
                } else {
                    std::vector<std::string> texts = Texts(12, title);
                    if (*title)
                        texts.front() = "Web Logins";
                    WriteCsvExportLine(file, texts, w.category);
                }
            };
            if (k.kind == fmtVkx4)
                WriteVkxHeader(fmtVkx4, file, k.key);
            else
                file = "Vellkeep Export File\r\n";
            record("first", {"Personal"});
            const std::size_t paddingStart = file.size();
            for (int i = 0; i < kPadding; ++i) {
                if (p.line)
                    file += p.line;
                else
                    record("", p.written);
            }
            const std::size_t paddingBytes = file.size() - paddingStart;
            record("last", {"Personal"});
            std::vector<const char*> lineStarts;
            int shortRows = 0;
            ASSERT_EQ(ScanImportFile(k.kind, file.c_str(), k.key, lineStarts, shortRows), EParseStatus::End);
            const bool kept = !p.line && (k.kind == fmtVkx4 || *p.written.category);
            EXPECT_EQ(lineStarts.size(), 2u + (kept ? kPadding : 0));
            EXPECT_EQ(shortRows, 0);
            // Eight bytes a line start: all the scan keeps for a line it
            // tells at a glance must stay far below the padding's own bytes.
            if (p.line) {
                EXPECT_LT(lineStarts.capacity() * sizeof(const char*), paddingBytes / 100);
            }
        }
    }
}

struct HostileFile
{
    const char* name;
    std::string text;
    EParseStatus end;
};

class HostileLinesTest : public ::testing::TestWithParam<HostileFile>
{
};

TEST_P(HostileLinesTest, EveryReaderFinishesCleanly)
{
    const HostileFile& h = GetParam();
    const CBlowfish key(std::string_view("k"));
    for (EImportFormat kind : {fmtExportFile, fmtVkx3, fmtVkx4}) {
        for (const CBlowfish* k : {static_cast<const CBlowfish*>(nullptr), &key}) {
            EParseStatus status;
            ReadAll(kind, h.text, k, &status);
            EXPECT_EQ(status, h.end) << "kind " << kind;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileLinesTest,
    ::testing::Values(HostileFile{"Empty", "", EParseStatus::End},
                      HostileFile{"HeaderOnly", "Vellkeep vKX File -v4.0", EParseStatus::End},
                      HostileFile{"OnlyLineEnds", "\r\n\r\r\n\n", EParseStatus::End},
                      HostileFile{"OnlyCommas", std::string(5000, ','), EParseStatus::End},
                      HostileFile{"OnlyQuotes", std::string(5001, '"'), EParseStatus::End},
                      HostileFile{"ManyTinyLines", [] {
                                      std::string s;
                                      for (int i = 0; i < 3000; ++i)
                                          s += "T\r,\n\"\r\n";
                                      return s;
                                  }(),
                                  EParseStatus::End},
                      HostileFile{"OddHex", "F,1,ABC,0a0,FFFFFFFFFFFFFFFFF,\xFF\xFE,-99999999999", EParseStatus::End},
                      HostileFile{"HugeField", "F,1," + std::string(vkx::kMaxHexFieldChars + 10, 'A'),
                                  EParseStatus::FieldTooLong},
                      HostileFile{"HugeLineBreakField",
                                  "T,1,\"" + std::string(vkx::kMaxHexFieldChars / 2 + 10, '\x0B') + "\"",
                                  EParseStatus::FieldTooLong}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

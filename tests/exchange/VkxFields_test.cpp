// The field scanners and emitters: what one field reads as, where the reader
// stops, and how texts are written.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "core/Blowfish.h"
#include "exchange/VkxFields.h"
#include "exchange/VkxFormat.h"

namespace {

// Runs the readers and writers of vkx fields on small literal inputs and on texts right at the
// size limit. A CSV reader hands its value out through a reference and returns where reading goes
// on: past the comma, but in front of a line end, so that a short line cannot swallow the next
// one. Writers are compared with exact output, or read back through the matching decryption. The
// last two tables tie pairs of functions together: HexFieldHoldsText must answer as
// DecryptHexField does, and FittingVkxLength must apply the same limit as FitsVkxField.
struct FieldCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::string input;
    std::string value;
    std::string rest;  // what is left after the field
};

class CsvFieldTest : public ::testing::TestWithParam<FieldCase>
{
};

TEST_P(CsvFieldTest, ReadsOneFieldAndStopsWhereItShould)
{
    const FieldCase& c = GetParam();
    std::string value;
    const char* next = ReadCsvField(c.input.c_str(), value);
    // ASSERT, because the reader returns null for a field over the limit and building a
    // std::string from null is undefined.
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(std::string(next), c.rest);
}

// In "ab"c"d,e",f the second quote ends the quoting, c is added as it stands, and the next quote
// opens it again; the comma in d,e is therefore data and the one before f ends the field, which
// gives abcd,e. Blanks are trimmed only outside quotes, while a leading 0x0B is kept and reads as
// CR LF. Literals such as "a\x0B" "b,c" are split because a hex escape takes in all hex digits
// after it and would swallow the b.
INSTANTIATE_TEST_SUITE_P(
    Fields, CsvFieldTest,
    ::testing::Values(
        FieldCase{"Open", "abc,def", "abc", "def"},
        FieldCase{"OpenBlanksTrimmed", "  abc \t, def", "abc", "def"},
        FieldCase{"QuotedKeepsBlanks", "\" abc \",x", " abc ", "x"},
        FieldCase{"QuotedComma", "\"a,b\",c", "a,b", "c"},
        FieldCase{"DoubledQuote", "\"say \"\"hi\"\"\",c", "say \"hi\"", "c"},
        FieldCase{"LineBreakByte", "a\x0B" "b,c", "a\r\nb", "c"},
        FieldCase{"LeadingLineBreakByteIsData", "\x0B" "a,c", "\r\na", "c"},
        FieldCase{"EmptyBetweenCommas", ",x", "", "x"},
        FieldCase{"StopsAtCrLf", "abc\r\nF,1", "abc", "\r\nF,1"},
        FieldCase{"StopsAtLoneCr", "abc\rF,1", "abc", "\rF,1"},
        FieldCase{"AtLineEndReadsNothing", "\r\nnext,line", "", "\r\nnext,line"},
        FieldCase{"UnterminatedQuoteEndsAtLineEnd", "\"abc,def\r\nnext", "abc,def", "\r\nnext"},
        FieldCase{"TextAfterClosingQuote", "\"ab\"cd,e", "abcd", "e"},
        FieldCase{"ReopenedQuote", "\"ab\"c\"d,e\",f", "abcd,e", "f"},
        FieldCase{"NonAscii", "Gr\xC3\xBC\xC3\x9F" "e,x", "Gr\xC3\xBC\xC3\x9F" "e", "x"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvFieldLimit, AFieldPastOneMebibyteFailsAndLineBreakBytesCountDouble)
{
    std::string fits(vkx::kMaxFieldBytes, 'x');
    std::string value;
    EXPECT_NE(ReadCsvField(fits.c_str(), value), nullptr);
    EXPECT_EQ(value.size(), vkx::kMaxFieldBytes);

    // One byte over makes the reader return null; it does not cut the text and carry on.
    const std::string tooLong = fits + "x";
    EXPECT_EQ(ReadCsvField(tooLong.c_str(), value), nullptr);

    // Each 0x0B becomes CR LF: half the limit in such bytes, plus one, is over it.
    const std::string breaks(vkx::kMaxFieldBytes / 2 + 1, vkx::kLineBreakByte);
    // With a limit of 1048576 that is 524289 bytes of input, which would read as 1048578.
    EXPECT_EQ(ReadCsvField(breaks.c_str(), value), nullptr);
}

TEST(NumberAndFlagFields, ReadLeadingDigitsAndTheFirstLetter)
{
    int value = -1;
    // Reading stops at the first non-digit, but the rest of the field is still skipped up to and
    // past the comma.
    EXPECT_STREQ(ReadIntField("42abc,x", value), "x");
    EXPECT_EQ(value, 42);
    ReadIntField("abc,", value);
    EXPECT_EQ(value, 0);
    // A number too large for an int is held at the largest int and does not wrap round.
    ReadIntField("99999999999999999999,", value);
    EXPECT_EQ(value, 2147483647);
    ReadIntField("-7,", value);
    EXPECT_EQ(value, -7);

    bool flag = false;
    // Only the first letter counts, so "True" reads as "T" does; a lower-case t is not taken for
    // true.
    EXPECT_STREQ(ReadFlagField("True,1", flag), "1");
    EXPECT_TRUE(flag);
    ReadFlagField("F,1", flag);
    EXPECT_FALSE(flag);
    ReadFlagField("t,1", flag);
    EXPECT_FALSE(flag);
}

TEST(HexField, ReadsUpperCasePairsOnly)
{
    std::string bytes;
    const char* next = ReadHexField("  0A1B,rest", bytes);
    EXPECT_EQ(bytes, std::string("\x0A\x1B"));
    EXPECT_STREQ(next, "rest");

    // Emptied before each call, so that what is checked comes from this call alone.
    bytes.clear();
    // The lower-case a is no hex digit here, so no pair forms and the returned pointer stays at
    // the comma, whereas a field of whole pairs is left behind together with its comma.
    next = ReadHexField("0a,rest", bytes);  // the zero stays unpaired
    EXPECT_TRUE(bytes.empty());
    EXPECT_STREQ(next, ",rest");

    bytes.clear();
    ReadHexField("FFA", bytes);  // the final unpaired digit is dropped
    EXPECT_EQ(bytes, std::string("\xFF"));
}

TEST(LineScanners, SkipAndCopyLinesOverEveryLineEnd)
{
    // The empty line in between is skipped as well; a text without a line end leaves the pointer
    // at its terminating zero.
    EXPECT_STREQ(SkipToNextLine("abc\r\n\r\nnext"), "next");
    EXPECT_STREQ(SkipToNextLine("abc\rnext"), "next");
    EXPECT_STREQ(SkipToNextLine("abc"), "");
    EXPECT_STREQ(SkipLineBreaks("\n\r\nx"), "x");

    std::string line;
    // Line breaks in front of the text are passed over, so the first line that holds something is
    // copied and the pointer moves to the line after it.
    EXPECT_STREQ(ReadLineText("\r\n\r\nfirst\r\nsecond", line, 200), "second");
    EXPECT_EQ(line, "first");
    // The last argument caps the copied length: of six characters, three are kept.
    ReadLineText("abcdef", line, 3);
    EXPECT_EQ(line, "abc");
    // line still holds "abc" from the call before, so this also checks that an empty input clears
    // it.
    EXPECT_STREQ(ReadLineText("", line, 10), "");
    EXPECT_EQ(line, "");
}

TEST(StartsWithPrefix, IsBoundedByTheGivenLength)
{
    // 23 is the whole length of the text. With 5 the prefix of 12 characters cannot fit, even
    // though the memory behind it would match.
    EXPECT_TRUE(StartsWith("Vellkeep vKX File -v4.0", 23, "Vellkeep vKX"));
    EXPECT_FALSE(StartsWith("Vellkeep vKX File -v4.0", 5, "Vellkeep vKX"));
    EXPECT_FALSE(StartsWith("Vell", "Vellkeep"));
}

TEST(QuoteCsvField, QuotesWhatWouldOtherwiseReadDifferently)
{
    // Quotes are added where a bare field would lose or split something: commas, quotes, blanks at
    // either end, and a line break at the start. CR LF, CR and LF each become one 0x0B, which
    // ReadCsvField turns into CR LF, so a lone LF does not come back as it was.
    const struct
    {
        std::string text, written;
    } cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {" secret", "\" secret\""},
        {"secret\t", "\"secret\t\""},
        {"one\r\ntwo", "one\x0Btwo"},
        {"one\ntwo\rthree", "one\x0Btwo\x0Bthree"},
        {"\r\nstarts with a break", "\"\x0Bstarts with a break\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuoteCsvField(c.text), c.written) << c.text;

    // No cut at 4 KiB.
    EXPECT_EQ(QuoteCsvField(std::string(20000, 'n')).size(), 20000u);
}

// The empty text too is one block: other programs and devices read these
// files and expect it.
TEST(EncryptedField, TakesWholeBlocksWithTheTerminatingZeroAlsoForTheEmptyText)
{
    const CBlowfish key(std::string_view("export"));
    // The length is the text plus its zero, rounded up to 8 bytes, at two digits a byte. "1234567"
    // takes 7 + 1 = 8 bytes and so 16 digits; "12345678" takes 9, which rounds up to 16 bytes and
    // 32 digits.
    for (const auto& [text, digits] : {std::pair<std::string, std::size_t>{"", 16}, {"1234567", 16},
                                       {"12345678", 32}, {"123456789", 32}}) {
        std::string out;
        WriteVkxField(out, &key, text);
        EXPECT_EQ(out.size(), digits) << text;
        // Upper case matters: ReadHexField does not accept lower-case digits.
        EXPECT_EQ(out.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        DecryptHexField(out, key);
        EXPECT_EQ(out, text);
    }
}

// An import's first pass tells an empty text from its first block, without
// decrypting the field: it must answer as the decryption does for any field.
TEST(EncryptedField, ItsFirstBlockTellsAnEmptyTextAsTheDecryptionDoes)
{
    const CBlowfish key(std::string_view("export"));
    // Encrypts raw blocks in place, without the terminating zero that WriteVkxField adds, so a
    // case can choose each byte itself. The input must be a multiple of 8 bytes long.
    const auto sealed = [&](std::string block) {
        key.EncryptBlocks(block.data(), block.data(), block.size());
        std::string out;
        WriteHexField(out, block.data(), block.size(), false);
        return out;
    };
    const struct
    {
        const char* name;
        std::string field;
        // The one answer expected from both functions. It turns on the first block: that block
        // must be complete, in upper-case digits, and must not decrypt to a zero byte in front.
        // What follows it, be it another block or a torn one, changes nothing.
        bool holdsText;
    } cases[] = {
        {"no field", "", false},
        {"blanks", " \t ", false},
        {"the empty text", sealed(std::string(8, '\0')), false},
        {"a zero byte first, then bytes", sealed(std::string("\0abcdefg", 8)), false},
        {"an empty text with a block after it", sealed(std::string(8, '\0') + "12345678"), false},
        {"a torn block", sealed(std::string("1234567", 8)).substr(0, 15), false},
        {"lower-case digits", [&] {
             std::string f = sealed(std::string("1234567", 8));
             // The cast keeps tolower from getting a negative value, which would be undefined.
             for (char& c : f)
                 c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             return f;
         }(),
         false},
        {"one letter", sealed(std::string("a\0\0\0\0\0\0\0", 8)), true},
        {"a text after blanks", "  " + sealed(std::string("1234567", 8)), true},
        {"a text and a torn block after it", sealed("12345678") + "ABC", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy, because DecryptHexField overwrites its argument and HexFieldHoldsText needs the
        // field as it was. Checking the decryption against the table first shows which of the two
        // is off when a case fails.
        std::string decrypted = c.field;
        DecryptHexField(decrypted, key);
        EXPECT_EQ(!decrypted.empty(), c.holdsText);
        EXPECT_EQ(HexFieldHoldsText(c.field, key), c.holdsText);
    }
}

TEST(FitsVkxField, CountsWhatTheReadersWillHoldAgainstTheirLimit)
{
    // fitting: how much of the text a writer keeps when it must cut.
    constexpr std::size_t max = vkx::kMaxFieldBytes;
    // A plain line break, in whichever form, counts as two because it reads back as CR LF; an
    // encrypted text counts its bytes as they are. So max - 1 letters and an LF come to max + 1
    // when plain, but to max when encrypted.
    const struct
    {
        const char* name;
        std::string text;
        bool encrypted;
        bool fits;
        // Counted in bytes of the given text, not in what the reader will hold. A cut falls in
        // front of a CR LF or a multi-byte character, not inside it: max - 1 letters and a
        // two-byte character keep max - 1.
        std::size_t fitting;
    } cases[] = {
        {"plain at the limit", std::string(max, 'x'), false, true, max},
        {"plain one over", std::string(max + 1, 'x'), false, false, max},
        {"CR LF reads as two", std::string(max - 2, 'x') + "\r\n", false, true, max},
        {"lone LF reads as two", std::string(max - 1, 'x') + "\n", false, false, max - 1},
        {"lone CR reads as two", std::string(max - 1, 'x') + "\r", false, false, max - 1},
        {"line-break byte reads as two", std::string(max - 1, 'x') + "\x0B", false, false, max - 1},
        {"CR LF is not split", std::string(max - 2, 'x') + "y\r\n", false, false, max - 1},
        {"encrypted at the limit", std::string(max, 'x'), true, true, max},
        {"encrypted one over", std::string(max + 1, 'x'), true, false, max},
        {"encrypted line breaks stay as they are", std::string(max - 1, 'x') + "\n", true, true, max},
        {"a character is not split", std::string(max - 1, 'x') + "\xC3\xA9", true, false, max - 1},
        {"a zero byte ends the text", std::string("ab\0", 3) + std::string(max, 'x'), false, true, 2},
    };
    for (const auto& c : cases) {
        // A text can fit and still have a smaller fitting length than its size: in the last case
        // only the 2 bytes before the zero byte count.
        EXPECT_EQ(FitsVkxField(c.text, c.encrypted), c.fits) << c.name;
        EXPECT_EQ(FittingVkxLength(c.text, c.encrypted), c.fitting) << c.name;
    }
}

}  // namespace

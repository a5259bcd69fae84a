/*
 * Checks the conversions between UTF-8, UTF-16 and Windows-1252 with valid text, malformed input
 * and characters that the target cannot hold.
 */
#include <gtest/gtest.h>

#include "platform/TextCodec.h"

using namespace platform;

TEST(TextCodec, Utf8RoundTripAndInvalidInput)
{
    const std::u16string text = u"Gr\u00fc\u00dfe \u20ac \U0001F511";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);

    struct Case { std::string in; std::u16string out; };
    // Each malformed sequence gives one U+FFFD, however many bytes it has. The first literal is
    // split because \xff would otherwise take the b as another hex digit.
    const Case cases[] = {
        {"a\xff" "b", u"a\ufffd" "b"},
        {"\xc3", u"\ufffd"},                 // truncated sequence
        {"\xc0\xaf", u"\ufffd"},             // overlong
        {"\xed\xa0\x80", u"\ufffd"},         // encoded surrogate
        {"\xe2\x82\xac", u"\u20ac"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

TEST(TextCodec, Windows1252WithBaseLetters)
{
    struct Case { std::u16string in; std::string ansi; bool survives; };
    // Accented letters outside the code page fall back to their base letter and others to '?';
    // both count as not surviving.
    const Case cases[] = {
        {u"plain", "plain", true},
        {u"\u00e9t\u00e9", "\xe9t\xe9", true},
        {u"\u20ac\u2122", "\x80\x99", true},
        {u"\u017a\u0107", "zc", false},
        {u"\u4e2d", "?", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WideToAnsi(c.in), c.ansi);
        EXPECT_EQ(SurvivesAnsiRoundTrip(c.in), c.survives);
    }
    EXPECT_EQ(AnsiToWide("\x80\xe9"), u"\u20ac\u00e9");
    EXPECT_EQ(AnsiToUtf8("\xe9"), "\xc3\xa9");
}

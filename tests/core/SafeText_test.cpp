#include <gtest/gtest.h>

#include <QString>

#include "core/SafeText.h"

TEST(SafeText, RefusesListedTagOpenersOnly)
{
    struct Case
    {
        const char* text;
        bool safe;
    };
    const Case cases[] = {
        {"", true},
        {"a < b and c > d", true},
        {"x<b", true},             // "b" alone is no listed tag
        {"<P>", false},            // lower-cased first
        {"see <password>", false}, // "<p" is a substring test
        {"&LT;script", false},
        {"&lt; script", true},    // a blank breaks it
        {"&#60;script", true},    // numeric reference passes
        {"<svg onload=x>", true}, // not in the list
        {"<a href=x>", true},
        {"<BASE href=x>", false},
        {"<frameset>", false},
        {"<iframe src=x>", false},
        {"text &lt;img src=x", false},
        {"<scrip", true},
        {"<title>", false},
        {"<bgsound>", false},
        {"<xml>", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsSafeText(QString::fromUtf8(c.text)), c.safe) << c.text;
    EXPECT_FALSE(IsSafeText(QString::fromUtf8("\xC3\xBC<Div>")));
}

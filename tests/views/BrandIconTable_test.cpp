// The brand-name icon table: parsing and look-up.
#include "views/BrandIconTable.h"

#include <gtest/gtest.h>

namespace {

TEST(BrandIconTable, TheShippedTableFindsTheDocumentedIcons)
{
    CBrandIconTable table;
    table.LoadBuiltIn();
    EXPECT_EQ(table.GetRowCount(), 179);
    EXPECT_EQ(table.GetRow(0), (QStringList{"64", "ally bank"}));
    // The quotes are removed first, so a quoted line gives separate names.
    EXPECT_EQ(table.GetRow(178), (QStringList{"265", "windows vista", "windows xp"}));

    const std::pair<const char*, int> cases[] = {
        {"Google Play Music", 129}, // a later, longer name wins
        {"Google", 131},
        {"google+ page", 130},
        {"Citizens Bank checking", 72}, // not "citi"
        {"Windows XP licence", 265},    // the last line has no line end
        {"Windows Phone 8", 264},
        // Names match as words of their own: the table's plain words
        // inside longer words name something else.
        {"purchase order", -1},
        {"Chase checking", 70},
        {"Allergy tablets", -1},
        {"Kitchen tablet", 254},
        {"Parents' cabin", -1},
        {"Apartment rent", 184},
        {"Machine shop", -1},
        {"iPad (mac)", 252},
        {"BB & T savings", 67},
        {"My 1and1 mailbox", 118},
        {"qwerty", -1},
        {"", -1},
    };
    for (const auto& [text, icon] : cases)
        EXPECT_EQ(table.FindIcon(QString::fromUtf8(text)), icon) << text;
}

TEST(BrandIconTable, EveryShippedIconIsABuiltInBrandIcon)
{
    CBrandIconTable table;
    table.LoadBuiltIn();
    for (int i = 0; i < table.GetRowCount(); ++i) {
        const int icon = table.GetRow(i).value(0).toInt();
        EXPECT_GE(icon, 64) << i;
        EXPECT_LE(icon, 265) << i;
        EXPECT_GE(table.GetRow(i).size(), 2) << i;
    }
}

TEST(BrandIconTable, ParserKeepsQuotedCommasAndCountsLinesOnce)
{
    CBrandIconTable table;
    table.LoadFromCsv(QByteArray("10, alpha , \"beta, gamma\"\r\n\r\n\n11,delta\r\n  12x,\"eps\r\nilon\""));
    ASSERT_EQ(table.GetRowCount(), 3);
    EXPECT_EQ(table.GetRow(0), (QStringList{"10", "alpha", "beta, gamma"}));
    EXPECT_EQ(table.GetRow(1), (QStringList{"11", "delta"}));
    EXPECT_EQ(table.GetRow(2), (QStringList{"12x", "eps\r\nilon"}));
    EXPECT_EQ(table.FindIcon(QStringLiteral("BETA, GAMMA")), 10);
    EXPECT_EQ(table.FindIcon(QStringLiteral("alpha delta")), 11); // the last matching row
    EXPECT_EQ(table.FindIcon(QStringLiteral("eps\r\nilon")), 12); // reading stops at the first non-digit

    table.LoadFromCsv(QByteArray("no digits,word\n5,\xE9t\xE9,"));
    EXPECT_EQ(table.FindIcon(QStringLiteral("a word")), 0);
    EXPECT_EQ(table.FindIcon(QString::fromUtf8("\xC3\x89T\xC3\x89")), 5); // 8-bit names read as Windows-1252
    // The empty cell after the last comma names nothing.
    EXPECT_EQ(table.FindIcon(QStringLiteral("anything")), -1);

    table.LoadFromCsv(QByteArray());
    EXPECT_EQ(table.GetRowCount(), 0);
    EXPECT_EQ(table.FindIcon(QStringLiteral("google")), -1);
}

} // namespace

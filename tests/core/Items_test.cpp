/*
 * Checks single wallet items outside any list: what a new record or type holds, how items compare
 * and copy, and how texts, dates and file names are read from a record. The cases link a type made
 * by MakeType to a record with SetType; the record then takes mask, icon and labels from that type
 * until SetCustom puts its own first. The link is a plain pointer, so a case declares the type
 * before the records that use it and it outlives them.
 */
#include <gtest/gtest.h>

#include "core/Blowfish.h"
#include "core/CategoryItem.h"
#include "core/DatabaseCipher.h"
#include "core/Record.h"
#include "core/TypeItem.h"
#include "support/WalletFixture.h"

namespace {

class Items : public vktest::WalletTest
{
protected:
    // Builds a named type with a fresh identifier. Its default labels start at Field 1, while a
    // record's own start at Field 0, which tells the tests whose labels they got.
    static CTypeItem MakeType(const QString& name, int mask, int iconId)
    {
        CTypeItem type;
        type.SetUID(CUID::New());
        type.SetNameText(name);
        type.SetMask(mask);
        type.SetIconID(iconId);
        type.SetDefaultLabels();
        return type;
    }
};

QStringList Labels(const CRecord& record)
{
    QStringList labels;
    record.GetFieldLabels(labels);
    return labels;
}

}  // namespace

TEST_F(Items, NewItemsStartEmpty)
{
    CRecord record;
    for (int i = 0; i < CRecord::kValueCount; ++i) {
        EXPECT_EQ(record.GetValue(i).Length(), 0) << i;  // the empty text is no bytes
        EXPECT_TRUE(record.GetValueText(i).isEmpty());
    }
    EXPECT_EQ(Labels(record).first(), "Field 0");
    EXPECT_EQ(Labels(record).last(), "Field 9");
    // The argument true asks for the record's own stored value; a new record has -1 for the icon
    // but 0 for the mask.
    EXPECT_EQ(record.GetIconID(true), -1);
    EXPECT_EQ(record.GetMask(true), 0);
    EXPECT_FALSE(record.HasAttachment());
    EXPECT_EQ(record.GetNotes().Length(), 0);
    EXPECT_EQ(record.GetAttachmentName().Length(), 0);
    EXPECT_EQ(record.GetAttachmentKey().Length(), 0);
    EXPECT_TRUE(record.GetUID().IsNull());
    EXPECT_EQ(record.GetFlags(), 0u);
    EXPECT_EQ(record.GetChangeCode(), 0);

    CTypeItem type;
    EXPECT_EQ(type.GetIconID(), -1);
    type.SetDefaultLabels();
    QStringList typeLabels;
    type.GetFieldLabels(typeLabels);
    EXPECT_EQ(typeLabels.first(), "Field 1");
    EXPECT_EQ(typeLabels[8], "Field 9");
    EXPECT_EQ(typeLabels[9], "Date Mod");
}

TEST_F(Items, MaskIconAndLabelsFollowCustomOrType)
{
    // Bit n of a mask covers value n: 0x04 is 1 << 2 and covers value 2, and the mask 1 set
    // further down covers value 0.
    CTypeItem type = MakeType("Logins", /*mask*/ 0x04, /*icon*/ 21);

    CRecord untyped;
    untyped.SetMask(3);
    untyped.SetIconID(7);
    // With neither a type nor the custom mark the plain getters answer 0, although 3 and 7 are
    // stored; true reads the stored ones.
    EXPECT_EQ(untyped.GetMask(), 0);
    EXPECT_EQ(untyped.GetIconID(), 0);
    EXPECT_EQ(untyped.GetMask(true), 3);
    EXPECT_EQ(untyped.GetIconID(true), 7);
    EXPECT_EQ(Labels(untyped).first(), "Field 0");  // own labels without a type

    CRecord typed;
    typed.SetType(&type);
    EXPECT_EQ(typed.GetTypeUID(), type.GetUID());
    EXPECT_EQ(typed.GetMask(), 0x04);
    EXPECT_EQ(typed.GetIconID(), 21);
    EXPECT_EQ(Labels(typed).first(), "Field 1");

    CRecord custom;
    custom.SetType(&type);
    // The custom mark puts the record's own mask before that of the linked type, so value 0 is
    // starred and value 2 stays readable.
    custom.SetCustom(1);
    custom.SetMask(1);
    custom.SetValueText(0, "title");
    custom.SetValueText(1, "user");
    custom.SetValueText(2, "secret");
    EXPECT_EQ(custom.GetFieldDisplayText(0, true), "****");
    EXPECT_EQ(custom.GetFieldDisplayText(1, true), "user");
    EXPECT_EQ(custom.GetFieldDisplayText(2, true), "secret");  // the type's mask does not apply
    EXPECT_EQ(custom.GetFieldDisplayText(0, false), "title");

    typed.SetValueText(2, "pw");
    EXPECT_EQ(typed.GetFieldDisplayText(2, true), "****");
    untyped.SetValueText(0, "shown");
    EXPECT_EQ(untyped.GetFieldDisplayText(0, true), "shown");  // neither custom nor typed
}

TEST_F(Items, IsInViewHonoursBothFilters)
{
    // AllItems lets any type or category through, while a null identifier as a filter picks the
    // records without one. So typed fails for CUID() in either place and unfiled passes.
    const CUID all = CUID::AllItems();
    CTypeItem type = MakeType("T", 0, 1);
    const CUID category = CUID::New();

    CRecord typed;
    typed.SetType(&type);
    typed.SetCategoryUID(category);
    CRecord unfiled;

    struct Case {
        const CRecord* record;
        CUID typeFilter, categoryFilter;
        bool inView;
    };
    const Case cases[] = {
        {&typed, all, all, true},
        {&unfiled, all, all, true},
        {&typed, type.GetUID(), category, true},
        {&typed, CUID(), all, false},
        {&unfiled, CUID(), all, true},
        {&unfiled, all, CUID(), true},
        {&typed, all, CUID(), false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].record->IsInView(cases[i].typeFilter, cases[i].categoryFilter), cases[i].inView) << i;

    typed.SetDeleted(true);
    EXPECT_FALSE(typed.IsInView(all, all));
}

TEST_F(Items, EqualityOfCategoriesAndTypes)
{
    CCategoryItem business, lower;
    business.SetNameText("Business");
    lower.SetNameText("business");
    EXPECT_TRUE(business.IsEqual(lower));

    CTypeItem a = MakeType("Cards", 2, 3);
    // A full copy, so the label edits below are the one difference between the two.
    CTypeItem b = a;
    b.SetFieldLabelText(9, "Changed");
    EXPECT_TRUE(a.IsEqual(b)) << "the date label is not compared";
    b.SetFieldLabelText(8, "Changed");
    EXPECT_FALSE(a.IsEqual(b));

    CTypeItem upper = MakeType("CARDS", 2, 3);
    EXPECT_FALSE(a.IsEqual(upper)) << "names compare with regard to case";

    CTypeItem unnamed;
    EXPECT_FALSE(unnamed.IsEqual(unnamed)) << "a name never set equals no type";

    // A one-block text with a control byte also travels in its two-block
    // form: the same text, other bytes.
    const auto key = GetDatabaseCipher();
    // Five characters fit in one 8-byte Blowfish block, hence the length 8 handed to
    // SealTwoBlocks, which writes the longer form to two.
    CTypeItem control = MakeType("Tab\vs", 2, 3);
    control.SetFieldLabelText(4, "ID\vno");
    CTypeItem twoBlock = control;
    std::vector<std::uint8_t> two;
    ASSERT_TRUE(key->SealTwoBlocks(control.GetName().Data(), 8, two));
    twoBlock.SetName(Bytes(two.data(), static_cast<int>(two.size())));
    ASSERT_TRUE(key->SealTwoBlocks(control.GetFieldLabel(4).Data(), 8, two));
    twoBlock.SetFieldLabel(4, Bytes(two.data(), static_cast<int>(two.size())));
    // If the stored lengths did not differ, the two comparisons below could pass on equal bytes
    // and prove nothing.
    ASSERT_NE(twoBlock.GetFieldLabel(4).Length(), control.GetFieldLabel(4).Length());
    EXPECT_TRUE(control.IsEqual(twoBlock));
    EXPECT_TRUE(twoBlock.IsEqual(control));
    // One letter changed in case still makes another label: accepting both stored forms must not
    // loosen the comparison.
    twoBlock.SetFieldLabelText(4, "ID\vnO");
    EXPECT_FALSE(control.IsEqual(twoBlock));
}

TEST_F(Items, CopyFromAndAssignment)
{
    CTypeItem type = MakeType("T", 0, 1);
    CRecord source;
    source.SetUID(CUID::New());
    source.SetDUID(42);
    source.SetFlags(CBaseItem::kFlagLocal);
    source.SetTimeStamp(-5);
    source.SetType(&type);
    source.SetValueText(0, "Bank");
    source.SetValueText(9, "March 01, 2024");
    source.SetNotesText("notes");
    source.SetViewCount(9);

    CRecord target;
    target.SetViewCount(3);
    // The source is not custom at first, so its labels must leave this one alone. After
    // SetCustom(1) its labels, mask and icon do come over.
    target.SetOwnLabel(0, UserBytes(QStringLiteral("mine")));
    target.CopyFrom(source);
    EXPECT_EQ(target.GetUID(), source.GetUID());
    EXPECT_EQ(target.GetDUID(), 42);
    EXPECT_EQ(target.GetFlags(), CBaseItem::kFlagLocal);
    EXPECT_EQ(target.GetTimeStamp(), -5);
    EXPECT_EQ(target.GetType(), &type);
    EXPECT_EQ(target.GetValueText(0), "Bank");
    EXPECT_EQ(target.GetValueText(9), "March 01, 2024");
    EXPECT_EQ(target.GetNotesText(), "notes");
    EXPECT_EQ(target.GetViewCount(), 3) << "the view count is not copied";
    EXPECT_EQ(target.GetOwnLabel(0).GetWideText(), "mine") << "a non-custom source keeps own labels";
    EXPECT_FALSE(target.IsCustom());

    source.SetCustom(1);
    source.SetMask(6);
    source.SetIconID(77);
    source.SetFieldLabels({"A", "B"});
    target.CopyFrom(source);
    EXPECT_TRUE(target.IsCustom());
    EXPECT_EQ(target.GetMask(true), 6);
    EXPECT_EQ(target.GetIconID(true), 77);
    // The source was given two labels, so the third arrives as an empty text, not as Field 2.
    EXPECT_EQ(Labels(target).mid(0, 3), QStringList({"A", "B", ""}));

    CRecord assigned;
    assigned = source;
    EXPECT_EQ(assigned.GetViewCount(), 9);
    EXPECT_EQ(assigned.GetValue(0).Compare(source.GetValue(0)), 0);
}

// A handheld sync takes a changed record over by CopyFrom: a text an older
// program stored in Latin-1, or any byte but zero, comes over as it was.
TEST_F(Items, CopyFromKeepsEveryByteOfTextsAndOwnLabels)
{
    // Bytes 255 down to 1. Many of them form no valid UTF-8, so a copy that went through decoded
    // text would change them; the checks therefore compare GetText, byte for byte.
    std::string every;
    for (int b = 255; b >= 1; --b)
        every += static_cast<char>(b);
    const std::string latin1 = "M\xFCller \xA3 caf\xE9";
    CRecord source;
    source.SetValue(0, UserBytes(latin1));
    source.SetValue(3, UserBytes(every));
    source.SetCustom(1);
    source.SetOwnLabel(2, UserBytes(latin1));
    CRecord target;
    target.SetValue(0, UserBytes(std::string("old title")));
    target.CopyFrom(source);
    EXPECT_EQ(target.GetValue(0).GetText(), latin1);
    EXPECT_EQ(target.GetValue(3).GetText(), every);
    EXPECT_EQ(target.GetOwnLabel(2).GetText(), latin1);
}

TEST_F(Items, ShortTextListsFillTheRestWithEmptyTexts)
{
    CRecord record;
    // Value 5 lies past the two texts given next, so it shows whether the rest is cleared or left
    // alone.
    record.SetValueText(5, "old");
    record.SetFieldValues({"one", "two"});
    QStringList values;
    record.GetFieldValues(values);
    ASSERT_EQ(values.size(), CRecord::kValueCount);
    EXPECT_EQ(values[0], "one");
    EXPECT_EQ(values[1], "two");
    EXPECT_EQ(values[5], "");

    // An empty list sets ten empty labels, not the Field 0 to Field 9 a new record starts with.
    record.SetFieldLabels({});
    record.SetCustom(1);
    EXPECT_EQ(Labels(record), QStringList(10, QString()));
}

TEST_F(Items, ContainsTextSearchesValuesAndNotes)
{
    CRecord record;
    record.SetValueText(0, "My Bank");
    record.SetValueText(3, "password123");
    record.SetNotesText("line one\r\nPIN code");
    record.SetFieldLabels({"Hidden label"});
    record.SetCustom(1);

    struct Case {
        const char* text;
        bool matchCase, wholeWord, found;
    };
    // A whole word has no letter or digit beside it: password fails in password123, and ne fails
    // inside line and one. The line break counts as an edge, so one and PIN are found. Labels are
    // not searched, even when they are the record's own.
    const Case cases[] = {
        {"bank", false, false, true},    {"bank", true, false, false},  {"Bank", true, true, true},
        {"password", false, false, true}, {"password", false, true, false}, {"pin", false, true, true},
        {"code", false, true, true},     {"one", false, true, true},    {"label", false, false, false},
        {"ne", false, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(record.ContainsText(c.text, c.matchCase, c.wholeWord), c.found) << c.text;

    CRecord words;
    words.SetValueText(0, "pass passport pass");
    EXPECT_TRUE(words.ContainsText("passport", false, true));
    words.SetValueText(0, "passport passing");
    EXPECT_FALSE(words.ContainsText("pass", false, true)) << "every occurrence is part of a longer word";
}

TEST_F(Items, DateModifiedReadsTheUsualForms)
{
    struct Case {
        const char* text;
        bool ok;
        int year, month, day, seconds;
    };
    // Seconds count from midnight: 4:05 PM is 16 * 3600 + 5 * 60 = 57900, and a form without a
    // time gives 0. Numbers with slashes are month first, and 2/30 is refused, not moved into
    // March.
    const Case cases[] = {
        {"January 05, 2024", true, 2024, 1, 5, 0},
        {"Sep 30, 2023 4:05 PM", true, 2023, 9, 30, 16 * 3600 + 5 * 60},
        {"5 March 2022", true, 2022, 3, 5, 0},
        {"2021-12-31 23:59:58", true, 2021, 12, 31, 86398},
        {"2/29/2024", true, 2024, 2, 29, 0},
        {"2/30/2024", false, 0, 0, 0, 0},
        {"Smarch 01, 2024", false, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0},
        {"soon", false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        CRecord record;
        record.SetValueText(CRecord::kDateModifiedValue, c.text);
        QDate date;
        // No time of day is -1, so a successful read that leaves the seconds unset is noticed.
        int seconds = -1;
        ASSERT_EQ(record.ReadDateModified(date, seconds), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(date, QDate(c.year, c.month, c.day)) << c.text;
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }
}

TEST_F(Items, AttachmentFileNameIsUpperCaseHexOfTheRecordId)
{
    struct Case {
        std::int32_t id;
        const char* name;
    };
    // The name has no padding and no prefix: 10 gives one digit, and 0x7FFFFFFF, the largest
    // signed 32-bit id, gives eight.
    for (const Case& c : {Case{0x1A2B, "1A2B.zfa"}, Case{10, "A.zfa"}, Case{0x7FFFFFFF, "7FFFFFFF.zfa"}}) {
        CRecord record;
        record.SetDUID(c.id);
        EXPECT_EQ(record.GetAttachmentFileName(), c.name);
    }
}

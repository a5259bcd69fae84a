/*
 * Checks how wallet items are packed, enciphered and parsed, and how they behave in memory, from
 * labels to attachment removal. The packing tests send an item through PackPalmRecord,
 * GetPalmRecord, SetPalmRecord and PuffPalmRecord in that order, or compare the raw block with
 * offsets worked out by hand. Check sum and cipher are measured against the fixture's own
 * references, so an error shared by packing and parsing still shows.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "legacydb/CategoryItem.h"
#include "legacydb/Cipher.h"
#include "legacydb/LegacyFixture.h"
#include "legacydb/Record.h"
#include "legacydb/TypeItem.h"

using namespace VKDB7;

namespace {

// A shorter list leaves the remaining bytes zero. The list must not exceed eight bytes, as
// std::copy checks no bounds.
CUID Id(std::initializer_list<std::uint8_t> bytes)
{
    std::uint8_t b[8] = {};
    std::copy(bytes.begin(), bytes.end(), b);
    return CUID(b);
}

// Packs `from` and parses the block into `to`, as a load does.
void PackAndParse(CBaseItem& from, CBaseItem& to, bool cipher, unsigned version = 9)
{
    from.PackPalmRecord(cipher);
    std::vector<std::uint8_t> block;
    from.GetPalmRecord(block);
    to.SetPalmRecord(block.data(), std::uint32_t(block.size()));
    // The version steers only this parse. Packing takes no version, so a test that passes 5 gives
    // the older reading a block packed with ten custom strings.
    to.PuffPalmRecord(cipher, version);
}

// Clears the key in a destructor so that it also happens when an ASSERT leaves the test early; the
// next test must not inherit it.
struct CipherReset
{
    ~CipherReset() { SetLegacyCipherKey(nullptr); }
};

}  // namespace

TEST(LegacyPackedRecord, CategoryLayoutCheckSumAndCipher)
{
    CipherReset reset;
    CCategoryItem category;
    category.SetUniqueID(Id({1, 2, 3, 4, 5, 6, 7, 8}));
    category.SetName("Home");

    category.PackPalmRecord(false);
    std::vector<std::uint8_t> plain;
    ASSERT_EQ(category.GetPalmRecord(plain), 34u);  // 22 header, "Home" and its NUL, 7 filler
    EXPECT_EQ(std::memcmp(plain.data() + 2, Id({1, 2, 3, 4, 5, 6, 7, 8}).GetBytes(), 8), 0);
    EXPECT_EQ(std::memcmp(plain.data() + 22, "Home", 5), 0);
    std::vector<std::uint8_t> zeroed = plain;
    // The check sum lies in bytes 0 and 1 and is taken while they are zero, so they are cleared
    // before recomputing it.
    zeroed[0] = zeroed[1] = 0;
    // 34 - 7 = 27 bytes count: the header and "Home" with its NUL. The filler stays out, so it may
    // differ between packings.
    const std::uint16_t crc = fixture::ReferenceCrc16(zeroed.data(), 34 - 7, 0x04EB);
    EXPECT_EQ(plain[0], crc >> 8);
    EXPECT_EQ(plain[1], crc & 0xFF);
    EXPECT_EQ(category.GetCRC(), crc);

    // The same item packed again has the same check sum whatever its filler.
    category.PackPalmRecord(false);
    EXPECT_EQ(category.GetCRC(), crc);

    SetLegacyCipherKey("pw");
    category.PackPalmRecord(true);
    std::vector<std::uint8_t> sealed;
    category.GetPalmRecord(sealed);
    // Bytes 0 and 1 match too, so the check sum covers the plain text and must be taken before
    // enciphering.
    EXPECT_EQ(std::memcmp(sealed.data(), plain.data(), 22), 0);  // the header stays clear
    std::vector<std::uint8_t> opened = sealed;
    // Of the 12 bytes after the header, only the first 8 form a whole block. "Home" and its NUL
    // take bytes 22-26, all inside it.
    fixture::ReferenceBlowfish("pw", opened.data() + 22, 8, false);  // one whole block: bytes 22-29
    EXPECT_EQ(std::memcmp(opened.data() + 22, "Home", 5), 0);
    EXPECT_NE(std::memcmp(sealed.data() + 22, "Home", 5), 0);
}

TEST(LegacyPackedRecord, RecordRoundTripsWithAndWithoutCipher)
{
    CipherReset reset;
    SetLegacyCipherKey("s3cret");
    for (const bool cipher : {false, true}) {
        CRecord record;
        record.SetTypeID(Id({9, 9, 9, 9, 9, 9, 9, 9}));
        record.SetCategoryID(Id({0xCA, 0, 0, 0, 0, 0, 0, 1}));
        // 300 does not fit in one byte, and 0x0205 below has bits in both bytes, so a lost high
        // byte would show.
        record.SetIconIndex(300);
        record.SetMaskBits(0x0205);
        record.SetFields({"one", "", "Z\xFCrich", "", "", "", "", "", "", "ten"});
        record.SetNote("first line\r\nsecond line");
        record.SetViewCount(1234);
        record.SetAttachedFileName("scan.pdf");
        record.SetAttachedFileEncryptionKey("key");

        CRecord back;
        PackAndParse(record, back, cipher);
        EXPECT_TRUE(back.IsPalmRecordCrcValid());
        EXPECT_EQ(back.GetTypeID(), record.GetTypeID());
        EXPECT_EQ(back.GetCategoryID(), record.GetCategoryID());
        EXPECT_EQ(back.GetIconIndex(), 300);
        EXPECT_EQ(back.GetMaskBits(), 0x0205);
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(back.GetCustom(i), record.GetCustom(i)) << i;
        EXPECT_EQ(back.GetNote(), "first line\r\nsecond line");
        EXPECT_EQ(back.GetViewCount(), 1234u);
        EXPECT_EQ(back.GetAttachedFileName(), "scan.pdf");
        EXPECT_EQ(back.GetAttachedFileEncryptionKey(), "key");
        EXPECT_EQ(back.GetNumFieldLabelsWithText(), 0);
    }
}

TEST(LegacyPackedRecord, OwnLabelsAreStoredOnlyWhenOneIsSet)
{
    CRecord record;
    record.SetNote("a\r\nb");
    const std::uint32_t bare = record.CalculateRecordSize();
    // 22 + 7, ten empty values, "a\nb", "0", empty name and key.
    EXPECT_EQ(bare, 29u + 10 + 4 + 2 + 1 + 1);
    record.PackPalmRecord(false);
    std::vector<std::uint8_t> block;
    EXPECT_EQ(record.GetPalmRecord(block), bare);
    // The 22 header bytes and the ten NULs of the empty values put the note at 32. The fourth byte
    // compared is its NUL.
    EXPECT_EQ(std::memcmp(block.data() + 32, "a\nb", 4), 0);  // the note without its CR

    record.SetFieldLabel(4, nullptr, "Card No");
    // One label brings in the whole list: ten NULs and the 7 characters of "Card No", 17 bytes
    // more.
    EXPECT_EQ(record.CalculateRecordSize(), bare + 10 + 7);
    CRecord back;
    PackAndParse(record, back, false);
    EXPECT_EQ(back.GetFieldLabelA(4), "Card No");
    EXPECT_EQ(back.GetNumFieldLabelsWithText(), 1);
}

TEST(LegacyPackedRecord, OldCustomCountsFillTheirDefaults)
{
    CTypeItem type;
    type.SetName("Cards");
    type.SetLabels({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
    CTypeItem atFive;
    // Read as version 5, the block yields six labels, so index 5 is the last one taken from it.
    // The others get defaults, although the block holds "g" to "j".
    PackAndParse(type, atFive, false, 5);
    EXPECT_EQ(atFive.GetName(), "Cards");
    EXPECT_EQ(atFive.GetCustom(5), "f");
    for (int i = 6; i < 9; ++i)
        EXPECT_EQ(atFive.GetCustom(i), "") << i;
    EXPECT_EQ(atFive.GetCustom(9), "Date Mod");

    CRecord record;
    record.SetFields({"v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9"});
    record.SetFieldLabel(0, nullptr, "Own");
    CRecord atFive2;
    PackAndParse(record, atFive2, false, 5);
    EXPECT_EQ(atFive2.GetCustom(5), "v5");
    EXPECT_EQ(atFive2.GetCustom(9), "Unknown");
    EXPECT_EQ(atFive2.GetFieldLabelA(9), "Date Mod");
}

TEST(LegacyItems, LabelsAndMaskedFields)
{
    CTypeItem type;
    type.SetLabel(0, "Number");
    // The two defaults count differently: an unset label at index 2 reads as "Field 3", while
    // SetDefaultLabels stores "Field 2" there.
    EXPECT_EQ(type.GetLabel(2), "Field 3");
    type.SetDefaultLabels();
    EXPECT_EQ(type.GetCustom(2), "Field 2");
    type.SetLabel(1, "PIN");
    type.SetLabel(3, "");

    CRecord record;
    struct Case { int index; const CTypeItem* type; bool colon; std::string label; };
    record.SetFieldLabel(0, &type, "Card:");
    // The record's own label wins over the type's, and a colon is added only where one is missing:
    // "Card:" stays, "PIN" becomes "PIN:". An empty label gets none.
    const Case cases[] = {
        {0, &type, false, "Card:"}, {0, &type, true, "Card:"},    {1, &type, true, "PIN:"},
        {3, &type, true, ""},       {2, nullptr, false, "Field 2"}, {2, nullptr, true, "Field 2:"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(record.GetFieldLabel(c.index, c.type, c.colon), c.label) << c.index;

    record.SetFieldLabel(1, &type, "PIN");  // the type's own label: nothing of its own
    EXPECT_FALSE(record.HasFieldLabel(1));
    record.SetFieldLabel(1, &type, "pin");
    EXPECT_EQ(record.GetFieldLabelA(1), "pin");

    record.SetFields({"", "1234"});
    record.SetMaskBits(0x0003);
    EXPECT_EQ(record.GetField(0, true), "");
    EXPECT_EQ(record.GetField(1, true), "****");
    EXPECT_EQ(record.GetField(1, false), "1234");
    EXPECT_THROW(record.GetField(10, false), std::invalid_argument);
    EXPECT_THROW(record.SetField(-1, "x"), std::invalid_argument);
}

TEST(LegacyItems, BuiltinAndTypeEquality)
{
    CCategoryItem builtin;
    builtin.SetUniqueID(Id({0, 0, 0, 0, 0, 0, 0, 0x42}));
    // Both record IDs are 0, so the unique ID decides: 0x42 in the last byte alone is built in,
    // 0x0100 is not. A built-in item counts as synced even with record ID 0.
    builtin.SetRecordID(0);
    EXPECT_TRUE(builtin.IsBuiltin());
    EXPECT_TRUE(builtin.WasSynced());
    CCategoryItem user;
    user.SetUniqueID(Id({0, 0, 0, 0, 0, 0, 1, 0}));
    user.SetRecordID(0);
    EXPECT_FALSE(user.IsBuiltin());
    EXPECT_FALSE(user.WasSynced());

    CTypeItem a, b;
    for (CTypeItem* t : {&a, &b}) {
        t->SetName("Cards");
        t->SetDefaultLabels();
    }
    a.SetLabel(9, "Expires");
    b.SetLabel(3, "FIELD 3");
    a.SetLabel(3, "Field 3");
    EXPECT_TRUE(a.IsEqual(b));  // the tenth label and letter case of labels do not count
    b.SetName("cards");
    EXPECT_FALSE(a.IsEqual(b));
}

TEST(LegacyItems, SearchesValuesAndNote)
{
    CRecord record;
    record.SetFields({"the Bankers bank", "PIN 1234"});
    record.SetNote("Note with\r\nsecret words");
    struct Case { std::string text; bool matchCase, wholeWord; std::uint16_t fields; bool found; };
    // In the first case "bank" is met inside "Bankers", where the whole-word test fails, so the
    // search must go on to the later hit. For "with", a line break ends the word.
    const Case cases[] = {
        {"bank", false, true, 0x0001, true},   // second occurrence is a whole word
        {"bank", true, true, 0x0001, true},
        {"BANK", true, false, 0x0001, false},
        {"banker", false, true, 0x0001, false},
        {"1234", false, true, 0x0001, false},  // field 1 is not searched
        {"1234", false, true, 0x0002, true},
        {"secret", false, true, 0x0000, true}, // the note always is
        {"with", false, true, 0x0000, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(record.ContainsText(c.text, c.matchCase, c.wholeWord, c.fields), c.found) << c.text;
}

TEST(LegacyItems, AssignmentCopiesWhatEachLevelOwns)
{
    CRecord source;
    source.SetRecordID(77);
    source.SetFields({"x"});
    source.SetNote("n");
    source.SetViewCount(5);
    source.SetReminderDate("2020-01-01");
    source.setTimeStamp(0);
    source.SetFieldLabel(2, nullptr, "Own");

    CRecord target;
    const CUID pk = target.GetPKID();
    const std::uint32_t stamp = target.getTimeStamp();
    // Assigning through the base reference leaves the record's view count behind, and the target
    // keeps its own PKID.
    static_cast<CBaseItem&>(target) = source;  // the item assignment
    EXPECT_EQ(target.GetRecordID(), 77u);
    EXPECT_EQ(target.GetCustom(0), "x");
    EXPECT_EQ(target.GetNote(), "n");
    EXPECT_EQ(target.GetFieldLabelA(2), "Own");
    EXPECT_EQ(target.GetPKID(), pk);
    EXPECT_EQ(target.getTimeStamp(), stamp);  // a zero stamp is not copied
    EXPECT_EQ(target.GetViewCount(), 0u);
    target = source;  // record to record
    EXPECT_EQ(target.GetViewCount(), 5u);
    EXPECT_EQ(target.GetReminderDate(), "2020-01-01");

    CCategory named;
    named.SetName("Old");
    named.SetUniqueID(Id({0, 0, 0, 0, 0, 0, 0, 3}));
    named.SetIconIndex(12);
    // Schemas before 5 store types as CCategory, so an old entry must convert to a CTypeItem. Its
    // columns start at their defaults.
    CTypeItem converted(named);
    EXPECT_EQ(converted.GetName(), "Old");
    EXPECT_EQ(converted.GetIconIndex(), 12);
    EXPECT_EQ(converted.GetColumnInfo(), CShowColumns());
}

class LegacyAttachments : public fixture::TempFolderTest
{
};

TEST_F(LegacyAttachments, RemoveAttachmentDeletesTheFileBesideTheDatabase)
{
    std::filesystem::create_directory(PathOf("Files"));
    for (const std::string name : {"b4.zfa", "B5.ZFA"}) {
        fixture::WriteFile(PathOf("Files/" + name), {1, 2, 3});
    }
    CRecord record;
    record.SetRecordID(0xB4);
    record.SetAttachedFileName("scan.pdf");
    // The file name is the record ID in lower-case hex.
    EXPECT_EQ(record.GetEncryptedAttachedFileName(), "b4.zfa");
    EXPECT_EQ(record.RemoveAttachment(""), 0);
    EXPECT_TRUE(record.HasAttachment());
    // The database file itself is never created here; its path only serves to find the Files
    // folder.
    EXPECT_NE(record.RemoveAttachment(PathOf("VellkeepDatabase.zdb")), 0);
    EXPECT_FALSE(std::filesystem::exists(PathOf("Files/b4.zfa")));
    EXPECT_FALSE(record.HasAttachment());
    EXPECT_FALSE(record.AttachmentPresent());

    record.SetRecordID(0xB5);  // a name written in other letter case is the same file
    EXPECT_NE(record.RemoveAttachment(PathOf("VellkeepDatabase.zdb")), 0);
    EXPECT_FALSE(std::filesystem::exists(PathOf("Files/B5.ZFA")));
    EXPECT_EQ(record.RemoveAttachment(PathOf("VellkeepDatabase.zdb")), 0);
}

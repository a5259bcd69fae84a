// The sync diff as the service sees it: column tables, cell forms, the tenth
// value's two layouts, round trips, and what a hostile or damaged reply does.
#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <QDir>

#include <cstring>
#include <sstream>

#include "SyncFixture.h"
#include "cloud/SyncCells.h"
#include "cloud/SyncDateText.h"
#include "cloud/SyncDiffCodec.h"
#include "core/Base64.h"
#include "core/Blowfish.h"
#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "support/WalletFixture.h"

namespace pt = boost::property_tree;

using synctest::Cell;
using synctest::Cipher;
using synctest::Text;

namespace {

// A text that is not JSON makes read_json throw, so a test that gets one from the codec ends there
// with the exception and does not go on to compare an empty tree.
pt::ptree Json(const std::string& text)
{
    std::istringstream in(text);
    pt::ptree root;
    pt::read_json(in, root);
    return root;
}

// A JSON array becomes children with empty keys, so just the second half of each pair is taken.
// The tree keeps no JSON types: "5" and 5 give the same string here, and a nested array gives an
// empty one.
std::vector<std::string> Strings(const pt::ptree& array)
{
    std::vector<std::string> out;
    for (const auto& item : array)
        out.push_back(item.second.data());
    return out;
}

std::vector<std::vector<std::string>> Rows(const pt::ptree& table, const char* member)
{
    std::vector<std::vector<std::string>> rows;
    // The path is built with '\0' as its separator, so the member name is taken whole and never
    // split at a dot. A missing member throws; a member holding an empty string has no children
    // and gives no rows.
    for (const auto& row : table.get_child(pt::ptree::path_type(member, '\0')))
        rows.push_back(Strings(row.second));
    return rows;
}

// Takes off the Base64 layer alone, which is enough for identifiers, numbers and flags. Text cells
// are encrypted beneath it and are compared with Cipher() of the expected text instead.
std::string Plain(const std::string& cell)
{
    return Base64Decode(cell);
}

// Compares the stored bytes, which are ciphertext, so it is stricter than comparing the texts they
// decrypt to.
bool SameBytes(const Bytes& a, const Bytes& b)
{
    // The zero length is tested before memcmp is reached, because an empty value may have no data
    // pointer and memcmp must not be given a null one even for zero bytes.
    return a.Length() == b.Length() && (a.Length() == 0 || std::memcmp(a.Data(), b.Data(), a.Length()) == 0);
}

// The codec's own identifiers, apart from the sync fixture's.
CUID CodecUid(std::uint8_t last)
{
    // Just the last byte varies, so CodecUid(2) is the text 1234ABCD00000002 that the tests look
    // for in decoded cells.
    const std::uint8_t bytes[8] = {0x12, 0x34, 0xAB, 0xCD, 0, 0, 0, last};
    return CUID(bytes);
}

// Returns a raw pointer that the tests hand to a record list with AddItem. The record is left
// unsynced, so the upload takes it, and its stamp of 1000 is what later shows up as 1001 in a
// record row.
CRecord* MakeRecord(std::int32_t recordId, const std::string& title)
{
    auto* record = new CRecord();
    // The identifier takes the low byte of the record id alone, so ids that agree in it share one:
    // 0x10203 and 3 both end in 03. Tests that tell records apart by UID need ids with different
    // low bytes.
    record->SetUID(CodecUid(static_cast<std::uint8_t>(recordId)));
    record->SetDUID(recordId);
    record->SetValue(0, UserBytes(title));
    record->SetTimeStamp(1000);
    return record;
}

struct SyncCodecTest : vktest::WalletTest
{
    // The codec is built on this set and its definition builders fill it with the ids of what goes
    // up, so the tests read the result here. It must stay declared before the codec, which is
    // constructed from it.
    std::set<std::uint32_t> ids;
    CSyncDiffCodec codec{ids};
};

}  // namespace

TEST_F(SyncCodecTest, WritesTheThreeTablesWithTheirColumnsAndCells)
{
    CTypesList types;
    auto* type = new CTypeItem();
    type->SetUID(CodecUid(1));
    type->SetName(UserBytes("Wine"));
    type->SetIconID(42);
    type->SetMask(5);
    type->SetFieldLabel(0, UserBytes("Vintage"));
    type->SetTimeStamp(1000);
    // A deleted type still gets a row, with 1 in its last cell; that is how the deletion travels.
    type->SetDeleted(true);
    types.AddItem(type);

    CCategoryList categories;
    auto* category = new CCategoryItem();
    category->SetUID(CodecUid(2));
    category->SetName(UserBytes("Cellar"));
    category->SetTimeStamp(1000);
    categories.AddItem(category);

    CRecordList records;
    // 0x10203 is 1 * 65536 + 2 * 256 + 3 = 66051, the decimal text expected in the DUID cell. A
    // writer that put out hex or dropped high bytes would show up there.
    CRecord* custom = MakeRecord(0x10203, "Chateau");
    custom->SetCategoryUID(CodecUid(2));
    custom->SetTypeUID(CodecUid(1));
    custom->SetCustom(1);
    custom->SetIconID(7);
    custom->SetMask(3);
    custom->SetOwnLabel(9, UserBytes("Bottled"));
    // Notes whose cell holds a '/', which the writer escapes.
    std::string notes = "n";
    // Which text encrypts to a cell with a '/' depends on the key, so one is searched for by
    // adding letters instead of being written down as a constant.
    while (Cipher(notes).find('/') == std::string::npos)
        notes += "n";
    custom->SetNotes(UserBytes(notes));
    records.AddItem(custom);
    // Stands between the two records that go up, so that leaving it out has to shift both the data
    // rows and the field rows by one together.
    CRecord* synced = MakeRecord(2, "already up");
    synced->SetSynced(true);
    records.AddItem(synced);
    CRecord* plain = MakeRecord(3, "Plain");
    plain->SetTimeStamp(-1);  // sent as the unsigned value plus one
    records.AddItem(plain);

    const std::string text = codec.BuildSyncDiff(types, records, categories, 1700000000);
    const pt::ptree root = Json(text);

    // A ptree keeps its members in the order of the text, so the comparison checks the order of
    // the tables as well as their names. The order counts: the reader stops at the first part that
    // fails and keeps what came before.
    std::vector<std::string> members;
    for (const auto& m : root)
        members.push_back(m.first);
    EXPECT_EQ(members, (std::vector<std::string>{"timeStamp", "types", "categories", "records"}));
    // Looked up in the raw text because the parsed tree would not show whether the stamp was
    // written as a quoted string or as a bare number.
    EXPECT_NE(text.find("\"timeStamp\": \"1700000000\""), std::string::npos);

    const pt::ptree& typesTable = root.get_child("types");
    EXPECT_EQ(Strings(typesTable.get_child("def")),
              (std::vector<std::string>{"UID", "NAME", "ICONID", "MASK", "FIELD1", "FIELD2", "FIELD3", "FIELD4",
                                        "FIELD5", "FIELD6", "FIELD7", "FIELD8", "FIELD9", "FIELD10", "fldtimeStamp",
                                        "flddeleteFlag"}));
    const auto typeRows = Rows(typesTable, "data");
    ASSERT_EQ(typeRows.size(), 1u);
    ASSERT_EQ(typeRows[0].size(), 16u);
    EXPECT_EQ(Plain(typeRows[0][0]), "1234ABCD00000001");
    EXPECT_EQ(typeRows[0][1], Cipher("Wine"));
    EXPECT_EQ(Plain(typeRows[0][2]), "42");
    EXPECT_EQ(Plain(typeRows[0][3]), "5");
    EXPECT_EQ(typeRows[0][4], Cipher("Vintage"));
    EXPECT_EQ(Plain(typeRows[0][14]), "1000");  // types and categories: the stamp itself
    EXPECT_EQ(Plain(typeRows[0][15]), "1");

    const pt::ptree& categoriesTable = root.get_child("categories");
    // Here the name comes before the identifier, the other way round from the types table, and the
    // cells of a row follow the same order.
    EXPECT_EQ(Strings(categoriesTable.get_child("def")),
              (std::vector<std::string>{"NAME", "UID", "fldtimeStamp", "flddeleteFlag"}));
    const auto categoryRows = Rows(categoriesTable, "data");
    ASSERT_EQ(categoryRows.size(), 1u);
    EXPECT_EQ(categoryRows[0], (std::vector<std::string>{Cipher("Cellar"), Cell("1234ABCD00000002"), Cell("1000"),
                                                         Cell("0")}));

    const pt::ptree& recordsTable = root.get_child("records");
    std::vector<std::string> recordMembers;
    for (const auto& m : recordsTable)
        recordMembers.push_back(m.first);
    EXPECT_EQ(recordMembers, (std::vector<std::string>{"def", "data", "fieldArrayDefArray", "fieldArray"}));
    EXPECT_EQ(Strings(recordsTable.get_child("def")),
              (std::vector<std::string>{"UID", "DUID", "CATEGORYUID", "TYPEUID", "VALUE1", "VALUE2", "VALUE3",
                                        "VALUE4", "VALUE5", "VALUE6", "VALUE7", "VALUE8", "VALUE9", "VALUE10", "NOTES",
                                        "HASATTACHMENT", "HASCUSTOMFIELD", "fldtimeStamp", "flddeleteFlag"}));
    EXPECT_EQ(Strings(recordsTable.get_child("fieldArrayDefArray")),
              (std::vector<std::string>{"ICONID", "MASK", "FIELD1", "FIELD2", "FIELD3", "FIELD4", "FIELD5", "FIELD6",
                                        "FIELD7", "FIELD8", "FIELD9", "FIELD10"}));
    const auto recordRows = Rows(recordsTable, "data");
    const auto fieldRows = Rows(recordsTable, "fieldArray");
    // The synced record has neither row; the other two stay aligned.
    ASSERT_EQ(recordRows.size(), 2u);
    ASSERT_EQ(fieldRows.size(), 2u);
    // Cells 0 to 3 are the identifiers, 4 to 13 the ten values, 14 the notes, 15 and 16 the
    // attachment and custom flags, 17 the stamp and 18 the delete flag. The indexes used below
    // follow from this.
    ASSERT_EQ(recordRows[0].size(), 19u);
    EXPECT_EQ(Plain(recordRows[0][1]), "66051");
    EXPECT_EQ(Plain(recordRows[0][2]), "1234ABCD00000002");
    EXPECT_EQ(Plain(recordRows[0][3]), "1234ABCD00000001");
    EXPECT_EQ(recordRows[0][4], Cipher("Chateau"));
    EXPECT_EQ(recordRows[0][14], Cipher(notes));
    EXPECT_EQ(Plain(recordRows[0][15]), "0");
    EXPECT_EQ(Plain(recordRows[0][16]), "1");
    // The record was stamped 1000; record rows carry the stamp plus one, unlike the type row
    // above, which carries 1000 itself.
    EXPECT_EQ(Plain(recordRows[0][17]), "1001");
    // The stamp of -1 is 0xFFFFFFFF as an unsigned value, and adding one wraps it to 0 in 32 bits.
    EXPECT_EQ(Plain(recordRows[1][17]), "0");
    // A record without a category sends sixteen zeros and not an empty cell.
    EXPECT_EQ(Plain(recordRows[1][2]), "0000000000000000");
    // Icon and mask come first, so own label n sits in cell 2 + n: the label set at index 9 is
    // expected in cell 11.
    ASSERT_EQ(fieldRows[0].size(), 12u);
    EXPECT_EQ(Plain(fieldRows[0][0]), "7");
    EXPECT_EQ(Plain(fieldRows[0][1]), "3");
    EXPECT_EQ(fieldRows[0][11], Cipher("Bottled"));
    // A record that is not custom still gets a field row, made of twelve empty cells. Field rows
    // are matched to records by position, so leaving the row out would give the labels of later
    // records to the wrong ones.
    EXPECT_EQ(fieldRows[1], std::vector<std::string>(12));

    // The writer's own forms: '/' escaped, a table without rows an empty string.
    std::string escaped = Cipher(notes);
    // After the insertion the '/' sits at at + 1, so the search goes on from at + 2. Starting any
    // earlier would find the same '/' again without end.
    for (std::size_t at = escaped.find('/'); at != std::string::npos; at = escaped.find('/', at + 2))
        escaped.insert(at, "\\");
    EXPECT_NE(text.find(escaped), std::string::npos);
    // Empty lists still send the full column definitions; just the row members collapse to an
    // empty string, which is how the JSON writer puts out a node without children.
    const std::string empty = codec.BuildSyncDiff(CTypesList(), CRecordList(), CCategoryList(), 0);
    const pt::ptree emptyRoot = Json(empty);
    EXPECT_EQ(emptyRoot.get_child("types.def").size(), 16u);
    EXPECT_EQ(emptyRoot.get<std::string>("types.data"), "");
    EXPECT_EQ(emptyRoot.get<std::string>("records.fieldArray"), "");
}

// An empty text is an empty cell: the unset values and notes of a new record,
// and also the one-block form of the empty text that older wallets stored;
// read back, that form comes in as no bytes at all.
TEST_F(SyncCodecTest, EmptyTextsAreEmptyCellsEitherWay)
{
    const std::vector<std::uint8_t> block = GetDatabaseCipher()->EncryptString("");
    const UserBytes oldEmpty(block.data(), static_cast<int>(block.size()));
    // Checks the premise of the test first: the stored form has eight bytes and yet reads as an
    // empty text, so a test on length alone would not recognise it as empty.
    ASSERT_EQ(oldEmpty.Length(), 8);
    ASSERT_TRUE(oldEmpty.GetText().empty());

    CTypesList types;
    auto* type = new CTypeItem();
    type->SetUID(CodecUid(1));
    type->SetName(UserBytes("Notes"));
    type->SetFieldLabel(3, oldEmpty);
    types.AddItem(type);
    CCategoryList categories;
    CRecordList records;
    CRecord* fresh = MakeRecord(5, "Only a title");  // a new record: nothing else set
    fresh->SetCustom(1);
    records.AddItem(fresh);
    CRecord* stored = MakeRecord(6, "Kept from an older wallet");
    // Starts at 1 because value 0 is the title, which keeps its text so that the row can be
    // recognised below.
    for (int i = 1; i < CRecord::kValueCount; ++i)
        stored->SetValue(i, oldEmpty);
    stored->SetNotes(oldEmpty);
    stored->SetCustom(1);
    stored->SetOwnLabel(4, oldEmpty);
    records.AddItem(stored);

    const std::string text = codec.BuildSyncDiff(types, records, categories, 5);
    const pt::ptree root = Json(text);
    // Searches the whole text, so the old block is caught in whichever cell it might slip through,
    // including those not compared one by one below.
    EXPECT_EQ(text.find(cloud::EncodeCell(oldEmpty)), std::string::npos);
    const auto typeRows = Rows(root.get_child("types"), "data");
    ASSERT_EQ(typeRows.size(), 1u);
    // The four cells UID, NAME, ICONID and MASK come before the labels, so label 3 is cell 7.
    EXPECT_EQ(typeRows[0][4 + 3], "");
    const auto recordRows = Rows(root.get_child("records"), "data");
    const auto fieldRows = Rows(root.get_child("records"), "fieldArray");
    ASSERT_EQ(recordRows.size(), 2u);
    for (std::size_t r = 0; r < 2; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(recordRows[r][4], Cipher(r == 0 ? "Only a title" : "Kept from an older wallet"));
        for (std::size_t cell = 5; cell <= 14; ++cell)  // VALUE2 to VALUE10 and NOTES
            EXPECT_EQ(recordRows[r][cell], "") << "cell " << cell;
        // The two rows differ on purpose. A new custom record has the default label "Field 4",
        // which is a real text and is sent; in the stored record that label was overwritten with
        // the empty block, so its cell is empty.
        EXPECT_EQ(fieldRows[r][2 + 4], r == 0 ? Cipher("Field 4") : "");
    }

    // What an older peer sends: every unset text as the encrypted block.
    auto* peerType = new CTypeItem();
    peerType->SetUID(CodecUid(7));
    peerType->SetName(oldEmpty);
    CTypesList peerTypes;
    peerTypes.AddItem(peerType);
    CRecordList peerRecords;
    peerRecords.AddItem(MakeRecord(8, "From a peer"));
    std::string sent = codec.BuildSyncDiff(peerTypes, peerRecords, CCategoryList(), 5);
    // Turns each empty string of the reply into the quoted old block. Eight bytes make 12 Base64
    // characters, and with the two quotes the step is 14, which lands just past the replacement.
    // The empty category table is also a pair of quotes and is replaced too, so the reader has to
    // take a text there as a table without rows.
    for (std::size_t at = 0; (at = sent.find("\"\"", at)) != std::string::npos; at += 2 + 12)
        sent.replace(at, 2, "\"" + cloud::EncodeCell(oldEmpty) + "\"");
    CTypesList gotTypes;
    CCategoryList gotCategories;
    CRecordList gotRecords;
    std::int32_t stamp = 0;
    ASSERT_TRUE(codec.ParseSyncDiff(sent, gotTypes, gotCategories, gotRecords, stamp));
    ASSERT_EQ(gotTypes.GetCount(), 1);
    EXPECT_EQ(static_cast<const CTypeItem*>(gotTypes.GetAt(0))->GetName().Length(), 0);
    ASSERT_EQ(gotRecords.GetCount(), 1);
    const auto* got = static_cast<const CRecord*>(gotRecords.GetAt(0));
    EXPECT_EQ(got->GetValueText(0), "From a peer");
    for (int i = 1; i < CRecord::kValueCount; ++i)
        EXPECT_EQ(got->GetValue(i).Length(), 0) << i;
    EXPECT_EQ(got->GetNotes().Length(), 0);
    EXPECT_EQ(got->GetAttachmentName().Length(), 0);
    EXPECT_EQ(got->GetAttachmentKey().Length(), 0);
}

// Writes items at the edges of their ranges and reads them back with the same codec. What may
// differ afterwards is listed by the expectations: the synced flag is set, and record stamps are
// one higher.
TEST_F(SyncCodecTest, DiffReadsBackAsTheItemsThatWereWritten)
{
    CTypesList types;
    auto* type = new CTypeItem();
    type->SetUID(CodecUid(1));
    type->SetName(UserBytes("Wine"));
    // The negative icon id, and the negative stamp below, have to come back with their sign
    // although they travel as text.
    type->SetIconID(-1);
    type->SetMask(0x3FF);
    for (int i = 0; i < 10; ++i)
        type->SetFieldLabel(i, UserBytes("label " + std::to_string(i)));
    type->SetTimeStamp(-5);
    types.AddItem(type);
    CCategoryList categories;
    auto* category = new CCategoryItem();
    category->SetUID(CodecUid(2));
    category->SetName(UserBytes("Cellar"));
    category->SetDeleted(true);
    category->SetTimeStamp(77);
    categories.AddItem(category);
    CRecordList records;
    // The largest signed id; together with the -2 below it covers both halves of the unsigned
    // 32-bit range in which record ids travel.
    CRecord* custom = MakeRecord(0x7FFFFFFF, "Chateau");
    custom->SetCategoryUID(CodecUid(2));
    custom->SetTypeUID(CodecUid(1));
    custom->SetCustom(1);
    custom->SetIconID(9);
    custom->SetMask(6);
    for (int i = 0; i < 10; ++i)
        custom->SetOwnLabel(i, UserBytes("own " + std::to_string(i)));
    // Stops before index 9, because the tenth value changes its layout on the way and gets a date
    // of its own below.
    for (int i = 1; i < 9; ++i)
        custom->SetValue(i, UserBytes("value " + std::to_string(i)));
    // Goes out as 2013-05-01 00:00:00 +0000 and is turned back into the long form when read, so it
    // is checked by its text and not with SameBytes.
    custom->SetValue(9, UserBytes("May 01, 2013"));
    custom->SetNotes(UserBytes("notes"));
    records.AddItem(custom);
    CRecord* deleted = MakeRecord(-2, "negative id, deleted");  // 0xFFFFFFFE as unsigned
    deleted->SetDeleted(true);
    records.AddItem(deleted);

    const std::string text = codec.BuildSyncDiff(types, records, categories, 5);
    CTypesList gotTypes;
    CCategoryList gotCategories;
    CRecordList gotRecords;
    std::int32_t stamp = 0;
    ASSERT_TRUE(codec.ParseSyncDiff(text, gotTypes, gotCategories, gotRecords, stamp));
    EXPECT_EQ(stamp, 5);

    ASSERT_EQ(gotTypes.GetCount(), 1);
    const auto* t = static_cast<const CTypeItem*>(gotTypes.GetAt(0));
    EXPECT_EQ(t->GetUID(), CodecUid(1));
    EXPECT_TRUE(SameBytes(t->GetName(), type->GetName()));
    EXPECT_EQ(t->GetIconID(), -1);
    EXPECT_EQ(t->GetMask(), 0x3FF);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(SameBytes(t->GetFieldLabel(i), type->GetFieldLabel(i))) << i;
    EXPECT_EQ(t->GetTimeStamp(), -5);
    // The type was written without the synced flag and comes in with it: the service already has
    // what it sent. For records this flag is what keeps them out of the next upload.
    EXPECT_EQ(t->GetFlags(), CBaseItem::kFlagSynced);

    ASSERT_EQ(gotCategories.GetCount(), 1);
    const auto* c = static_cast<const CCategoryItem*>(gotCategories.GetAt(0));
    EXPECT_EQ(c->GetUID(), CodecUid(2));
    EXPECT_EQ(Text(c->GetName()), "Cellar");
    EXPECT_EQ(c->GetTimeStamp(), 77);
    // The deletion survives the trip next to the synced flag, so a downloaded item can be both.
    EXPECT_EQ(c->GetFlags(), CBaseItem::kFlagSynced | CBaseItem::kFlagDeleted);

    ASSERT_EQ(gotRecords.GetCount(), 2);
    const auto* r = static_cast<const CRecord*>(gotRecords.GetAt(0));
    EXPECT_EQ(r->GetUID(), custom->GetUID());
    EXPECT_EQ(r->GetDUID(), 0x7FFFFFFF);
    EXPECT_EQ(r->GetCategoryUID(), CodecUid(2));  // among the downloaded categories
    EXPECT_EQ(r->GetTypeUID(), CodecUid(1));
    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE(SameBytes(r->GetValue(i), custom->GetValue(i))) << i;
    EXPECT_EQ(Text(r->GetValue(9)), "May 01, 2013");
    EXPECT_TRUE(SameBytes(r->GetNotes(), custom->GetNotes()));
    EXPECT_TRUE(r->IsCustom());
    EXPECT_EQ(r->GetIconID(true), 9);
    EXPECT_EQ(r->GetMask(true), 6);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(SameBytes(r->GetOwnLabel(i), custom->GetOwnLabel(i))) << i;
    EXPECT_FALSE(r->HasAttachment());
    // The writer sent 1000 plus one, and the reader takes the number as it stands without
    // subtracting the one again.
    EXPECT_EQ(r->GetTimeStamp(), 1001);
    EXPECT_EQ(r->GetFlags(), CBaseItem::kFlagSynced);

    const auto* d = static_cast<const CRecord*>(gotRecords.GetAt(1));
    EXPECT_EQ(d->GetDUID(), -2);
    EXPECT_TRUE(d->IsDeleted());
    // The field row of a record that is not custom consists of empty cells. Reading it must not
    // blank the labels, so label 3 keeps the default that a new record has.
    EXPECT_FALSE(d->IsCustom());
    EXPECT_EQ(Text(d->GetOwnLabel(3)), "Field 3");
    EXPECT_EQ(Text(d->GetNotes()), "");
}

// Covers both directions: what the upload makes of a stored tenth value, and what the download
// makes of a received one. A text that is no valid date is left alone each way, since the user may
// keep anything in that value.
TEST_F(SyncCodecTest, TenthValueChangesLayoutOnlyWhenItIsADate)
{
    struct Case
    {
        const char* stored;
        const char* wire;  // what the upload sends; null: the stored ciphertext unchanged
    };
    // A long date goes out as midnight with offset +0000, spaces around it are tolerated, and a
    // text already in the wire layout keeps its time and offset. Refused are a day the month does
    // not have, a word that merely starts like a month, and an hour of 25.
    const Case upload[] = {
        {"May 01, 2013", "2013-05-01 00:00:00 +0000"},
        {"  December 31, 1999 ", "1999-12-31 00:00:00 +0000"},
        {"2013-05-01 10:20:30 +0200", "2013-05-01 10:20:30 +0200"},
        {"February 30, 2013", nullptr},
        {"Mayday 01, 2013", nullptr},
        {"see notes", nullptr},
        {"2013-05-01 25:00:00 +0000", nullptr},
        {"", nullptr},
    };
    for (const Case& c : upload) {
        CRecordList records;
        CRecord* record = MakeRecord(1, "r");
        record->SetValue(9, UserBytes(c.stored));
        records.AddItem(record);
        const pt::ptree root = Json(codec.BuildSyncDiff(CTypesList(), records, CCategoryList(), 0));
        const auto rows = Rows(root.get_child("records"), "data");
        ASSERT_EQ(rows.size(), 1u);
        // For a text that is no date the cell has to equal the stored ciphertext, which is more
        // than decrypting to the same words.
        if (c.wire)
            EXPECT_EQ(rows[0][13], Cipher(c.wire)) << c.stored;
        else
            EXPECT_EQ(rows[0][13], cloud::EncodeCell(record->GetValue(9))) << c.stored;
    }

    // The same struct with its members in other roles: stored is now the text received and wire
    // the long date expected, with null for no conversion. Time and offset are dropped, a long
    // date passes through, and month 13 or a '*' in place of the sign is refused.
    const Case download[] = {
        {"2013-05-01 10:20:30 +0200", "May 01, 2013"},
        {"2013-05-01 00:00:00 -0130", "May 01, 2013"},
        {"May 01, 2013", "May 01, 2013"},
        {"2013-13-01 00:00:00 +0000", nullptr},
        {"2013-05-01 00:00:00 *0000", nullptr},
        {"12345678901234567890123456", nullptr},
        {"hello", nullptr},
    };
    for (const Case& c : download) {
        EXPECT_EQ(cloud::ToLongDateText(c.stored), c.wire ? std::optional<std::string>(c.wire) : std::nullopt)
            << c.stored;
    }
    // And through the reader: an unconverted text keeps its exact bytes.
    CRecordList records;
    CRecord* record = MakeRecord(1, "r");
    record->SetValue(9, UserBytes("see notes"));
    records.AddItem(record);
    const std::string text = codec.BuildSyncDiff(CTypesList(), records, CCategoryList(), 0);
    CTypesList t;
    CCategoryList c;
    CRecordList got;
    std::int32_t stamp = 0;
    ASSERT_TRUE(codec.ParseSyncDiff(text, t, c, got, stamp));
    ASSERT_EQ(got.GetCount(), 1);
    EXPECT_TRUE(SameBytes(static_cast<CRecord*>(got.GetAt(0))->GetValue(9), record->GetValue(9)));
}

namespace {

// A downloaded diff written by hand, as a service might send it.
struct DiffText
{
    // Raw JSON that brings its own quotes, so a test can put a bare number here or a string that
    // is no number.
    std::string timeStamp = "\"1700000000\"";
    // Each entry is the finished JSON text of one row, normally made by Row(), so a test can also
    // slip in something that is not an array at all.
    std::vector<std::string> typeRows, categoryRows, recordRows, fieldRows;
    bool withFieldArray = true;

    // Puts quotes round the cells without escaping them. That holds for Base64 cells, which
    // contain neither quotes nor backslashes; a '/' stays as it is, which JSON allows, so the
    // reader meets it unescaped as well.
    static std::string Row(const std::vector<std::string>& cells)
    {
        std::string out = "[";
        for (std::size_t i = 0; i < cells.size(); ++i)
            out += (i ? ",\"" : "\"") + cells[i] + "\"";
        return out + "]";
    }
    static std::string Array(const std::vector<std::string>& rows)
    {
        std::string out = "[";
        for (std::size_t i = 0; i < rows.size(); ++i)
            out += (i ? "," : "") + rows[i];
        return out + "]";
    }
    // The column definitions are left empty, and the tests still expect the rows to be read: the
    // reader goes by the position of a cell, not by the column names.
    std::string Text() const
    {
        std::string out = "{\"timeStamp\":" + timeStamp + ",\"types\":{\"def\":[],\"data\":" + Array(typeRows) +
                          "},\"categories\":{\"def\":[],\"data\":" + Array(categoryRows) +
                          "},\"records\":{\"def\":[],\"data\":" + Array(recordRows) + ",\"fieldArrayDefArray\":[]";
        // When switched off the member is missing altogether, which is a different case from a
        // field array without rows.
        if (withFieldArray)
            out += ",\"fieldArray\":" + Array(fieldRows);
        return out + "}}";
    }
};

// The cells stand in the order of the category table: name, identifier, stamp, delete flag.
std::vector<std::string> CategoryCells(const std::string& uidText, const std::string& name)
{
    return {Cipher(name), Cell(uidText), Cell("10"), Cell("0")};
}

// Four leading cells, ten labels, the stamp and the delete flag make the 16 cells that a type row
// needs; a test shortens the result to get a damaged one.
std::vector<std::string> TypeCells(const std::string& uidText)
{
    std::vector<std::string> cells = {Cell(uidText), Cipher("type"), Cell("3"), Cell("1")};
    for (int i = 0; i < 10; ++i)
        cells.push_back(Cipher("l"));
    cells.push_back(Cell("10"));
    cells.push_back(Cell("0"));
    return cells;
}

// Makes all 19 cells of a record row: 4 identifiers, 10 values, the notes and 4 closing cells.
// Numbers and flags are passed as text so that a test can send ones no writer would, such as the
// id "x14" or a delete flag of 2.
std::vector<std::string> RecordCells(const std::string& uidText, const std::string& recordId,
                                     const std::string& categoryUid = "0000000000000000",
                                     const std::string& custom = "0", const std::string& deleted = "0")
{
    std::vector<std::string> cells = {Cell(uidText), Cell(recordId), Cell(categoryUid), Cell("0000000000000000")};
    for (int i = 0; i < 10; ++i)
        cells.push_back(Cipher("v"));
    cells.push_back("");
    cells.push_back(Cell("0"));
    cells.push_back(Cell(custom));
    cells.push_back(Cell("20"));
    cells.push_back(Cell(deleted));
    return cells;
}

}  // namespace

TEST_F(SyncCodecTest, DamagedRowsAreSkippedAndNeverReadPastTheirEnd)
{
    DiffText diff;
    // Two of the seven survive: the good one and the one in lower case, since hex digits count in
    // either case. The others fail on the length of the identifier, a letter that is no hex digit,
    // too few cells, or not being an array.
    diff.categoryRows = {DiffText::Row(CategoryCells("1234ABCD00000002", "good")),
                         DiffText::Row(CategoryCells("1234ABCD0000000", "15 digits")),
                         DiffText::Row(CategoryCells("1234ABCD000000021", "17 digits")),
                         DiffText::Row(CategoryCells("1234ABCD0000000G", "not hex")),
                         DiffText::Row(CategoryCells("1234abcd00000003", "lower case")),
                         DiffText::Row({Cipher("two cells only"), Cell("1234ABCD00000004")}),
                         "\"not a row\""};
    std::vector<std::string> shortType = TypeCells("1234ABCD00000006");
    // One cell less than the 16 needed, and the whole row is dropped; the cells that are there are
    // not used.
    shortType.pop_back();
    diff.typeRows = {DiffText::Row(TypeCells("1234ABCD00000005")), DiffText::Row(shortType)};
    // Record rows: category not in the download, in it, not in it either;
    // custom rows with a short field row and beyond the array's end;
    // a delete flag of 2; bad identifiers and record ids.
    diff.recordRows = {
        DiffText::Row(RecordCells("1234ABCD00000010", "10", "AAAAAAAAAAAAAAAA")),
        DiffText::Row(RecordCells("1234ABCD00000011", "11", "1234ABCD00000002", "1")),
        DiffText::Row(RecordCells("1234ABCD00000012", "12", "1234ABCD000000FF", "1", "2")),
        DiffText::Row(RecordCells("1234ABCD0000001", "13")),
        DiffText::Row(RecordCells("1234ABCD00000014", "x14")),
        DiffText::Row(RecordCells("1234ABCD00000015", "0")),
        DiffText::Row(RecordCells("1234ABCD00000016", "4294967296")),
        DiffText::Row(RecordCells("1234ABCD00000017", "17", "0000000000000000", "1")),
    };
    // Three cells where twelve are needed. The record at the same position stays but is read as
    // not custom, so it does not end up with part of its labels.
    std::vector<std::string> shortField = {Cell("5"), Cell("1"), Cipher("a")};
    diff.fieldRows = {DiffText::Row(std::vector<std::string>(12)), DiffText::Row(shortField),
                      DiffText::Row(std::vector<std::string>(12))};

    CTypesList types;
    CCategoryList categories;
    CRecordList records;
    // Starts at a value that the reply does not contain, so a stamp that was never written can be
    // told from one that was read.
    std::int32_t stamp = 9;
    // Damaged rows do not make the reply incomplete: the result is still true and the rest of the
    // tables is read.
    ASSERT_TRUE(codec.ParseSyncDiff(diff.Text(), types, categories, records, stamp));
    EXPECT_EQ(stamp, 1700000000);

    ASSERT_EQ(categories.GetCount(), 2);
    EXPECT_EQ(categories.GetAt(0)->GetUID(), UIDFromHexString("1234ABCD00000002"));
    EXPECT_EQ(categories.GetAt(1)->GetUID(), UIDFromHexString("1234ABCD00000003"));
    ASSERT_EQ(types.GetCount(), 1);

    // Four of the eight rows remain. Dropped are the one with a 15-digit identifier and those with
    // the ids x14, 0 and 4294967296; the last is 2^32, whose low 32 bits would be 0.
    ASSERT_EQ(records.GetCount(), 4);
    const auto* r10 = static_cast<const CRecord*>(records.GetAt(0));
    EXPECT_EQ(r10->GetCategoryUID(), UIDFromHexString("AAAAAAAAAAAAAAAA"));
    EXPECT_FALSE(r10->IsCustom());
    EXPECT_FALSE(r10->IsDeleted());
    const auto* r11 = static_cast<const CRecord*>(records.GetAt(1));
    EXPECT_EQ(r11->GetCategoryUID(), UIDFromHexString("1234ABCD00000002"));
    EXPECT_FALSE(r11->IsCustom()) << "a field row of three cells gives no own labels";
    const auto* r12 = static_cast<const CRecord*>(records.GetAt(2));
    EXPECT_EQ(r12->GetCategoryUID(), UIDFromHexString("1234ABCD000000FF")) << "kept for the merge to link";
    EXPECT_TRUE(r12->IsCustom());
    EXPECT_FALSE(r12->IsDeleted()) << "only the text 1 deletes";
    // Its row stands at index 7 of the record rows, while the field rows end at index 2.
    const auto* r17 = static_cast<const CRecord*>(records.GetAt(3));
    EXPECT_EQ(r17->GetDUID(), 17);
    EXPECT_FALSE(r17->IsCustom()) << "its position lies beyond the field array";
}

TEST_F(SyncCodecTest, UnreadableRepliesEndTheReadingWhereTheyFail)
{
    DiffText diff;
    diff.typeRows = {DiffText::Row(TypeCells("1234ABCD00000005"))};
    diff.categoryRows = {DiffText::Row(CategoryCells("1234ABCD00000002", "c"))};
    diff.recordRows = {DiffText::Row(RecordCells("1234ABCD00000010", "10"))};
    diff.fieldRows = {DiffText::Row(std::vector<std::string>(12))};

    // The three counts are the items expected in the lists after the call, and complete is its
    // return value. A reply that fails midway returns false and still leaves what was read before
    // that point, so a caller has to look at the result and not at the lists.
    struct Case
    {
        std::string text;
        int types, categories, records;
        std::int32_t stamp;
        bool complete;
    };
    // The types and categories come before the gap and are kept. No record is read, not even the
    // one whose row is intact, because the record table needs its field array.
    DiffText noFieldArray = diff;
    noFieldArray.withFieldArray = false;
    // The stamp is read first, so a bad one leaves all three lists empty and the caller's value of
    // 9 untouched.
    DiffText badStamp = diff;
    badStamp.timeStamp = "\"soon\"";
    // A bare number is accepted as a stamp just like a quoted one.
    DiffText numberStamp = diff;
    numberStamp.timeStamp = "123";
    const Case cases[] = {
        {diff.Text(), 1, 1, 1, 1700000000, true},
        {numberStamp.Text(), 1, 1, 1, 123, true},
        {noFieldArray.Text(), 1, 1, 0, 1700000000, false},
        {badStamp.Text(), 0, 0, 0, 9, false},
        {"", 0, 0, 0, 9, false},
        {"<html>Service unavailable</html>", 0, 0, 0, 9, false},
        {"{\"timeStamp\":\"5\",\"categories\":{}}", 0, 0, 0, 5, false},
    };
    for (const Case& c : cases) {
        CTypesList types;
        CCategoryList categories;
        CRecordList records;
        std::int32_t stamp = 9;
        EXPECT_EQ(codec.ParseSyncDiff(c.text, types, categories, records, stamp), c.complete) << c.text;
        EXPECT_EQ(types.GetCount(), c.types) << c.text;
        EXPECT_EQ(categories.GetCount(), c.categories) << c.text;
        EXPECT_EQ(records.GetCount(), c.records) << c.text;
        EXPECT_EQ(stamp, c.stamp) << c.text;
    }
}

// The stored sync time is signed 32-bit: a stamp that does not fit is no
// stamp, never its low 32 bits (99999999999 would read as 1215752191).
TEST_F(SyncCodecTest, TimeStampsThatDoNotFitThirtyTwoBitsEndTheReading)
{
    struct Case
    {
        const char* stamp;
        bool read;
        std::int32_t expected;
    };
    // Both ends of the signed range are accepted and one step beyond either is refused. The lowest
    // value is written as a subtraction because 2147483648 by itself does not fit an int. The
    // refused 18446744073709551616 is 2^64, which would wrap to 0 even in 64 bits.
    const Case cases[] = {
        {"\"1700000000\"", true, 1700000000},
        {"\"2147483647\"", true, 2147483647},
        {"\"-2147483648\"", true, -2147483647 - 1},
        {"\"0\"", true, 0},
        {"\"99999999999\"", false, 9},
        {"99999999999", false, 9},
        {"\"2147483648\"", false, 9},
        {"\"-2147483649\"", false, 9},
        {"\"5994967296\"", false, 9},  // 2^32 + 1700000000
        {"\"18446744073709551616\"", false, 9},
        {"\"99999999999999999999999999\"", false, 9},
    };
    for (const Case& c : cases) {
        DiffText diff;
        diff.timeStamp = c.stamp;
        // One good type row follows the stamp, so the count of types shows whether the reading
        // went on.
        diff.typeRows = {DiffText::Row(TypeCells("1234ABCD00000005"))};
        CTypesList types;
        CCategoryList categories;
        CRecordList records;
        std::int32_t stamp = 9;
        EXPECT_EQ(codec.ParseSyncDiff(diff.Text(), types, categories, records, stamp), c.read) << c.stamp;
        EXPECT_EQ(stamp, c.expected) << c.stamp;
        EXPECT_EQ(types.GetCount(), c.read ? 1 : 0) << c.stamp << ": nothing is read past a bad stamp";
    }
}

TEST_F(SyncCodecTest, ResultRepliesGiveOneEntryPerRow)
{
    // An entry left from before, which has to be gone after the call: the parser replaces the
    // contents of the vector and does not append to them.
    std::vector<SyncResultEntry> entries = {{SyncItemKind::Type, "stale", 1}};
    CSyncDiffCodec::ParseSaveResult(
        "{\"types\":[[\"1234ABCD00000001\",\"1\"],[\"short\"]],"
        "\"categories\":[[\"1234ABCD00000002\",\"262\"]],\"records\":[[\"123456\",\"6\"],[\"7\",\"x\"]]}",
        entries);
    // Five rows give four entries, in the order types, categories, records: the row with a single
    // cell has no status and is passed over.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].kind, SyncItemKind::Type);
    EXPECT_EQ(entries[0].id, "1234ABCD00000001");
    EXPECT_EQ(entries[0].status, 1);
    EXPECT_EQ(entries[1].kind, SyncItemKind::Category);
    // 262 is 256 + 6, so 6 remains of it.
    EXPECT_EQ(entries[1].status, 6) << "the low 8 bits of 262";
    EXPECT_EQ(entries[2].kind, SyncItemKind::Record);
    EXPECT_EQ(entries[2].id, "123456");
    EXPECT_EQ(entries[2].status, 6);
    // A status that is no number counts as 0; the row still gives its entry.
    EXPECT_EQ(entries[3].status, 0);

    // The categories are missing, so the reading stops after the type and the record that follows
    // gives no entry.
    CSyncDiffCodec::ParseSaveResult("{\"types\":[[\"1234ABCD00000001\",\"2\"]],\"records\":[[\"1\",\"1\"]]}", entries);
    ASSERT_EQ(entries.size(), 1u) << "a missing member ends the reading";
    // Even a text that cannot be parsed clears the entries of the call before, so old
    // confirmations are not taken for new ones.
    CSyncDiffCodec::ParseSaveResult("not json", entries);
    EXPECT_TRUE(entries.empty());

    // Icon results come under a member of their own. Status 2 confirms an icon, status 3 does not.
    CSyncDiffCodec::ParseIconResult("{\"icon\":[[\"1001\",\"2\"],[\"1002\",\"3\"]]}", entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, SyncItemKind::CustomIcon);
    EXPECT_TRUE(entries[0].Confirms());
    EXPECT_FALSE(entries[1].Confirms());
}

// An attachment is listed when its record has one, is neither synced nor deleted, and its file
// exists. The refused records below each break just one of these conditions, so each condition is
// tested by itself.
TEST_F(SyncCodecTest, AttachmentDefinitionDescribesWhatGoesUpAndFillsTheArchiveIds)
{
    ASSERT_TRUE(QDir().mkpath(FilesPath("")));
    CRecordList records;
    auto add = [&](std::int32_t id, bool attached, bool synced, bool deleted, bool file) {
        CRecord* record = MakeRecord(id, "r");
        if (attached) {
            record->SetAttachmentName(UserBytes("photo " + std::to_string(id) + ".jpg"));
            record->SetAttachmentKey(UserBytes("key" + std::to_string(id)));
        }
        record->SetSynced(synced);
        record->SetDeleted(deleted);
        // The file name is asked of the record even when it has no attachment, so record 3 has its
        // file in place and is left out for the missing attachment alone.
        if (file) {
            EXPECT_TRUE(WriteFile(FilesPath(record->GetAttachmentFileName()), "x"));
        }
        records.AddItem(record);
    };
    add(0xAB, true, false, false, true);    // goes up
    add(2, true, true, false, true);        // already synced
    add(3, false, false, false, true);      // no attachment
    add(4, true, false, true, true);        // deleted
    add(5, true, false, false, false);      // file missing
    add(0x10, true, false, false, true);    // goes up

    // An id from before that must be gone afterwards: the builder starts the set afresh.
    ids = {99};
    const std::string text = codec.BuildAttachmentDefinition(records, FilesPath(""));
    EXPECT_EQ(ids, (std::set<std::uint32_t>{0x10, 0xAB}));
    const pt::ptree root = Json(text);
    EXPECT_EQ(Strings(root.get_child("def")),
              (std::vector<std::string>{"DUID", "ENCRYPTIONKEY", "ATTACHMENTNAME", "fldtimeStamp"}));
    const auto rows = Rows(root, "data");
    ASSERT_EQ(rows.size(), 2u);
    // The rows follow the record list, so 0xAB comes first as decimal 171, though the set of ids
    // sorts it last. Key and name are encrypted, and the stamp is the record's 1000 plus one, as
    // in the diff.
    EXPECT_EQ(rows[0], (std::vector<std::string>{Cell("171"), Cipher("key171"), Cipher("photo 171.jpg"), Cell("1001")}));

    // Read back into downloaded records: every record with that id, nothing else.
    CRecordList downloaded;
    downloaded.AddItem(MakeRecord(0xAB, "a"));
    downloaded.AddItem(MakeRecord(0x55, "b"));
    // A cut-off text reads nothing.
    EXPECT_TRUE(codec.ApplyAttachmentDefinition(text.substr(0, text.size() / 2), downloaded).empty());
    // The result names the ids found in the text, not the records changed: 0x10 is in it although
    // no downloaded record has that id.
    EXPECT_EQ(codec.ApplyAttachmentDefinition(text, downloaded), (std::set<std::uint32_t>{0x10, 0xAB}));
    const auto* got = static_cast<const CRecord*>(downloaded.GetAt(0));
    EXPECT_EQ(Text(got->GetAttachmentName()), "photo 171.jpg");
    EXPECT_EQ(Text(got->GetAttachmentKey()), "key171");
    EXPECT_FALSE(static_cast<const CRecord*>(downloaded.GetAt(1))->HasAttachment());
}

TEST_F(SyncCodecTest, IconDefinitionListsOnlyNumberedImages)
{
    const QString folder = Path("SyncIcons");
    // Creates the icon folder itself as well, and inside it a folder whose name would pass for an
    // image if the builder looked at names alone.
    ASSERT_TRUE(QDir().mkpath(folder + "/2000.png"));  // a folder, not an image
    // Just 1001.png and 17.png count. The others fail on an extension in capitals or of another
    // kind, letters in the name, or a number that does not fit 32 bits.
    for (const char* name : {"1001.png", "17.png", "18.PNG", "abc.png", "1002.jpg", "12x.png", "99999999999.png"})
        ASSERT_TRUE(WriteFile(folder + "/" + name, "png"));
    ids = {5};
    const pt::ptree root = Json(codec.BuildIconDefinition(folder));
    EXPECT_EQ(ids, (std::set<std::uint32_t>{17, 1001}));
    EXPECT_EQ(Strings(root.get_child("def")), std::vector<std::string>{"ICONID"});
    const auto rows = Rows(root, "data");
    // The rows go by number, 17 before 1001; sorted by file name they would come the other way
    // round.
    EXPECT_EQ(rows, (std::vector<std::vector<std::string>>{{Cell("17")}, {Cell("1001")}}));

    // A cell has to be a number from end to end. "12a" is not cut down to 12, and a text with a
    // path in it gives no id.
    EXPECT_EQ(codec.ApplyIconDefinition("{\"def\":[\"ICONID\"],\"data\":[[\"" + Cell("1001") + "\"],[\"" +
                                        Cell("../x") + "\"],[\"" + Cell("12a") + "\"]]}"),
              std::set<std::uint32_t>{1001});
    // A table without rows arrives as an empty string, the form the writer uses too, and gives no
    // ids.
    EXPECT_TRUE(codec.ApplyIconDefinition("{\"def\":[\"ICONID\"],\"data\":\"\"}").empty());
}

// A one-block text that holds control bytes goes up in its two-block form,
// which the other desktops' check takes alone and which reads as the same
// text; longer texts and texts without them go as stored.
TEST_F(SyncCodecTest, OneBlockTextsWithControlBytesGoInTwoBlocks)
{
    const struct
    {
        // The second member is the size of the ciphertext expected in the cell. "Ti\vtle" has 6
        // bytes and would fit one 8-byte block like "Title", but has to come out as 16; the last
        // two have 15 and 14 bytes and need 16 in any case.
        std::string text;
        std::size_t cellBytes;
    } kCases[] = {{"Ti\vtle", 16}, {"esc\x1B", 16}, {"Title", 8}, {"a line\vand more", 16}, {"page\f and more", 16}};
    CRecordList records;
    std::uint32_t id = 0;
    for (const auto& c : kCases)
        records.AddItem(MakeRecord(++id, c.text));
    const std::string text = codec.BuildSyncDiff(CTypesList(), records, CCategoryList(), 5);
    const auto rows = Rows(Json(text).get_child("records"), "data");
    ASSERT_EQ(rows.size(), std::size(kCases));
    const auto key = GetDatabaseCipher();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(kCases[r].text);
        // Cell 4 is VALUE1, the title. Taking off the Base64 layer leaves the ciphertext, whose
        // length tells one block from two.
        const std::string sealed = cloud::DecodeCell(rows[r][4]);
        EXPECT_EQ(sealed.size(), kCases[r].cellBytes);
        // The longer form must not change what is read: the extra block may not add characters to
        // the text.
        EXPECT_EQ(key->DecryptText(sealed.data(), sealed.size()), kCases[r].text);
        EXPECT_TRUE(key->IsTextOfThisKey(sealed.data(), sealed.size()));
    }
}

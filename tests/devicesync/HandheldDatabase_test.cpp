// The handheld database file: what the desktop reads from it and writes back.
#include "HandheldFixture.h"

#include "core/Blowfish.h"
#include "core/CategoryList.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "devicesync/HandheldDatabase.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace handheldtest;

namespace {

// Checks CHandheldSQLiteDB against real handheld files. A test describes the file's rows with
// Handheld() and writes them with WriteHandheld; the class then reads them into wallet lists, and
// the tests that go on to write open the same file again and look at the result through
// ReadHandheld. One db object and its side list serve both passes, since a record row comes back
// with values such as deviceA that the tests never set on the wallet's lists. Each pass is its own
// open and close.
class HandheldDatabase : public HandheldSyncTest
{
protected:
    QString Path() const { return QString::fromStdString(m_handheldPath); }

    // Records point to the types they were read with, so the types are declared first: members are
    // destroyed in reverse order, and the records go before the types they refer to.
    struct Lists
    {
        CCategoryList categories;
        CTypesList types;
        CRecordList records;
    };

    // Types are read before records because ReadRecords takes the type list to link each record to
    // its type. The file stays open, so the caller closes it before opening it for writing. A
    // failed open ends only this helper: the calling test goes on, with empty lists.
    void ReadAllInto(CHandheldSQLiteDB& db, Lists& lists)
    {
        ASSERT_TRUE(db.OpenForReading(Path()));
        db.ReadCategories(lists.categories);
        db.ReadTypes(lists.types);
        db.ReadRecords(lists.records, lists.types);
    }

    // The vector holds the list's own items, not copies, so the list must outlive the write it is
    // passed to.
    static ItemVec Items(const CBaseList& list)
    {
        ItemVec items;
        for (int i = 0; i < list.GetCount(); ++i)
            items.push_back(list.GetAt(i));
        return items;
    }
};

TEST_F(HandheldDatabase, WrittenAndReadBackColumnForColumn)
{
    auto hh = Handheld();
    hh.info->name = "Pocket";
    hh.info->text6 = "six";
    hh.info->text7 = "seven";
    hh.info->creationTime = 12.5;
    hh.categories.push_back({HexId(1), Enc("Web"), 11});
    hh.categories.push_back({HexId(2), "", 12});
    vkpeer::HandheldType type;
    type.uid = HexId(3);
    type.name = Enc("Login");
    type.icon = 7;
    // The mask has a bit above the low sixteen: 0x10005 is 65536 + 5, and the reader is expected
    // to hand on 5.
    type.mask = 0x10005;
    type.labels[0] = Enc("User");
    type.stamp = 13;
    hh.types.push_back(type);
    auto record = HandheldRecord(42, "Bank", 1234, true);
    record.categoryUid = HexId(1);
    record.typeUid = HexId(3);
    // The wallet shows this value as a long date, "January 05, 2013", and writing turns it back
    // into the handheld's form. Only the first ten characters are compared afterwards, so the time
    // and zone are left open.
    record.values[9] = Enc("2013-01-05 14:30:00 +0100");
    record.notes = Enc("notes");
    record.deviceA = 77;
    record.deviceB = 88;
    record.custom = 1;
    record.customTypeUid = HexId(50);
    hh.records.push_back(record);
    vkpeer::HandheldCustomType custom;
    custom.uid = HexId(50);
    custom.name = Enc("Login");
    custom.icon = 9;
    custom.mask = 3;
    custom.labels[0] = Enc("Own label");
    hh.customTypes.push_back(custom);
    WriteHandheld(hh);

    CiPhoneRecordList side;
    CHandheldSQLiteDB db(CHandheldSQLiteDB::EKind::iPhone, side);
    Lists lists;
    ReadAllInto(db, lists);
    DeviceDBInfo info;
    ASSERT_TRUE(db.ReadDatabaseInfo(info));
    EXPECT_EQ(info.name, "Pocket");
    EXPECT_EQ(info.version, 9);
    EXPECT_EQ(info.verifier.size(), 40u);
    EXPECT_EQ(info.text6, "six");
    EXPECT_EQ(info.text7, "seven");
    EXPECT_DOUBLE_EQ(info.creationTime, 12.5);
    // The iPhone reader drops the category without a name.
    EXPECT_EQ(lists.categories.GetCount(), 1);
    ASSERT_EQ(lists.types.GetCount(), 1);
    EXPECT_EQ(static_cast<CTypeItem*>(lists.types.GetAt(0))->GetMask(), 5);
    ASSERT_EQ(lists.records.GetCount(), 1);
    auto* r = static_cast<CRecord*>(lists.records.GetAt(0));
    EXPECT_EQ(r->GetValue(9).GetText(), "January 05, 2013");
    EXPECT_EQ(r->GetOwnLabel(0).GetText(), "Own label");
    EXPECT_EQ(r->GetIconID(true), 9);
    // The link is the very object in the type list, not an equal copy, which is why the same lists
    // can be handed to the write below.
    EXPECT_EQ(r->GetType(), lists.types.GetAt(0));
    db.Close();

    ASSERT_TRUE(db.OpenForWriting(Path()));
    db.WriteCategories(Items(lists.categories));
    db.WriteTypes(Items(lists.types));
    db.WriteRecords(Items(lists.records), Items(lists.types));
    db.Close();
    EXPECT_EQ(db.GetFailedRows(), 0);
    const auto back = ReadHandheld();
    EXPECT_EQ(back.info->name, "Pocket");  // the information row stays
    ASSERT_EQ(back.records.size(), 1u);
    const auto& w = back.records[0];
    EXPECT_EQ(w.uid, record.uid);
    EXPECT_EQ(w.recordId, 42);
    EXPECT_EQ(w.categoryUid, HexId(1));
    EXPECT_EQ(w.typeUid, HexId(3));
    EXPECT_EQ(Dec(w.values[0]), "Bank");
    EXPECT_EQ(Dec(w.values[9]).substr(0, 10), "2013-01-05");
    // An empty text goes to the handheld as the one encrypted block it has
    // always been given, and reads back as empty.
    const std::vector<std::uint8_t> block = GetDatabaseCipher()->EncryptString({});
    const std::string emptyBlock(block.begin(), block.end());
    // Blowfish works in blocks of 64 bits, so a single block is 8 bytes.
    EXPECT_EQ(emptyBlock.size(), 8u);
    EXPECT_EQ(w.values[1], emptyBlock);
    EXPECT_EQ(back.types[0].labels[1], emptyBlock);
    EXPECT_EQ(Dec(w.values[1]), "");
    EXPECT_EQ(Dec(w.notes), "notes");
    EXPECT_EQ(w.deviceA, 77);
    EXPECT_EQ(w.deviceB, 88);
    EXPECT_EQ(w.custom, 1);
    EXPECT_EQ(w.stamp, 1234);
    EXPECT_EQ(Dec(w.attachmentName), "Bank.txt");
    ASSERT_TRUE(w.customTypeUid);
    ASSERT_EQ(back.customTypes.size(), 1u);
    // Compared with the record's own link rather than HexId(50): what counts is that record and
    // layout agree, whatever identifier the write gives them.
    EXPECT_EQ(back.customTypes[0].uid, *w.customTypeUid);
    EXPECT_EQ(Dec(*back.customTypes[0].labels[0]), "Own label");
    // A label the custom type never had stays without a value, unlike labels[1] of the ordinary
    // type above, which is written as the empty block.
    EXPECT_FALSE(back.customTypes[0].labels[1]);
    EXPECT_EQ(back.categories.size(), 1u);
    EXPECT_EQ(back.types.size(), 1u);
    // Writing the record has used up its entry in the side list, so nothing is left over for a
    // later pass.
    EXPECT_EQ(side.GetCount(), 0u);
}

// A handheld may name any icon id; the wallet only ever gets one this desktop
// can show, as with a cloud sync: a built-in icon, or a user icon's number
// (its file comes with the sync's icons, after the merge).
TEST_F(HandheldDatabase, IconIdsTheDesktopDoesNotHaveFallBack)
{
    struct Case { int typeIcon, customIcon, typeWanted, customWanted; };
    // A refused type icon becomes 24 and a refused own icon 0. The large and negative numbers also
    // catch a check made after cutting to 16 bits: 70000 would turn into 4464, 0x10000 into 0 and
    // -2 into 65534. 0xFFFF is the largest number here that is kept, while 1000 and 777 are
    // refused.
    for (const Case c : {Case{7, 9, 7, 9}, Case{5000, 1002, 5000, 1002}, Case{70000, 777, 24, 0},
                         Case{-2, 1000, 24, 0}, Case{0x10000, 0xFFFF, 24, 0xFFFF}}) {
        SCOPED_TRACE(c.typeIcon);
        auto hh = Handheld();
        vkpeer::HandheldType type;
        type.uid = HexId(3);
        type.name = Enc("Login");
        type.icon = c.typeIcon;
        hh.types.push_back(type);
        auto record = HandheldRecord(42, "Bank", 1234, false);
        record.typeUid = HexId(3);
        record.custom = 1;
        record.customTypeUid = HexId(50);
        hh.records.push_back(record);
        vkpeer::HandheldCustomType custom;
        custom.uid = HexId(50);
        custom.name = Enc("Login");
        custom.icon = c.customIcon;
        hh.customTypes.push_back(custom);
        WriteHandheld(hh);

        CiPhoneRecordList side;
        CHandheldSQLiteDB db(CHandheldSQLiteDB::EKind::iPhone, side);
        Lists lists;
        ReadAllInto(db, lists);
        ASSERT_EQ(lists.types.GetCount(), 1);
        EXPECT_EQ(static_cast<CTypeItem*>(lists.types.GetAt(0))->GetIconID(), c.typeWanted);
        ASSERT_EQ(lists.records.GetCount(), 1);
        EXPECT_EQ(static_cast<CRecord*>(lists.records.GetAt(0))->GetIconID(true), c.customWanted);
        db.Close();
    }
}

TEST_F(HandheldDatabase, CustomTypeIdentifierIsNeverPartOfTheStatement)
{
    auto hh = Handheld();
    auto record = HandheldRecord(42, "Bank", 1);
    record.custom = 1;
    // Pasted between quotes, this text would make the condition UID = 'X' OR UID = 'B' and fetch
    // the other layout's row. Taken as a plain value it equals no identifier in the table, so the
    // label of "B" must not reach the record.
    record.customTypeUid = "X' OR UID = 'B";
    hh.records.push_back(record);
    vkpeer::HandheldCustomType other;
    other.uid = "B";
    other.labels[0] = Enc("someone else's label");
    hh.customTypes.push_back(other);
    WriteHandheld(hh);
    CiPhoneRecordList side;
    CHandheldSQLiteDB db(CHandheldSQLiteDB::EKind::Android, side);
    Lists lists;
    ReadAllInto(db, lists);
    ASSERT_EQ(lists.records.GetCount(), 1);
    EXPECT_NE(static_cast<CRecord*>(lists.records.GetAt(0))->GetOwnLabel(0).GetText(), "someone else's label");
}

// Before anything is read the desktop's rows are tried in the tables and
// taken back: the file read is the file that came, with nothing beside it.
TEST_F(HandheldDatabase, ReadingLeavesTheFileAsItCame)
{
    auto hh = Handheld();
    auto record = HandheldRecord(42, "Bank", 1);
    record.custom = 1;
    // No custom type with this identifier is in the file, so the reader meets a link that leads
    // nowhere and must not add a row for it.
    record.customTypeUid = HexId(0xC0DE);
    hh.records.push_back(record);
    WriteHandheld(hh);
    const std::string before = ReadAll(Path());
    CiPhoneRecordList side;
    CHandheldSQLiteDB db(CHandheldSQLiteDB::EKind::iPhone, side);
    Lists lists;
    ReadAllInto(db, lists);
    db.Close();
    EXPECT_EQ(lists.records.GetCount(), 1);
    EXPECT_EQ(ReadAll(Path()), before);
    // SQLite keeps its rollback journal under this name while a transaction is open; one left here
    // would mean the trial rows were not fully taken back.
    EXPECT_FALSE(QFileInfo::exists(Path() + "-journal"));
}

TEST_F(HandheldDatabase, EachReadPassStartsWithAnEmptySideList)
{
    auto hh = Handheld();
    auto record = HandheldRecord(42, "Bank", 1);
    record.uid = HexId(0xAAAA);
    record.deviceA = 1;
    hh.records.push_back(record);
    WriteHandheld(hh);
    CiPhoneRecordList side;
    CHandheldSQLiteDB db(CHandheldSQLiteDB::EKind::iPhone, side);
    Lists stale;
    ReadAllInto(db, stale);  // read, never written back
    db.Close();

    // The same record id 42 now has another uid and deviceA. Had the first pass's side entry
    // survived, the write could pick it and store 0xAAAA and 1 instead of 0xBBBB and 2.
    record.uid = HexId(0xBBBB);
    record.deviceA = 2;
    hh.records = {record};
    WriteHandheld(hh);
    Lists lists;
    ReadAllInto(db, lists);
    db.Close();
    ASSERT_TRUE(db.OpenForWriting(Path()));
    db.WriteRecords(Items(lists.records), {});
    db.Close();
    const auto back = ReadHandheld();
    ASSERT_EQ(back.records.size(), 1u);
    EXPECT_EQ(back.records[0].uid, HexId(0xBBBB));
    EXPECT_EQ(back.records[0].deviceA, 2);
}

TEST_F(HandheldDatabase, InsertionThatCannotOpenTheFileIsTriedAFewTimesOnly)
{
    auto hh = Handheld();
    hh.records.push_back(HandheldRecord(1, "one", 1));
    hh.records.push_back(HandheldRecord(2, "two", 1));
    const std::string folder = home.Base() + "/vanishing";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/handheld.db";
    WriteHandheld(hh, path);
    CiPhoneRecordList side;
    CHandheldSQLiteDB db(CHandheldSQLiteDB::EKind::iPhone, side);
    Lists lists;
    ASSERT_TRUE(db.OpenForReading(QString::fromStdString(path)));
    db.ReadRecords(lists.records, lists.types);
    db.Close();
    // Opened while the file still exists, so that it is the insertions that fail and not the
    // opening: on Unix an open file stays usable after its name is removed.
    ASSERT_TRUE(db.OpenForWriting(QString::fromStdString(path)));
    // The folder goes while the file is open: no journal can be made, so
    // every insertion answers that the file cannot be opened.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // rmdir takes only an empty folder, so the file has to go first.
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    db.WriteRecords(Items(lists.records), {});
    db.Close();
    // Two records, two failures: a row counts once however many times it was tried. Reaching this
    // line at all shows that the retries end.
    EXPECT_EQ(db.GetFailedRows(), 2);
}

TEST_F(HandheldDatabase, AndroidReadsLocalRecordsAndWritesDeletions)
{
    auto hh = Handheld();
    hh.categories.push_back({HexId(2), "", 12});
    hh.localRecords = {"17", "-3"};
    WriteHandheld(hh);
    CiPhoneRecordList side;
    CHandheldSQLiteDB db(CHandheldSQLiteDB::EKind::Android, side);
    Lists lists;
    ReadAllInto(db, lists);
    EXPECT_EQ(lists.categories.GetCount(), 1);  // Android keeps a category without name
    std::vector<std::string> local;
    // Needs the file still open from ReadAllInto, hence before Close. The ids come back as text in
    // the file's order, the negative one included.
    db.ReadLocalRecords(local);
    EXPECT_EQ(local, (std::vector<std::string>{"17", "-3"}));
    db.Close();
    ASSERT_TRUE(db.OpenForWriting(Path()));
    // The ids arrive as text and are stored as numbers: "17" becomes 17, while "x", which is no
    // number, still gets its row, with record id 0.
    db.WriteDeletedRecords({"17", "x"});
    db.Close();
    const auto back = ReadHandheld();
    ASSERT_EQ(back.deletedRecords.size(), 2u);
    EXPECT_EQ(back.deletedRecords[0].second, 17);
    EXPECT_EQ(back.deletedRecords[1].second, 0);
    EXPECT_EQ(back.localRecords.size(), 2u);  // left as it was
}

} // namespace

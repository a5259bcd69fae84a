/*
 * Checks the SQLite storage of a wallet from both ends: what the session writes is inspected with
 * raw SQL, and what raw SQL writes is read back through the session. Reads follow one order,
 * categories and types first and records last, because records are linked to the items already in
 * the two lists. The first group of tests covers schema, round trips, failed writes and
 * transactions on small files. The second group builds tables of up to 3000 rows and compares a
 * load split over several readers with one scan, using a text description of the records. The row
 * limit per reader is a static setting shared by all sessions, so it is put back after each of
 * those tests.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <memory>
#include <set>
#include <thread>

#include "core/CategoryItem.h"
#include "core/Record.h"
#include "core/TypeItem.h"
#include "support/WalletFiles.h"
#include "support/WalletFixture.h"

namespace {

using Mode = CSQLiteDBSession::Mode;

// The table statements as every wallet file holds them; SQLite keeps them in
// its schema without "IF NOT EXISTS" and the closing semicolon.
const char* const kSchema[] = {
    "CATEGORIESTABLE",
    "CREATE TABLE CATEGORIESTABLE (\t\t\t\t   UID TEXT PRIMARY KEY,\t\t\t\t   NAME BLOB, \t\t\t\t   FLAGS "
    "INTEGER, \t\t\t\t   DATESTAMP INTEGER)",
    "DATABASEINFOTABLE",
    "CREATE TABLE DATABASEINFOTABLE (\t\t\t\t\t  VERSION INTEGER, \t\t\t\t\t  KEY1 BLOB, \t\t\t\t\t  KEY2 "
    "BLOB)",
    "RECORDSTABLE",
    "CREATE TABLE RECORDSTABLE (\t\t\t\t   UID TEXT PRIMARY KEY, \t\t\t\t   DUID INTEGER UNIQUE, \t\t\t\t   "
    "CATEGORYUID TEXT, \t\t\t\t   TYPEUID TEXT, \t\t\t\t   VALUE1 BLOB, VALUE2 BLOB, VALUE3 BLOB, VALUE4 BLOB, "
    "VALUE5 BLOB, \t\t\t\t   VALUE6 BLOB, VALUE7 BLOB, VALUE8 BLOB, VALUE9 BLOB, VALUE10 BLOB, \t\t\t\t   "
    "ATT_NAME BLOB,\t\t\t\t   ATT_KEY BLOB,\t\t\t\t   NOTES BLOB, \t\t\t\t   ISCUSTOM INTEGER, \t\t\t\t   "
    "ICONID INTEGER,\t\t\t\t   MASK INTEGER, \t\t\t\t   FIELD1 BLOB, FIELD2 BLOB, FIELD3 BLOB, FIELD4 BLOB, "
    "FIELD5 BLOB,\t\t\t\t   FIELD6 BLOB, FIELD7 BLOB, FIELD8 BLOB, FIELD9 BLOB, FIELD10 BLOB,\t\t\t\t   "
    "VIEWCOUNT INTEGER,\t\t\t\t   FLAGS INTEGER, \t\t\t\t   DATESTAMP INTEGER)",
    "TYPESTABLE",
    "CREATE TABLE TYPESTABLE (\t\t\t\t   UID TEXT PRIMARY KEY, \t\t\t\t   NAME BLOB, \t\t\t\t   ICONID "
    "INTEGER,\t\t\t\t   MASK INTEGER, \t\t\t\t   FIELD1 BLOB, FIELD2 BLOB, FIELD3 BLOB, FIELD4 BLOB, FIELD5 "
    "BLOB,\t\t\t\t   FIELD6 BLOB, FIELD7 BLOB, FIELD8 BLOB, FIELD9 BLOB, FIELD10 BLOB,\t\t\t\t   FLAGS "
    "INTEGER, \t\t\t\t   DATESTAMP INTEGER)",
};

// The helpers are static and open a connection of their own, so they look at the file from outside
// whatever session a test holds open. Changes in a transaction that is still open on that session
// are therefore not visible to them.
class SQLiteStore : public vktest::WalletTest
{
protected:
    // Rows of one query, each value as "type:text".
    static std::vector<std::string> Query(const QString& path, const char* sql)
    {
        // Without SQLITE_OPEN_CREATE a query on a wrong path does not leave an empty database
        // behind.
        CSQLiteDBWrapper db(path, SQLITE_OPEN_READWRITE);
        std::vector<std::string> rows;
        sqlite3_stmt* stmt = nullptr;
        // A statement that does not compile gives one marker row instead of an empty result, so it
        // cannot pass for a query that found nothing.
        if (db.PrepareV2(sql, -1, &stmt, nullptr) != SQLITE_OK) {
            db.Finalize(stmt);
            return {"<prepare failed>"};
        }
        // Anything but SQLITE_ROW ends the loop, an error as well as the end of the result, and
        // the rows gathered so far are returned.
        while (db.Step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < db.ColumnCount(stmt); ++c) {
                // The type has to be read before the text: sqlite3_column_text may convert the
                // value in place, after which its type is no longer defined. The numbers are
                // SQLite's own: 1 integer, 3 text, 4 BLOB, 5 NULL.
                const int type = db.ColumnType(stmt, c);
                const unsigned char* text = db.ColumnText(stmt, c);
                // A NULL column has no text and becomes "5:". The text is taken as a C string, so
                // a BLOB shows up to its first zero byte; an integer 9 followed by the BLOB "uno"
                // gives "1:9,4:uno".
                row += (c ? "," : "") + std::to_string(type) + ":" + (text ? reinterpret_cast<const char*>(text) : "");
            }
            rows.push_back(row);
        }
        db.Finalize(stmt);
        return rows;
    }

    // Runs several statements from one string and stops at the first that fails. Statements before
    // that one stay in effect unless the string opens a transaction itself.
    static bool Exec(const QString& path, const std::string& sql)
    {
        CSQLiteDBWrapper db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        return db.Exec(sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // Writes bytes as an SQL BLOB literal, so the two bytes 01 02 become X'0102' and empty bytes
    // become X'', which is a zero-length BLOB and not NULL.
    static std::string Hex(const Bytes& bytes)
    {
        return "X'" + QByteArray(reinterpret_cast<const char*>(bytes.Data()), bytes.Length()).toHex().toStdString() +
               "'";
    }

    // The record comes back as a raw pointer for the caller to put in a list. The UID is new on
    // each call because the column is the primary key; the DUID is the caller's choice, which lets
    // a test provoke a clash on the UNIQUE column.
    static CRecord* NewRecord(std::int32_t duid, const QString& title)
    {
        auto* record = new CRecord;
        record->SetUID(CUID::New());
        record->SetDUID(duid);
        record->SetValueText(0, title);
        return record;
    }
};

// Compare runs only when both sides hold bytes. If one side is empty and the other is not, the
// length check has already reported it.
void ExpectSameBytes(const Bytes& a, const Bytes& b, const char* what)
{
    EXPECT_EQ(a.Length(), b.Length()) << what;
    if (a.Length() && b.Length()) {
        EXPECT_EQ(a.Compare(b), 0) << what;
    }
}

}  // namespace

TEST_F(SQLiteStore, SchemaIsStoredByteForByte)
{
    CCategoryList categories;
    CTypesList types;
    CRecordList records;
    // Defaults and one record give the three item tables something to hold; the info row is
    // written separately below.
    categories.CreateDefaults();
    types.CreateDefaults();
    records.AddItem(NewRecord(1, "r"));
    ASSERT_TRUE(vktest::SaveWallet(Path("w.zdb"), categories, types, records));
    {
        // The inner block ends this session before the schema is read through another connection.
        CSQLiteDBSession session(Path("w.zdb"), Mode::Write);
        ASSERT_TRUE(session.WriteDatabaseInfo(8, Bytes("k1", 2), Bytes("k2", 2)));
    }
    CSQLiteDBWrapper db(Path("w.zdb"), SQLITE_OPEN_READWRITE);
    sqlite3_stmt* stmt = nullptr;
    // Sorting by name gives the order in which kSchema lists its tables. The filter on type leaves
    // out the indexes SQLite makes by itself for the PRIMARY KEY and UNIQUE columns.
    ASSERT_EQ(db.PrepareV2("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name;", -1, &stmt,
                           nullptr),
              SQLITE_OK);
    // Entries come in pairs, the name at i and its statement at i + 1, so the step is 2 and the
    // eight entries stand for four tables.
    for (std::size_t i = 0; i < std::size(kSchema); i += 2) {
        ASSERT_EQ(db.Step(stmt), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(db.ColumnText(stmt, 0)), kSchema[i]);
        EXPECT_STREQ(reinterpret_cast<const char*>(db.ColumnText(stmt, 1)), kSchema[i + 1]);
    }
    EXPECT_EQ(db.Step(stmt), SQLITE_DONE) << "nothing outside the four tables";
    db.Finalize(stmt);
}

TEST_F(SQLiteStore, WalletRoundTripsColumnForColumn)
{
    CCategoryList categories;
    auto* business = new CCategoryItem;
    business->SetNameText("Business");
    // One flag that must survive the save and one that the save must remove, from the file and
    // from the object in memory.
    business->SetFlags(CBaseItem::kFlagSynced | CBaseItem::kFlagClearedOnWrite);
    business->SetTimeStamp(-1);
    categories.AddItem(business);
    auto* dropped = new CCategoryItem;  // written, then left out of the list
    dropped->SetUID(CUID::New());

    CTypesList types;
    auto* type = new CTypeItem;
    type->SetNameText("Cards");
    // 0x12 is 18 in decimal, the number the raw query below finds in the typed record's MASK
    // column.
    type->SetMask(0x12);
    type->SetIconID(3);
    type->SetDefaultLabels();
    // The euro sign takes three bytes in UTF-8, so this label fails to come back if any step
    // handles text as single-byte characters.
    type->SetFieldLabelText(1, QString::fromUtf8("Kartennummer \xe2\x82\xac"));
    type->SetTimeStamp(1700000000);
    types.AddItem(type);

    CRecordList records;
    // 0x7FFFFFFF is 2147483647, the largest record id a signed 32-bit integer holds.
    CRecord* typed = NewRecord(0x7FFFFFFF, "Visa");
    typed->SetType(type);
    // The identifier and the pointer are set separately. The file can hold only the identifier;
    // the pointer has to be found again when the wallet is read.
    typed->SetCategoryUID(business->GetUID());
    typed->SetCategoryLink(business);
    typed->SetValue(1, Bytes());  // no bytes: stored as NULL
    typed->SetValueText(9, "January 05, 2024");
    typed->SetNotesText("multi\r\nline");
    typed->SetAttachmentName(UserBytes(QStringLiteral("scan.pdf")));
    typed->SetAttachmentKey(UserBytes(QStringLiteral("0123456789abcdefghi")));
    typed->SetViewCount(7);
    // The top bit makes the value too large for a signed 32-bit integer. Once the cleared flag is
    // gone 0x80000010 remains, which must be stored as 2147483664 and not as a negative number.
    typed->SetFlags(0x80000000u | CBaseItem::kFlagClearedOnWrite | CBaseItem::kFlagLocal);
    typed->SetTimeStamp(-1);
    records.AddItem(typed);

    CRecord* custom = NewRecord(2, "Own labels");
    // A custom record carries labels, mask and icon of its own and has no type to take them from;
    // its mask 0x201 is stored as 513.
    custom->SetCustom(1);
    custom->SetFieldLabels({"L0", "L1"});
    custom->SetMask(0x201);
    custom->SetIconID(1005);
    // This category is in no list, so the record refers to an identifier that the file will not
    // contain.
    custom->SetCategoryUID(dropped->GetUID());
    records.AddItem(custom);

    CRecord* plain = NewRecord(3, "Untyped");
    // With neither a type nor the custom mark, the record's own icon number does not count: 0 is
    // what reaches the file, not -1.
    plain->SetIconID(-1);
    records.AddItem(plain);

    ASSERT_TRUE(vktest::SaveWallet(Path("w.zdb"), categories, types, records));
    EXPECT_EQ(business->GetFlags(), CBaseItem::kFlagSynced) << "bit 2 is cleared in memory too";
    EXPECT_EQ(typed->GetFlags(), 0x80000010u);

    // How the values sit in the file; an unset value, the empty text, is NULL.
    EXPECT_EQ(Query(Path("w.zdb"), "SELECT FLAGS, DATESTAMP, typeof(VALUE2), ISCUSTOM, ICONID, MASK, "
                                   "DUID, length(UID), typeof(UID) FROM RECORDSTABLE ORDER BY DUID;"),
              (std::vector<std::string>{
                  "1:0,1:0,3:null,1:1,1:1005,1:513,1:2,1:16,3:text",
                  "1:0,1:0,3:null,1:0,1:0,1:0,1:3,1:16,3:text",  // effective icon and mask: 0 without type
                  "1:2147483664,1:-1,3:null,1:0,1:3,1:18,1:2147483647,1:16,3:text",
              }));
    // One row only, since the other category was never added to the list.
    EXPECT_EQ(Query(Path("w.zdb"), "SELECT UID FROM CATEGORIESTABLE;"),
              std::vector<std::string>{"3:" + CUID::FormatHex(business->GetUID())});

    CCategoryList categories2;
    CTypesList types2;
    CRecordList records2;
    {
        CSQLiteDBSession session(Path("w.zdb"), Mode::Read);
        ASSERT_TRUE(session.ReadCategories(categories2));
        ASSERT_TRUE(session.ReadTypes(types2));
        // ReadRecords looks up each record's type and category in the two lists it is given, so
        // both must be filled by now. With empty lists the links checked below would be null.
        ASSERT_TRUE(session.ReadRecords(records2, types2, categories2));
    }
    ASSERT_EQ(categories2.GetCount(), 1);
    const auto* business2 = static_cast<CCategoryItem*>(categories2.GetAt(0));
    EXPECT_EQ(business2->GetUID(), business->GetUID());
    EXPECT_EQ(business2->GetNameText(), "Business");
    EXPECT_EQ(business2->GetFlags(), CBaseItem::kFlagSynced);
    EXPECT_EQ(business2->GetTimeStamp(), -1);

    ASSERT_EQ(types2.GetCount(), 1);
    const auto* type2 = static_cast<CTypeItem*>(types2.GetAt(0));
    EXPECT_TRUE(type2->IsEqual(*type));
    // Index 9 is the last of the ten label columns, FIELD10; indexes start at 0 while column names
    // start at 1.
    ExpectSameBytes(type2->GetFieldLabel(9), type->GetFieldLabel(9), "label 10");
    EXPECT_EQ(type2->GetTimeStamp(), 1700000000);

    ASSERT_EQ(records2.GetCount(), 3);
    const CRecord* typed2 = records2.FindByRecordID(0x7FFFFFFF);
    ASSERT_NE(typed2, nullptr);
    EXPECT_EQ(typed2->GetUID(), typed->GetUID());
    // Compares addresses: the record must point at the very item in the list that was read, not at
    // an equal copy of it.
    EXPECT_EQ(typed2->GetType(), type2);
    EXPECT_EQ(typed2->GetCategory(), business2);
    for (int i = 0; i < CRecord::kValueCount; ++i)
        ExpectSameBytes(typed2->GetValue(i), typed->GetValue(i), "value");
    // The value stored as NULL comes back as empty bytes, so a reader need not tell the two apart.
    EXPECT_TRUE(typed2->GetValue(1).IsEmpty());
    EXPECT_EQ(typed2->GetNotesText(), "multi\r\nline");
    ExpectSameBytes(typed2->GetAttachmentName(), typed->GetAttachmentName(), "attachment name");
    ExpectSameBytes(typed2->GetAttachmentKey(), typed->GetAttachmentKey(), "attachment key");
    EXPECT_EQ(typed2->GetViewCount(), 7);
    EXPECT_EQ(typed2->GetFlags(), 0x80000010u);
    EXPECT_EQ(typed2->GetTimeStamp(), -1);
    // The type's labels, icon and mask were stored and come back as the record's own.
    EXPECT_FALSE(typed2->IsCustom());
    EXPECT_EQ(typed2->GetIconID(true), 3);
    EXPECT_EQ(typed2->GetMask(true), 0x12);
    EXPECT_EQ(typed2->GetOwnLabel(1).GetWideText(), QString::fromUtf8("Kartennummer \xe2\x82\xac"));

    const CRecord* custom2 = records2.FindByRecordID(2);
    ASSERT_NE(custom2, nullptr);
    // A category the wallet does not hold (the cloud sync may bring it
    // later) leaves the record unlinked, its identifier kept.
    EXPECT_EQ(custom2->GetCategoryUID(), dropped->GetUID());
    EXPECT_EQ(custom2->GetCategory(), nullptr);
    EXPECT_EQ(custom2->GetMask(), 0x201);
    EXPECT_EQ(custom2->GetIconID(), 1005);
    QStringList labels;
    custom2->GetFieldLabels(labels);
    // Two labels were given; the third reads as an empty text and does not shorten the list.
    EXPECT_EQ(labels.mid(0, 3), QStringList({"L0", "L1", ""}));

    const CRecord* plain2 = records2.FindByRecordID(3);
    ASSERT_NE(plain2, nullptr);
    EXPECT_EQ(plain2->GetIconID(true), 0);
    EXPECT_EQ(plain2->GetType(), nullptr);
    // No list holds this category, so it has to be deleted by hand.
    delete dropped;
}

TEST_F(SQLiteStore, ReadsAFileWrittenWithPlainSql)
{
    const QString path = Path("fixture.zdb");
    // UserBytes turns a text into the bytes the wallet stores for it; the getters below must turn
    // them back into the same text.
    const UserBytes name(QStringLiteral("Personal"));
    const UserBytes typeName(QStringLiteral("Web Logins"));
    const UserBytes title(QStringLiteral("Mail"));
    const UserBytes password(QStringLiteral("s3cret"));
    const UserBytes label(QStringLiteral("Password"));
    // The tables are made from the session's own statements, while the rows are plain SQL. Reading
    // is thus checked without relying on the code that writes rows.
    ASSERT_TRUE(Exec(path, std::string(CSQLiteDBSession::kCreateCategoriesTable) +
                               CSQLiteDBSession::kCreateTypesTable + CSQLiteDBSession::kCreateRecordsTable +
                               CSQLiteDBSession::kCreateDatabaseInfoTable));
    // Columns left out of an INSERT are NULL. FIELD3 and VALUE3 are read back as index 2. Record
    // 77 names an existing category and a type that is not there; record 78 has an existing type
    // and no category.
    ASSERT_TRUE(Exec(path,
                     "INSERT INTO CATEGORIESTABLE VALUES('0000000000000034', " + Hex(name) + ", 2, 1);"
                     "INSERT INTO TYPESTABLE (UID, NAME, ICONID, MASK, FIELD3, FLAGS, DATESTAMP) VALUES("
                     "'0000000000000012', " + Hex(typeName) + ", 21, 4, " + Hex(label) + ", 6, -100);"
                     "INSERT INTO RECORDSTABLE (UID, DUID, CATEGORYUID, TYPEUID, VALUE1, VALUE2, VALUE3, "
                     "ISCUSTOM, ICONID, MASK, FIELD3, VIEWCOUNT, FLAGS, DATESTAMP) VALUES("
                     "'12AB000000000001', 77, '0000000000000034', '0000000000000099', " + Hex(title) +
                         ", X'', " + Hex(password) + ", 0, 21, 4, " + Hex(label) + ", 3, 16, 1700000000);"
                     "INSERT INTO RECORDSTABLE (UID, DUID, TYPEUID) VALUES('12AB000000000002', 78, "
                     "'0000000000000012');"
                     "INSERT INTO DATABASEINFOTABLE VALUES(-3, X'0102', NULL);"));

    CSQLiteDBSession session(path, Mode::Read);
    CCategoryList categories;
    CTypesList types;
    CRecordList records;
    ASSERT_TRUE(session.ReadCategories(categories));
    ASSERT_TRUE(session.ReadTypes(types));
    ASSERT_TRUE(session.ReadRecords(records, types, categories));
    ASSERT_EQ(categories.GetCount(), 1);
    EXPECT_EQ(categories.GetNameByUID(UIDFromHexString("0000000000000034")), "Personal");
    // The stored name is "Web Logins", so the search must ignore case. The cast gives null both
    // for no match and for an item of another class, and the assertion below covers both.
    const auto* type = dynamic_cast<CTypeItem*>(types.FindByName("web logins"));
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetFlags(), 6u) << "a stored bit 2 is read as it is";
    EXPECT_EQ(type->GetTimeStamp(), -100);
    EXPECT_EQ(type->GetFieldLabelText(2), "Password");
    EXPECT_TRUE(type->GetFieldLabel(0).IsEmpty());

    ASSERT_EQ(records.GetCount(), 2);
    const CRecord* mail = records.FindByRecordID(77);
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(CUID::FormatHex(mail->GetUID()), "12AB000000000001");
    EXPECT_EQ(mail->GetCategory(), categories.GetAt(0));
    EXPECT_EQ(CUID::FormatHex(mail->GetTypeUID()), "0000000000000099") << "a type that does not exist is kept unlinked";
    EXPECT_EQ(mail->GetType(), nullptr);
    EXPECT_EQ(mail->GetValueText(0), "Mail");
    EXPECT_TRUE(mail->GetValue(1).IsEmpty()) << "a zero-length BLOB reads as an empty value";
    EXPECT_EQ(mail->GetFieldDisplayText(2, false), "s3cret");
    EXPECT_EQ(mail->GetViewCount(), 3);
    EXPECT_TRUE(mail->IsLocal());
    EXPECT_EQ(mail->GetTimeStamp(), 1700000000);
    // Record 78 has hardly any columns set and must still be read and linked.
    EXPECT_EQ(records.FindByRecordID(78)->GetType(), type);

    std::int32_t version = 0;
    Bytes key1, key2;
    ASSERT_TRUE(session.ReadDatabaseInfo(version, key1, key2));
    EXPECT_EQ(version, 9) << "a negative version reads as 9";
    EXPECT_EQ(key1.Length(), 2);
    EXPECT_TRUE(key2.IsEmpty());
}

TEST_F(SQLiteStore, MissingAndNewFiles)
{
    // Opening a path for reading must tell a missing file apart from other failures, and the later
    // calls on the closed session must fail quietly.
    CSQLiteDBSession reader(Path("none.zdb"), Mode::Read);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_TRUE(reader.IsMissingFile());
    CCategoryList categories;
    EXPECT_FALSE(reader.ReadCategories(categories));
    // A starting value other than 0 shows that the failed read really resets the version.
    std::int32_t version = 5;
    Bytes key1, key2;
    EXPECT_FALSE(reader.ReadDatabaseInfo(version, key1, key2));
    EXPECT_EQ(version, 0);
    EXPECT_FALSE(QFile::exists(Path("none.zdb"))) << "reading never creates a wallet";

    // Opening for writing creates the file at once, before any table is made.
    CSQLiteDBSession writer(Path("new.zdb"), Mode::Write);
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_TRUE(QFile::exists(Path("new.zdb")));
    CTypesList types;
    CRecordList records;
    EXPECT_TRUE(writer.ReadCategories(categories)) << "a table not made yet reads as empty";
    EXPECT_TRUE(writer.ReadRecords(records, types, categories));
    EXPECT_EQ(records.GetCount(), 0);
    // A missing info table is a failure, unlike the missing item tables above: there is no version
    // or key to hand back.
    EXPECT_FALSE(writer.ReadDatabaseInfo(version, key1, key2));

    // An empty path leaves the session closed, even in write mode. Each operation then returns
    // false, and the caller learns of it from the result alone.
    CSQLiteDBSession noPath(QString(), Mode::Write);
    CRecord record;
    EXPECT_FALSE(noPath.IsOpen());
    EXPECT_FALSE(noPath.InsertRecordRow(&record));
    EXPECT_FALSE(noPath.DeleteAllRows());
    EXPECT_FALSE(noPath.BeginTransaction());
}

TEST_F(SQLiteStore, ARefusedRowFailsTheWholeSave)
{
    CCategoryList categories;
    CTypesList types;
    CRecordList records;
    categories.CreateDefaults();
    types.CreateDefaults();
    records.AddItem(NewRecord(1, "one"));
    records.AddItem(NewRecord(2, "two"));
    ASSERT_TRUE(vktest::SaveWallet(Path("w.zdb"), categories, types, records));
    // The dump taken here is the yardstick: after the refused save the file must match it exactly.
    const std::string saved = vktest::DumpWallet(Path("w.zdb"));

    // This record is acceptable and comes before the clashing one, so a save without a transaction
    // would leave it behind in the file.
    records.AddItem(NewRecord(3, "three"));
    records.AddItem(NewRecord(2, "same record id"));  // DUID is UNIQUE
    EXPECT_FALSE(vktest::SaveWallet(Path("w.zdb"), categories, types, records));
    EXPECT_EQ(vktest::DumpWallet(Path("w.zdb")), saved) << "the failed save changed nothing";

    CSQLiteDBSession session(Path("w.zdb"), Mode::Write);
    // DUID 2 is already in the file, so the row is refused here as well. DUID 3 goes in without a
    // clash, which shows that the failed save left no row of it.
    EXPECT_FALSE(session.InsertRecordRow(static_cast<CRecord*>(records.GetAt(3))));
    EXPECT_TRUE(session.InsertRecordRow(static_cast<CRecord*>(records.GetAt(2))));
}

TEST_F(SQLiteStore, ReplaceAndDeleteRows)
{
    CRecordList records;
    records.AddItem(NewRecord(1, "one"));
    records.AddItem(NewRecord(2, "two"));
    ASSERT_TRUE(vktest::SaveWallet(Path("w.zdb"), CCategoryList(), CTypesList(), records));
    auto* one = static_cast<CRecord*>(records.GetAt(0));
    auto* two = static_cast<CRecord*>(records.GetAt(1));

    CSQLiteDBSession session(Path("w.zdb"), Mode::Write);
    one->SetValueText(0, "one, changed");
    // Run outside a transaction, the replace commits by itself. The separate connection used by
    // Query sees two rows, so the old row was removed and not merely joined by a new one.
    ASSERT_TRUE(session.ReplaceRecordRow(one));
    EXPECT_EQ(Query(Path("w.zdb"), "SELECT COUNT(*) FROM RECORDSTABLE;"), std::vector<std::string>{"1:2"});

    // The new row is refused (its UID is taken): the old row must survive.
    const std::string before = vktest::DumpWallet(Path("w.zdb"));
    // The copy keeps DUID 1 and takes the second record's UID. It is therefore meant to replace
    // the first row but collides with the second on the primary key.
    CRecord clash(*one);
    clash.SetUID(two->GetUID());
    EXPECT_FALSE(session.ReplaceRecordRow(&clash));
    EXPECT_EQ(vktest::DumpWallet(Path("w.zdb")), before);

    // A replace inside a caller's transaction belongs to that transaction.
    ASSERT_TRUE(session.BeginTransaction());
    one->SetValueText(0, "rolled back");
    EXPECT_TRUE(session.ReplaceRecordRow(one));
    // Passing false rolls back. Had the replace committed on its own, the changed title would
    // still be in the file.
    EXPECT_TRUE(session.EndTransaction(false));
    EXPECT_EQ(vktest::DumpWallet(Path("w.zdb")), before);

    // Rows are deleted by record id: the same UID under another record id stays.
    CRecord sameUid(*two);
    // DUID 99 matches no row. The delete still reports success, because removing nothing is not an
    // error.
    sameUid.SetDUID(99);
    EXPECT_TRUE(session.DeleteRecordRow(&sameUid));
    EXPECT_EQ(Query(Path("w.zdb"), "SELECT COUNT(*) FROM RECORDSTABLE;"), std::vector<std::string>{"1:2"});
    EXPECT_TRUE(session.DeleteRecordRow(two));
    EXPECT_EQ(Query(Path("w.zdb"), "SELECT DUID FROM RECORDSTABLE;"), std::vector<std::string>{"1:1"});

    CCategoryItem category;
    category.SetUID(CUID::New());
    category.SetNameText("c");
    // The UID is new, so there is no old row to remove: replacing then simply inserts.
    EXPECT_TRUE(session.ReplaceCategoryRow(&category));
    EXPECT_TRUE(session.DeleteCategoryRow(&category));
    EXPECT_EQ(Query(Path("w.zdb"), "SELECT COUNT(*) FROM CATEGORIESTABLE;"), std::vector<std::string>{"1:0"});
}

TEST_F(SQLiteStore, InfoRowIsReplacedAsAUnit)
{
    const QString path = Path("w.zdb");
    // A file whose info table refuses large versions lets the insert fail.
    ASSERT_TRUE(Exec(path, "CREATE TABLE DATABASEINFOTABLE (VERSION INTEGER CHECK (VERSION < 100), KEY1 BLOB, "
                           "KEY2 BLOB);"));
    CSQLiteDBSession session(path, Mode::Write);
    ASSERT_TRUE(session.WriteDatabaseInfo(8, Bytes("one", 3), Bytes("two", 3)));
    ASSERT_TRUE(session.WriteDatabaseInfo(9, Bytes("uno", 3), Bytes()));
    // One row after two writes: the second took the place of the first, and its empty key is
    // stored as NULL.
    EXPECT_EQ(Query(path, "SELECT VERSION, KEY1, typeof(KEY2) FROM DATABASEINFOTABLE;"),
              std::vector<std::string>{"1:9,4:uno,3:null"});
    // The old row has to go before the new one is in place, so a refused insert must bring the old
    // one back with its version and key unchanged.
    EXPECT_FALSE(session.WriteDatabaseInfo(500, Bytes("bad", 3), Bytes("bad", 3)));
    EXPECT_EQ(Query(path, "SELECT VERSION, KEY1, typeof(KEY2) FROM DATABASEINFOTABLE;"),
              std::vector<std::string>{"1:9,4:uno,3:null"});
}

TEST_F(SQLiteStore, TransactionResultsAreReal)
{
    CSQLiteDBSession session(Path("w.zdb"), Mode::Write);
    EXPECT_FALSE(session.EndTransaction(true)) << "nothing to commit";
    ASSERT_TRUE(session.BeginTransaction());
    EXPECT_FALSE(session.BeginTransaction()) << "transactions do not nest";
    // Works inside the open transaction, and the commit that follows reports its own result.
    EXPECT_TRUE(session.DeleteAllRows());
    EXPECT_TRUE(session.EndTransaction(true));

    // A second writer waits, then gives up with a failure rather than pretend.
    ASSERT_TRUE(session.BeginTransaction());
    {
        CSQLiteDBSession other(Path("w.zdb"), Mode::Write);
        // Limits the wait for the lock to 50 milliseconds per attempt. The first session holds the
        // write lock from BeginTransaction on, so no wait could succeed here.
        other.GetConnection()->BusyTimeout(50);
        EXPECT_FALSE(other.BeginTransaction());
        // The refusal does not depend on a transaction: a single write outside one meets the same
        // lock.
        EXPECT_FALSE(other.DeleteAllRows());
    }
    // The session holding the lock is not disturbed by the failed attempts and can still commit.
    EXPECT_TRUE(session.EndTransaction(true));
}

namespace {

// Position of an item in its list, -1 for none.
int IndexIn(const CBaseList& list, const CBaseItem* item)
{
    // Compares addresses, not contents, so two equal items are told apart and a null link matches
    // nothing in a list of real items.
    for (int i = 0; i < list.GetCount(); ++i) {
        if (list.GetAt(i) == item)
            return i;
    }
    return -1;
}

// Every field of every record, in list order, bytes as hex, links as
// positions in the lists.
std::vector<std::string> Describe(const CRecordList& records, const CCategoryList& categories,
                                  const CTypesList& types)
{
    // Hex keeps zero bytes and unprintable ones visible, and makes empty bytes an empty text.
    const auto hex = [](const Bytes& b) {
        return QByteArray(reinterpret_cast<const char*>(b.Data()), b.Length()).toHex().toStdString();
    };
    std::vector<std::string> out;
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* r = static_cast<const CRecord*>(records.GetAt(i));
        // The UID must stay the first field: the test on missing identifiers cuts each row at its
        // first bar. Links become positions because addresses differ from one load to the next.
        std::string row = CUID::FormatHex(r->GetUID()) + "|" + std::to_string(r->GetDUID()) + "|" +
                          CUID::FormatHex(r->GetCategoryUID()) + "|" +
                          CUID::FormatHex(r->GetTypeUID()) + "|" +
                          std::to_string(IndexIn(categories, r->GetCategory())) + "|" +
                          std::to_string(IndexIn(types, r->GetType()));
        for (int v = 0; v < CRecord::kValueCount; ++v)
            row += "|" + hex(r->GetValue(v)) + "|" + hex(r->GetOwnLabel(v));
        row += "|" + hex(r->GetAttachmentName()) + "|" + hex(r->GetAttachmentKey()) + "|" + hex(r->GetNotes());
        // Fields of different types are widened to 64 bits so that one loop can print them, and an
        // unsigned flag value such as 0x80000010 stays positive.
        for (std::int64_t n : {std::int64_t(r->GetCustom()), std::int64_t(r->GetIconID(true)),
                               std::int64_t(r->GetMask(true)), std::int64_t(r->GetViewCount()),
                               std::int64_t(r->GetFlags()), std::int64_t(r->GetTimeStamp())})
            row += "|" + std::to_string(n);
        out.push_back(row);
    }
    return out;
}

// Outcome of one load. The records are kept as text so that they outlive the lists they were read
// into, and they are filled in for a failed load too.
struct SRead
{
    bool ok = false;
    std::vector<std::string> records;
};

// Adds large tables and a chosen number of rows per reader to the basic fixture.
class SQLiteStoreLarge : public SQLiteStore
{
protected:
    void TearDown() override
    {
        // The setting is static and would otherwise carry over into later tests in the same
        // process.
        CSQLiteDBSession::SetRowsPerReader(8192);
        SQLiteStore::TearDown();
    }

    // A records table of `rows` rows with every kind of column content:
    // BLOBs of every length, NULLs, categories and types that exist, do not
    // exist or are not given, and rowids with gaps.
    void MakeLargeWallet(const QString& path, int rows)
    {
        ASSERT_TRUE(Exec(path, std::string(CSQLiteDBSession::kCreateCategoriesTable) +
                                   CSQLiteDBSession::kCreateTypesTable + CSQLiteDBSession::kCreateRecordsTable +
                                   CSQLiteDBSession::kCreateDatabaseInfoTable));
        const std::string rowsText = std::to_string(rows);
        // The recursive query counts i from 1 to the row count, and i * 7919 in hex keeps the UIDs
        // distinct: i = 1 gives 0000000000001EEF. SQLite's randomblob returns one byte for a
        // length below 1, so the zero-length BLOBs come from X''. With 3000 rows the delete
        // removes 479 and leaves 2521; rowids above 2625 then move up by 4000, far enough not to
        // meet an existing one. Contents differ from run to run, so tests compare reads of the
        // same file.
        ASSERT_TRUE(Exec(
            path,
            "INSERT INTO CATEGORIESTABLE VALUES('00000000000000C1', X'0102030405060708', 0, 1);"
            "INSERT INTO CATEGORIESTABLE VALUES('00000000000000C2', NULL, 1, 2);"
            "INSERT INTO TYPESTABLE (UID, NAME, ICONID, MASK, FLAGS, DATESTAMP) VALUES('00000000000000D1', "
            "X'1112131415161718', 3, 4, 0, 5);"
            "INSERT INTO TYPESTABLE (UID, NAME, ICONID, MASK, FLAGS, DATESTAMP) VALUES('00000000000000D2', NULL, 6, 0, "
            "1, 7);"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                rowsText +
                ") INSERT INTO RECORDSTABLE SELECT printf('%016X', i * 7919), i, "
                "CASE i % 4 WHEN 0 THEN '00000000000000C1' WHEN 1 THEN '00000000000000C2' WHEN 2 THEN "
                "'00000000000000CF' ELSE NULL END, "
                "CASE i % 5 WHEN 0 THEN '00000000000000D1' WHEN 1 THEN '00000000000000D2' WHEN 2 THEN "
                "'00000000000000DF' ELSE NULL END, "
                "randomblob(i % 6 * 8), randomblob(i % 3 * 16), CASE WHEN i % 7 = 0 THEN NULL ELSE randomblob(24) "
                "END, randomblob(17), X'', randomblob(i % 40), NULL, randomblob(8), randomblob(100), randomblob(15), "
                "CASE WHEN i % 9 = 0 THEN randomblob(8) END, CASE WHEN i % 9 = 0 THEN randomblob(16) END, "
                "randomblob(i % 200), i % 2, i % 50 - 1, i % 7, randomblob(8), randomblob(16), NULL, X'', "
                "randomblob(i % 5 * 8), randomblob(8), randomblob(8), randomblob(8), randomblob(8), randomblob(8), "
                "i % 13, i % 32, i * 1000 - 5000000 FROM n;"
                // Gaps: rows deleted here and there, and a run of rowids far apart.
                "DELETE FROM RECORDSTABLE WHERE rowid % 10 = 3 OR (rowid > 200 AND rowid < 400);"
                "UPDATE RECORDSTABLE SET rowid = rowid + 4000 WHERE rowid > " +
                std::to_string(rows - rows / 8) + ";"));
    }

    static SRead Read(const QString& path, std::int64_t rowsPerReader)
    {
        // Has to be set before the records are read, and stays in force after this function
        // returns.
        CSQLiteDBSession::SetRowsPerReader(rowsPerReader);
        CSQLiteDBSession session(path, Mode::Read);
        CCategoryList categories;
        CTypesList types;
        CRecordList records;
        SRead read;
        // Stops at the first part that fails. A failed ReadRecords may have added records already,
        // and these are described below all the same.
        read.ok = session.ReadCategories(categories) && session.ReadTypes(types) &&
                  session.ReadRecords(records, types, categories);
        read.records = Describe(records, categories, types);
        return read;
    }
};

}  // namespace

// A large records table is read over several connections; the list is the
// one a single scan gives: every row, every field, in table order.
TEST_F(SQLiteStoreLarge, ReadingInPartsGivesWhatOneScanGives)
{
    const QString path = Path("large.zdb");
    MakeLargeWallet(path, 3000);
    // 1 << 40 rows per reader is far more than the table holds, so one scan reads it all. This is
    // the reference for the split reads.
    const SRead whole = Read(path, std::int64_t(1) << 40);
    ASSERT_TRUE(whole.ok);
    ASSERT_GT(whole.records.size(), 2000u);
    // Query gives the count as "1:" and the number; substr(2) drops the type prefix. The check
    // makes sure the reference itself lacks no row.
    EXPECT_EQ(std::to_string(whole.records.size()),
              Query(path, "SELECT COUNT(*) FROM RECORDSTABLE;").front().substr(2));
    // The limits run from one row per reader to 2500, just under the 2521 rows present, so part
    // borders fall in many places, some of them in rowid gaps.
    for (std::int64_t perReader : {1, 7, 100, 999, 2500}) {
        SCOPED_TRACE(perReader);
        const SRead parts = Read(path, perReader);
        EXPECT_TRUE(parts.ok);
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing thousands of long rows.
        EXPECT_TRUE(parts.records == whole.records);
    }
}

// A page of the table that cannot be read fails the read where a single scan
// fails it, with the records before it read, whichever part it lies in.
TEST_F(SQLiteStoreLarge, ADamagedPageEndsTheReadWhereOneScanEndsIt)
{
    const QString path = Path("damaged.zdb");
    MakeLargeWallet(path, 3000);
    // dbstat lists the pages of a table, and ordering the leaves by path puts them in table order.
    const auto leaves = Query(path,
                              "SELECT pageno FROM dbstat WHERE name = 'RECORDSTABLE' AND pagetype = 'leaf' "
                              "ORDER BY path;");
    // If SQLite was built without dbstat, Query returns its single marker row. The size check then
    // stops the test and prints that marker.
    ASSERT_GT(leaves.size(), 10u) << leaves.front();
    const int pageSize = std::stoi(Query(path, "PRAGMA page_size;").front().substr(2));
    // A leaf from the middle has readable rows both before and after it.
    const long long page = std::stoll(leaves[leaves.size() / 2].substr(2));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // SQLite counts pages from 1, so page 1 starts at offset 0; with pages of 4096 bytes, page
        // 50 starts at 49 * 4096 = 200704.
        ASSERT_TRUE(file.seek((page - 1) * pageSize));
        // A page starting with 0xff has no valid b-tree page type, so SQLite reports an error on
        // reaching it. The block closes the file, and with it flushes the write, before the reads
        // start.
        ASSERT_EQ(file.write(QByteArray(pageSize, '\xff')), pageSize);
    }
    const SRead whole = Read(path, std::int64_t(1) << 40);
    ASSERT_FALSE(whole.ok);
    // Enough rows must lie before the damage for the comparison of the partial results to mean
    // something.
    ASSERT_GT(whole.records.size(), 100u);
    for (std::int64_t perReader : {7, 400}) {
        SCOPED_TRACE(perReader);
        const SRead parts = Read(path, perReader);
        EXPECT_FALSE(parts.ok);
        // Rows from parts beyond the damaged page may be readable, but they must not appear, since
        // one scan would not have reached them.
        EXPECT_TRUE(parts.records == whole.records);
    }
}

// Records read with the same own labels hold them once; a change to one
// record's labels, or to a copy's, leaves every other record's as it was.
TEST_F(SQLiteStoreLarge, RecordsWithTheSameLabelsShareThemUntilOneChanges)
{
    const QString path = Path("labels.zdb");
    ASSERT_TRUE(Exec(path, std::string(CSQLiteDBSession::kCreateCategoriesTable) +
                               CSQLiteDBSession::kCreateTypesTable + CSQLiteDBSession::kCreateRecordsTable +
                               CSQLiteDBSession::kCreateDatabaseInfoTable));
    // Three label sets (one all empty) over 60 records; some have an attachment.
    ASSERT_TRUE(Exec(path, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
                           "INSERT INTO RECORDSTABLE (UID, DUID, VALUE1, ATT_NAME, ATT_KEY, FIELD1, FIELD2, FIELD10) "
                           "SELECT printf('%016X', i), i, randomblob(8), "
                           "CASE WHEN i % 4 = 0 THEN randomblob(16) END, CASE WHEN i % 4 = 0 THEN randomblob(8) END, "
                           "CASE i % 3 WHEN 0 THEN X'0102030405060708' WHEN 1 THEN X'1112131415161718' END, "
                           "CASE i % 3 WHEN 0 THEN X'2122232425262728' WHEN 1 THEN X'' END, "
                           "CASE i % 3 WHEN 0 THEN X'31323334353637384142434445464748' END FROM n;"));
    // This reading is kept as text and serves as the state of the file for the comparisons below.
    const SRead before = Read(path, std::int64_t(1) << 40);
    ASSERT_TRUE(before.ok);

    CSQLiteDBSession session(path, Mode::Read);
    CCategoryList categories;
    CTypesList types;
    CRecordList records;
    // The two lists are empty, which is enough here: the rows name no category and no type.
    ASSERT_TRUE(session.ReadRecords(records, types, categories));
    ASSERT_EQ(records.GetCount(), 60);
    // Collects the addresses of the label bytes, not their contents. Records that share a set add
    // the same address, so the size of the set counts the copies in memory.
    std::set<const std::uint8_t*> held;
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* r = static_cast<const CRecord*>(records.GetAt(i));
        // The SQL gives a first label when the record number modulo 3 is 0 or 1, and NULL when it
        // is 2.
        EXPECT_EQ(r->GetOwnLabel(0).IsEmpty(), r->GetDUID() % 3 == 2);
        // The attachment texts are random bytes, not texts of any key: what
        // counts here is that the row holds them, not what they decrypt to.
        const bool attached = !r->GetAttachmentName().IsEmpty();
        EXPECT_EQ(attached, r->GetDUID() % 4 == 0);
        // Of the 60 records, 30 have a first label and no attachment; their addresses must come
        // down to two.
        if (!r->GetOwnLabel(0).IsEmpty() && !attached)
            held.insert(r->GetOwnLabel(0).Data());
    }
    EXPECT_EQ(held.size(), 2u) << "each label set is held once by the records without an attachment";

    auto* first = static_cast<CRecord*>(records.GetAt(0));   // DUID 1: the second set
    auto* fourth = static_cast<CRecord*>(records.GetAt(3));  // DUID 4: the same set, an attachment
    // Records 7 and 10, among others, have the same labels as record 1, so this change must give
    // record 1 a set of its own first.
    first->SetOwnLabel(1, Bytes("\x51\x52\x53\x54\x55\x56\x57\x58", 8));
    // The copy starts out with the same labels and attachment as its source. Changing all three in
    // the copy must leave the source in the list alone.
    CRecord copy(*fourth);
    copy.SetOwnLabel(0, Bytes());
    copy.SetAttachmentName(Bytes());
    copy.SetAttachmentKey(Bytes("\x61\x62\x63\x64\x65\x66\x67\x68", 8));
    EXPECT_EQ(first->GetOwnLabel(1).Length(), 8);
    EXPECT_TRUE(copy.GetOwnLabel(0).IsEmpty());
    EXPECT_TRUE(copy.GetAttachmentName().IsEmpty());
    EXPECT_EQ(copy.GetAttachmentKey().Compare(Bytes("\x61\x62\x63\x64\x65\x66\x67\x68", 8)), 0);
    // Every record read still holds what the file holds, the first but for
    // the one label it was given.
    std::vector<std::string> after = Describe(records, categories, types);
    ASSERT_EQ(after.size(), before.records.size());
    // Confirms that the description notices the changed label; otherwise the equal rows below
    // would prove nothing.
    EXPECT_NE(after[0], before.records[0]);
    for (std::size_t i = 1; i < after.size(); ++i)
        EXPECT_EQ(after[i], before.records[i]) << i;
    // The file holds X'' for this label of record 1, which reads as empty, so clearing it restores
    // the original description.
    first->SetOwnLabel(1, Bytes());
    EXPECT_EQ(Describe(records, categories, types), before.records);
}

// A load's records hold their longer texts side by side in memory their
// readers share: records let go of on another thread in any order, and a
// text set longer and back, leave every other record holding what the file
// holds.
TEST_F(SQLiteStoreLarge, RecordsOfALoadKeepTheirTextsWhateverBecomesOfTheOthers)
{
    const QString path = Path("neighbours.zdb");
    MakeLargeWallet(path, 3000);
    const SRead whole = Read(path, std::int64_t(1) << 40);
    ASSERT_TRUE(whole.ok);

    // With at most 500 rows per reader the 2521 rows are loaded in parts, so the records come from
    // several readers.
    CSQLiteDBSession::SetRowsPerReader(500);
    CSQLiteDBSession session(path, Mode::Read);
    CCategoryList categories;
    CTypesList types;
    CRecordList records;
    ASSERT_TRUE(session.ReadCategories(categories) && session.ReadTypes(types) &&
                session.ReadRecords(records, types, categories));
    ASSERT_EQ(Describe(records, categories, types), whole.records);
    // The pointers are saved before the list lets go of its items; after DetachAll they are the
    // only way to reach the records.
    std::vector<CRecord*> read;
    for (int i = 0; i < records.GetCount(); ++i)
        read.push_back(static_cast<CRecord*>(records.GetAt(i)));
    records.DetachAll();
    std::vector<std::unique_ptr<CRecord>> away;
    std::vector<std::string> keptRows;
    for (std::size_t i = 0; i < read.size(); ++i) {
        // Takes the records at index 1, 4, 7 and so on, so that a record let go of lies between
        // two that stay. Each record gets exactly one owner, either the vector or the list.
        if (i % 3 == 1) {
            away.emplace_back(read[i]);
        } else {
            records.AddItem(read[i]);
            keptRows.push_back(whole.records[i]);
        }
    }
    // The thread destroys the records from last to first, not in the order they were read. The
    // join right after it keeps the captured vector valid and finishes the work before the check.
    std::thread([&away] {
        while (!away.empty())
            away.pop_back();
    }).join();
    EXPECT_EQ(Describe(records, categories, types), keptRows);

    for (int i = 0; i < records.GetCount(); i += 7) {
        auto* record = static_cast<CRecord*>(records.GetAt(i));
        const Bytes notes = record->GetNotes();
        // 64 bytes more than the present notes, so the new text does not fit in the space of the
        // old one. Writing in place would run over the neighbouring text.
        const std::vector<std::uint8_t> longer(static_cast<std::size_t>(notes.Length()) + 64, 0x5a);
        record->SetNotes(Bytes(longer.data(), static_cast<int>(longer.size())));
        // Going back to the shorter text must restore this record's description too, not just
        // leave the neighbours intact.
        record->SetNotes(notes);
    }
    EXPECT_EQ(Describe(records, categories, types), keptRows);
}

// A row without an identifier (NULL, or the null one) reads as a record with
// a new one of its own, whether the table is read in parts or in one scan;
// every other field is the file's.
TEST_F(SQLiteStoreLarge, RowsWithoutAnIdentifierGetNewOnesInPartsAsInOneScan)
{
    const QString path = Path("unnamed.zdb");
    MakeLargeWallet(path, 3000);
    // SQLite allows NULL, even repeatedly, in a primary key that is not an INTEGER one, so many
    // rows can lack an identifier. The null identifier written out as zeros can occur just once.
    ASSERT_TRUE(Exec(path, "UPDATE RECORDSTABLE SET UID = NULL WHERE rowid % 11 = 0;"
                           "UPDATE RECORDSTABLE SET UID = '0000000000000000' WHERE rowid = 1;"));
    // Removes the text before the first bar, so "12AB|77|" becomes "|77|". New identifiers differ
    // at each load and cannot be compared.
    const auto withoutIds = [](std::vector<std::string> rows) {
        for (std::string& row : rows)
            row.erase(0, row.find('|'));
        return rows;
    };
    const SRead whole = Read(path, std::int64_t(1) << 40);
    ASSERT_TRUE(whole.ok);
    // The single scan is repeated here, so its own new identifiers are checked in the same way as
    // those of the split reads.
    for (std::int64_t perReader : {std::int64_t(1) << 40, std::int64_t(7), std::int64_t(400)}) {
        SCOPED_TRACE(perReader);
        const SRead read = Read(path, perReader);
        EXPECT_TRUE(read.ok);
        EXPECT_EQ(withoutIds(read.records), withoutIds(whole.records));
        std::set<std::string> ids;
        for (const std::string& row : read.records)
            ids.insert(row.substr(0, row.find('|')));
        // A set drops duplicates, so equal sizes mean that no two records share an identifier,
        // whether it was stored or newly made and whichever reader made it.
        EXPECT_EQ(ids.size(), read.records.size()) << "every record has an identifier of its own";
        // A default CUID is the null one; its hex form must not be left on any record.
        EXPECT_EQ(ids.count(CUID::FormatHex(CUID())), 0u);
    }
}

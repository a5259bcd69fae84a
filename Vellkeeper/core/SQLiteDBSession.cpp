/*
 * Opens a wallet database, judges whether the file really is a wallet, and moves categories,
 * types, records and the info row between its tables and the in-memory lists. The constructor
 * settles m_state, and IsOpen lets reads and writes through only for a file judged a wallet. Reads
 * go through ReadTable, or in parts for records; writes make missing tables through EnsureTable,
 * then bind items in column order. Row replacements run inside a savepoint, while bulk inserts and
 * deletions rely on the caller's BeginTransaction and EndTransaction to be undone together.
 */
#include "core/SQLiteDBSession.h"

#include <sys/stat.h>

#include <cerrno>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <string>
#include <vector>

#include "core/Bytes.h"
#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/DatabaseCipher.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/RecordRowReader.h"
#include "core/SQLiteColumns.h"
#include "core/SQLiteDBWrapper.h"
#include "core/SQLiteStatement.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"

// The CREATE statements as the wallet has always stored them in its schema.
const char* const CSQLiteDBSession::kCreateCategoriesTable =
    "CREATE TABLE IF NOT EXISTS CATEGORIESTABLE (\t\t\t\t   UID TEXT PRIMARY KEY,\t\t\t\t   NAME BLOB, "
    "\t\t\t\t   FLAGS INTEGER, \t\t\t\t   DATESTAMP INTEGER);";
const char* const CSQLiteDBSession::kCreateTypesTable =
    "CREATE TABLE IF NOT EXISTS TYPESTABLE (\t\t\t\t   UID TEXT PRIMARY KEY, \t\t\t\t   NAME BLOB, "
    "\t\t\t\t   ICONID INTEGER,\t\t\t\t   MASK INTEGER, \t\t\t\t   FIELD1 BLOB, FIELD2 BLOB, FIELD3 BLOB, "
    "FIELD4 BLOB, FIELD5 BLOB,\t\t\t\t   FIELD6 BLOB, FIELD7 BLOB, FIELD8 BLOB, FIELD9 BLOB, FIELD10 "
    "BLOB,\t\t\t\t   FLAGS INTEGER, \t\t\t\t   DATESTAMP INTEGER);";
const char* const CSQLiteDBSession::kCreateRecordsTable =
    "CREATE TABLE IF NOT EXISTS RECORDSTABLE (\t\t\t\t   UID TEXT PRIMARY KEY, \t\t\t\t   DUID INTEGER "
    "UNIQUE, \t\t\t\t   CATEGORYUID TEXT, \t\t\t\t   TYPEUID TEXT, \t\t\t\t   VALUE1 BLOB, VALUE2 BLOB, "
    "VALUE3 BLOB, VALUE4 BLOB, VALUE5 BLOB, \t\t\t\t   VALUE6 BLOB, VALUE7 BLOB, VALUE8 BLOB, VALUE9 BLOB, "
    "VALUE10 BLOB, \t\t\t\t   ATT_NAME BLOB,\t\t\t\t   ATT_KEY BLOB,\t\t\t\t   NOTES BLOB, \t\t\t\t   "
    "ISCUSTOM INTEGER, \t\t\t\t   ICONID INTEGER,\t\t\t\t   MASK INTEGER, \t\t\t\t   FIELD1 BLOB, FIELD2 "
    "BLOB, FIELD3 BLOB, FIELD4 BLOB, FIELD5 BLOB,\t\t\t\t   FIELD6 BLOB, FIELD7 BLOB, FIELD8 BLOB, FIELD9 "
    "BLOB, FIELD10 BLOB,\t\t\t\t   VIEWCOUNT INTEGER,\t\t\t\t   FLAGS INTEGER, \t\t\t\t   DATESTAMP "
    "INTEGER);";
const char* const CSQLiteDBSession::kCreateDatabaseInfoTable =
    "CREATE TABLE IF NOT EXISTS DATABASEINFOTABLE (\t\t\t\t\t  VERSION INTEGER, \t\t\t\t\t  KEY1 BLOB, "
    "\t\t\t\t\t  KEY2 BLOB);";

namespace {

// The inserts name no columns, so the placeholders follow the CREATE statements: 4, 16 and 33 of
// them, the same counts as in kWalletTables. A new column means changing the CREATE text, the
// insert, the bind method, the reader and that count together.
const char* const kInsertCategory = "INSERT INTO CATEGORIESTABLE VALUES(?, ?, ?, ?);";
const char* const kInsertType =
    "INSERT INTO TYPESTABLE VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);";
const char* const kInsertRecord =
    "INSERT INTO RECORDSTABLE VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);";

// FLAGS are stored with bit 2 cleared and the upper 32 bits zero; the item
// loses the bit too.
sqlite3_int64 FlagsForWriting(CBaseItem& item)
{
    item.SetFlags(item.GetFlags() & ~CBaseItem::kFlagClearedOnWrite);
    return static_cast<sqlite3_int64>(item.GetFlags());
}

using vk::Low32;
using vk::UIDColumn;

}  // namespace


// Rules out the cases SQLite would hide before it gets the path, then opens the file and checks
// its tables. The early returns that set no state leave m_state at its initial value, and m_db
// stays null on each of them.
CSQLiteDBSession::CSQLiteDBSession(const QString& path, Mode mode) : m_mode(mode)
{
    if (path.isEmpty())
        return;
    // A link whose target is gone would pass for no file at all: the wallet
    // would start empty and the first write would make a new file wherever
    // the link points.
    const QByteArray name = QFile::encodeName(path);
    struct stat st{};
    // lstat looks at the link itself and stat at its target, so the pair finds a link that cannot
    // be followed.
    if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(name.constData(), &st) != 0) {
        // These errors mean that the target is missing, that part of its path is no folder, or
        // that links form a loop. Another error, such as a refused permission, does not prove the
        // target gone and gets no such verdict.
        if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP)
            m_state = EWalletFile::LinkToNothing;
        return;
    }
    const QFileInfo file(path);
    // Without the create flag, a file that disappears between this check and the opening makes the
    // opening fail instead of being made anew.
    int flags = SQLITE_OPEN_READWRITE;
    if (!file.exists()) {
        if (mode == Mode::Read) {
            m_state = EWalletFile::Missing;
            return;
        }
        // Nor is a link that appears meanwhile followed.
        flags |= SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
    } else if (!file.isFile()) {
        return;
    } else if (file.size() == 0 && !QFileInfo::exists(path + QStringLiteral("-journal"))) {
        // SQLite would take it for a new database; a wallet file of 0 bytes
        // is one that lost everything, and is never written into.
        m_state = EWalletFile::Empty;
        return;
    }
    // A file of 0 bytes with a journal beside it gets here too, since SQLite may restore its
    // contents by rolling that journal back.
    m_db = std::make_unique<CSQLiteDBWrapper>(path, flags);
    if (m_db->IsOpen())
        m_state = CheckFile();
}

CSQLiteDBSession::~CSQLiteDBSession() = default;

// An open handle is not enough: a database of another program opens without error but counts as
// closed here. CheckFile therefore works on m_db directly, as m_state is not settled while it
// runs.
bool CSQLiteDBSession::IsOpen() const
{
    return m_db && m_db->IsOpen() && m_state == EWalletFile::Wallet;
}

namespace {

// CheckFile uses the shape to tell the wallet's tables from others of the same name; ReadEveryRow
// uses it as the list of tables to walk.
struct STableShape
{
    const char* name;
    int columns;
};

// The wallet's tables and their column counts.
constexpr STableShape kWalletTables[] = {
    {"CATEGORIESTABLE", 4}, {"TYPESTABLE", 16}, {"RECORDSTABLE", 33}, {"DATABASEINFOTABLE", 3}};

// Extended result codes carry the primary code in their low byte, which the mask takes out: 267
// (SQLITE_CORRUPT_VTAB) & 0xff is 11, SQLITE_CORRUPT.
EWalletFile StateForError(int rc)
{
    switch (rc & 0xff) {
    case SQLITE_NOTADB:
        return EWalletFile::NotAWallet;
    case SQLITE_CORRUPT:
        return EWalletFile::Damaged;
    default:
        return EWalletFile::Unreadable;
    }
}

}  // namespace

// Judges the file by its schema alone, without reading any wallet rows. A database without tables
// or views passes as a wallet, which is what a newly made file looks like.
EWalletFile CSQLiteDBSession::CheckFile()
{
    std::vector<std::string> names;
    {
        // SQLite reads nothing when it opens a file, so one that is no database shows itself at
        // this first query. Views are listed too, so that a database holding just views is not
        // taken for a new one.
        Statement stmt(*m_db, "SELECT name FROM sqlite_master WHERE type IN ('table', 'view');");
        if (!stmt)
            return StateForError(m_db->ExtendedErrCode());
        for (int rc = m_db->Step(stmt.Get()); rc != SQLITE_DONE; rc = m_db->Step(stmt.Get())) {
            if (rc != SQLITE_ROW)
                return StateForError(rc);
            const unsigned char* name = m_db->ColumnText(stmt.Get(), 0);
            names.emplace_back(name ? reinterpret_cast<const char*>(name) : "");
        }
    }
    const auto has = [&](const char* table) { return std::find(names.begin(), names.end(), table) != names.end(); };
    int ours = 0;
    for (const STableShape& table : kWalletTables) {
        if (!has(table.name))
            continue;
        ++ours;
        // A table of the same name but another shape is not the wallet's.
        const std::string select = std::string("SELECT * FROM ") + table.name + " LIMIT 0;";
        // Preparing the statement is enough to learn the column count; it is not stepped. The
        // table name is joined into the text because SQLite takes no parameter in that place.
        Statement stmt(*m_db, select.c_str());
        if (!stmt)
            return StateForError(m_db->ExtendedErrCode());
        if (m_db->ColumnCount(stmt.Get()) != table.columns)
            return EWalletFile::NotAWallet;
    }
    // A database with tables, none of them the wallet's, is another program's.
    if (ours == 0)
        return names.empty() ? EWalletFile::Wallet : EWalletFile::NotAWallet;
    // Every write makes the three item tables together, so a wallet with
    // categories or types but no records table has lost its records.
    if ((has("CATEGORIESTABLE") || has("TYPESTABLE")) && !has("RECORDSTABLE"))
        return EWalletFile::Damaged;
    return EWalletFile::Wallet;
}

// Steps through the rows of the four tables without looking at their values, to find damage in the
// table data that CheckFile cannot see from the schema. The first table that fails decides the
// answer.
EWalletFile CSQLiteDBSession::ReadEveryRow()
{
    if (!IsOpen())
        return m_state;
    for (const STableShape& table : kWalletTables) {
        const std::string select = std::string("SELECT * FROM ") + table.name + ";";
        Statement stmt(*m_db, select.c_str());
        // The error code is taken before TableExists runs a statement of its own, which would
        // replace it. If the table exists but the statement could not be prepared, this code skips
        // the loop and is judged by the switch.
        int rc = stmt ? m_db->Step(stmt.Get()) : m_db->ExtendedErrCode();
        // A table not made yet holds nothing.
        if (!stmt && !TableExists(table.name))
            continue;
        while (rc == SQLITE_ROW)
            rc = m_db->Step(stmt.Get());
        switch (rc & 0xff) {
        case SQLITE_DONE:
            break;
        // The file may be fine: it could not be read just now.
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_IOERR:
        case SQLITE_NOMEM:
        case SQLITE_PERM:
        case SQLITE_CANTOPEN:
            return EWalletFile::Unreadable;
        // Whatever is not a passing trouble of access or memory counts as damage, including a
        // table that exists but cannot be selected from.
        default:
            return EWalletFile::Damaged;
        }
    }
    return EWalletFile::Wallet;
}

bool CSQLiteDBSession::Run(const char* sql)
{
    return IsOpen() && m_db->Exec(sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Steps once, which completes an insert, update or delete that returns no rows. Callers make sure
// that the session is open, as this does not check it.
bool CSQLiteDBSession::StepDone(sqlite3_stmt* stmt)
{
    const int rc = m_db->Step(stmt);
    return rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// ---- reading ---------------------------------------------------------------

void CSQLiteDBSession::ReadBlobColumn(sqlite3_stmt* stmt, int column, Bytes& bytes)
{
    // The column counts from 1 here, unlike in vk::BlobColumns::Read and SQLite itself, which
    // count from 0. A NULL or empty column leaves the bytes as the caller passed them.
    if (!IsOpen())
        return;
    // The pointer is asked for before the length, as a conversion made by the first call can
    // change the second's answer.
    const void* data = m_db->ColumnBlob(stmt, column - 1);
    const int length = m_db->ColumnBytes(stmt, column - 1);
    if (data && length > 0)
        bytes.SetBytes(data, length);
}

bool CSQLiteDBSession::TableExists(const char* table)
{
    // Answers false only when the count was really read and is 0. Callers treat a missing table as
    // an empty one, so an error must not look like that, or unread data would pass for no data.
    Statement stmt(*m_db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?;");
    if (!stmt || m_db->BindText(stmt.Get(), 1, table, -1, SQLITE_TRANSIENT) != SQLITE_OK)
        return true;  // cannot tell: count it as an error, not as empty
    return m_db->Step(stmt.Get()) != SQLITE_ROW || m_db->ColumnInt(stmt.Get(), 0) != 0;
}

// Hands each row to readRow as it arrives, so when a later step fails and the answer is false, the
// rows before it have already been delivered. A false result therefore can come with a partly
// filled list.
bool CSQLiteDBSession::ReadTable(const char* table, const char* select,
                                 const std::function<void(sqlite3_stmt*)>& readRow)
{
    if (!IsOpen())
        return false;
    Statement stmt(*m_db, select);
    if (!stmt)
        return !TableExists(table);  // a table not made yet holds nothing
    for (;;) {
        const int rc = m_db->Step(stmt.Get());
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_ROW)
            return false;
        readRow(stmt.Get());
    }
}

bool CSQLiteDBSession::ReadCategories(CCategoryList& categories)
{
    // The list is sorted on every way out, also when the session is closed or the read stopped
    // part-way.
    if (!IsOpen()) {
        categories.Sort();
        return false;
    }
    // One buffer for every BLOB read, reused row after row.
    const CEmptyTextBlock emptyText(*GetDatabaseCipher());
    vk::BlobColumns blobs(*m_db, emptyText);
    const bool ok = ReadTable("CATEGORIESTABLE", "SELECT * FROM CATEGORIESTABLE;", [&](sqlite3_stmt* stmt) {
        auto* item = new CCategoryItem;
        // Columns are numbered from 0 in the order of the CREATE statement, one less than the
        // parameter numbers in BindCategory.
        item->SetUID(UIDColumn(*m_db, stmt, 0));
        item->SetName(blobs.Read(stmt, 1));
        item->SetFlags(static_cast<std::uint32_t>(m_db->ColumnInt(stmt, 2)));
        item->SetTimeStamp(Low32(m_db->ColumnInt64(stmt, 3)));
        categories.AddItem(item);
    });
    categories.Sort();
    return ok;
}

bool CSQLiteDBSession::ReadTypes(CTypesList& types)
{
    if (!IsOpen()) {
        types.Sort();
        return false;
    }
    const CEmptyTextBlock emptyText(*GetDatabaseCipher());
    vk::BlobColumns blobs(*m_db, emptyText);
    const bool ok = ReadTable("TYPESTABLE", "SELECT * FROM TYPESTABLE;", [&](sqlite3_stmt* stmt) {
        auto* item = new CTypeItem;
        item->SetUID(UIDColumn(*m_db, stmt, 0));
        item->SetName(blobs.Read(stmt, 1));
        item->SetIconID(m_db->ColumnInt(stmt, 2));
        item->SetMask(m_db->ColumnInt(stmt, 3));
        // The labels take columns 4 to 13, so kFieldCount has to stay 10 for the flags to be found
        // at 14.
        for (int i = 0; i < CTypeItem::kFieldCount; ++i)
            item->SetFieldLabel(i, blobs.Read(stmt, 4 + i));
        item->SetFlags(static_cast<std::uint32_t>(m_db->ColumnInt(stmt, 14)));
        item->SetTimeStamp(Low32(m_db->ColumnInt64(stmt, 15)));
        types.AddItem(item);
    });
    types.Sort();
    return ok;
}

namespace {

// One hook for all sessions of the process. Nothing locks it, so set it only while no ReadItems is
// running.
std::function<void()> g_betweenTables;

}  // namespace

void CSQLiteDBSession::SetBetweenTablesHook(std::function<void()> hook)
{
    g_betweenTables = std::move(hook);
}

// Reads categories and types before records, because each record is linked to its category and
// type by looking them up in the lists just filled. A failure skips what follows, so the records
// are not read against incomplete lists.
bool CSQLiteDBSession::ReadItems(CCategoryList& categories, CTypesList& types, CRecordList& records)
{
    if (!IsOpen()) {
        categories.Sort();
        types.Sort();
        return false;
    }
    const auto between = [] {
        if (g_betweenTables)
            g_betweenTables();
    };
    // The shared lock the first read takes is held until the commit.
    const bool began = Run("BEGIN;");
    // Tells ReadRecords to stay inside this transaction, since SQLite refuses a BEGIN within
    // another. If BEGIN failed here the flag stays false, and ReadRecords tries one of its own.
    m_inReadTransaction = began;
    bool ok = ReadCategories(categories);
    if (ok)
        between();
    ok = ok && ReadTypes(types);
    if (ok)
        between();
    ok = ok && ReadRecords(records, types, categories);
    m_inReadTransaction = false;
    // Nothing was written, so the commit merely ends the transaction and gives the lock back. It
    // runs after a failed read too, and its result does not change the answer.
    if (began)
        Run("COMMIT;");
    return ok;
}

bool CSQLiteDBSession::ReadRecords(CRecordList& records, const CTypesList& types,
                                   const CCategoryList& categories)
{
    if (!IsOpen())
        return false;
    const CEmptyTextBlock emptyText(*GetDatabaseCipher());
    // One read transaction for the whole table (or the caller's, for all
    // three): it holds the file's shared lock, so no writer commits while the
    // rows are read, in parts or in a scan after a part failed.
    const bool began = !m_inReadTransaction && Run("BEGIN;");
    // A value, true or false, is the final answer; no value asks for the plain scan below. That
    // scan adds every row, so a read in parts that gives no value must leave none of its records
    // in the list, or they would be there twice.
    std::optional<bool> read = ReadRecordsInParts(records, types, categories, emptyText);
    if (!read) {
        // One reader serves the whole scan, so equal labels can be shared between all its records.
        CRecordRowReader reader(*m_db, emptyText, types, categories);
        read = ReadTable("RECORDSTABLE", "SELECT * FROM RECORDSTABLE;",
                         [&](sqlite3_stmt* stmt) { records.AddItem(reader.Read(stmt)); });
    }
    if (began)
        Run("COMMIT;");
    return *read;
}

// Takes the first row only; WriteDatabaseInfo keeps the table to one. Without a row the version is
// 0 and the keys are untouched, and a negative stored version is answered as 9.
bool CSQLiteDBSession::ReadDatabaseInfo(std::int32_t& version, Bytes& key1, Bytes& key2)
{
    version = 0;
    if (!IsOpen())
        return false;
    Statement stmt(*m_db, "SELECT * FROM DATABASEINFOTABLE;");
    if (!stmt || m_db->Step(stmt.Get()) != SQLITE_ROW)
        return false;
    version = m_db->ColumnInt(stmt.Get(), 0);
    if (version < 0)
        version = 9;
    ReadBlobColumn(stmt.Get(), 2, key1);
    ReadBlobColumn(stmt.Get(), 3, key2);
    return true;
}

// ---- writing ---------------------------------------------------------------

bool CSQLiteDBSession::EnsureTable(bool& made, const char* createSql)
{
    // The flag spares later calls the CREATE statement; it is set once that statement has
    // succeeded in this session.
    if (made)
        return true;
    // This compares addresses, not text, so callers must pass the class constant itself and not a
    // copy of the string.
    if (createSql == kCreateDatabaseInfoTable)
        return made = Run(createSql);
    // The three item tables are made together: a wallet that has one of them
    // but not its records table is known to be damaged.
    m_categoriesTableMade = m_categoriesTableMade || Run(kCreateCategoriesTable);
    m_typesTableMade = m_typesTableMade || Run(kCreateTypesTable);
    m_recordsTableMade = m_recordsTableMade || Run(kCreateRecordsTable);
    // `made` is a reference to one of the three flags just updated, so it now holds the result for
    // the caller's own table. Flag and statement must therefore belong together.
    return made;
}

bool CSQLiteDBSession::CreateCategoriesTable()
{
    return EnsureTable(m_categoriesTableMade, kCreateCategoriesTable);
}

bool CSQLiteDBSession::CreateTypesTable()
{
    return EnsureTable(m_typesTableMade, kCreateTypesTable);
}

bool CSQLiteDBSession::CreateRecordsTable()
{
    return EnsureTable(m_recordsTableMade, kCreateRecordsTable);
}

bool CSQLiteDBSession::CreateDatabaseInfoTable()
{
    return EnsureTable(m_infoTableMade, kCreateDatabaseInfoTable);
}

namespace {

// Identifiers as 16 upper-case hex digits, copied by SQLite; an empty BLOB as
// NULL.
int BindUID(CSQLiteDBWrapper& db, sqlite3_stmt* stmt, int index, const CUID& uid)
{
    // 16 digits and the terminator. The buffer is gone when the function returns, before the
    // statement is stepped, hence the copy made by SQLite.
    char hex[17];
    uid.GetHexString(hex);
    return db.BindText(stmt, index, hex, 16, SQLITE_TRANSIENT);
}

// The bytes are bound for the step that follows, and every caller's item
// keeps them unchanged until then: SQLite needs no copy of its own.
int BindBytes(CSQLiteDBWrapper& db, sqlite3_stmt* stmt, int index, const Bytes& bytes)
{
    return db.BindBlob(stmt, index, bytes.Data(), bytes.Length(), SQLITE_STATIC);
}

}  // namespace

// Parameters count from 1 in column order. SQLITE_OK is 0, so or-ing the results gives 0 only when
// every bind succeeded; another value says that something failed but is not a usable error code.
// The item is not const because FlagsForWriting also clears a flag in it.
bool CSQLiteDBSession::BindCategory(sqlite3_stmt* stmt, CCategoryItem* item)
{
    int rc = BindUID(*m_db, stmt, 1, item->GetUID());
    rc |= BindBytes(*m_db, stmt, 2, item->GetName());
    rc |= m_db->BindInt64(stmt, 3, FlagsForWriting(*item));
    rc |= m_db->BindInt64(stmt, 4, item->GetTimeStamp());
    return rc == SQLITE_OK;
}

bool CSQLiteDBSession::BindType(sqlite3_stmt* stmt, CTypeItem* item)
{
    int rc = BindUID(*m_db, stmt, 1, item->GetUID());
    rc |= BindBytes(*m_db, stmt, 2, item->GetName());
    rc |= m_db->BindInt(stmt, 3, item->GetIconID());
    rc |= m_db->BindInt(stmt, 4, item->GetMask());
    // The labels take parameters 5 to 14, which leaves 15 and 16 for flags and time stamp.
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        rc |= BindBytes(*m_db, stmt, 5 + i, item->GetFieldLabel(i));
    rc |= m_db->BindInt64(stmt, 15, FlagsForWriting(*item));
    rc |= m_db->BindInt64(stmt, 16, item->GetTimeStamp());
    return rc == SQLITE_OK;
}

bool CSQLiteDBSession::BindRecord(sqlite3_stmt* stmt, CRecord* record)
{
    int rc = BindUID(*m_db, stmt, 1, record->GetUID());
    // Going through unsigned keeps the stored number positive: an id of -1 is written as
    // 4294967295, and Low32 turns it back into -1 on reading. DeleteRecordRow converts the same
    // way, or it would not find such a row.
    rc |= m_db->BindInt64(stmt, 2, static_cast<sqlite3_int64>(static_cast<std::uint32_t>(record->GetDUID())));
    rc |= BindUID(*m_db, stmt, 3, record->GetCategoryUID());
    rc |= BindUID(*m_db, stmt, 4, record->GetTypeUID());
    for (int i = 0; i < CRecord::kValueCount; ++i)
        rc |= BindBytes(*m_db, stmt, 5 + i, record->GetValue(i));
    rc |= BindBytes(*m_db, stmt, 15, record->GetAttachmentName());
    rc |= BindBytes(*m_db, stmt, 16, record->GetAttachmentKey());
    rc |= BindBytes(*m_db, stmt, 17, record->GetNotes());
    rc |= m_db->BindInt(stmt, 18, record->GetCustom());
    // The labels, icon and mask in force for the record when it is written.
    rc |= m_db->BindInt(stmt, 19, record->GetIconID(false));
    rc |= m_db->BindInt(stmt, 20, record->GetMask(false));
    const CTypeItem* type = record->GetType();
    for (int i = 0; i < CRecord::kValueCount; ++i) {
        // A record that follows its type is written with the type's current labels. A custom
        // record, or one whose type is not linked, is written with its own, so the labels read
        // with an unknown type are not lost.
        const Bytes& label = !record->IsCustom() && type ? type->GetFieldLabel(i) : record->GetOwnLabel(i);
        rc |= BindBytes(*m_db, stmt, 21 + i, label);
    }
    rc |= m_db->BindInt(stmt, 31, record->GetViewCount());
    rc |= m_db->BindInt64(stmt, 32, FlagsForWriting(*record));
    rc |= m_db->BindInt64(stmt, 33, record->GetTimeStamp());
    return rc == SQLITE_OK;
}

template <typename Item>
bool CSQLiteDBSession::InsertOne(bool& made, const char* createSql, const char* insertSql, Item* item,
                                 bool (CSQLiteDBSession::*bind)(sqlite3_stmt*, Item*))
{
    // The table has to exist before the insert is prepared, as SQLite resolves table names at that
    // point.
    if (!IsOpen() || !item || !EnsureTable(made, createSql))
        return false;
    Statement stmt(*m_db, insertSql);
    return stmt && (this->*bind)(stmt.Get(), item) && StepDone(stmt.Get());
}

bool CSQLiteDBSession::InsertCategoryRow(CCategoryItem* item)
{
    return InsertOne(m_categoriesTableMade, kCreateCategoriesTable, kInsertCategory, item,
                     &CSQLiteDBSession::BindCategory);
}

bool CSQLiteDBSession::InsertTypeRow(CTypeItem* item)
{
    return InsertOne(m_typesTableMade, kCreateTypesTable, kInsertType, item, &CSQLiteDBSession::BindType);
}

bool CSQLiteDBSession::InsertRecordRow(CRecord* record)
{
    return InsertOne(m_recordsTableMade, kCreateRecordsTable, kInsertRecord, record,
                     &CSQLiteDBSession::BindRecord);
}

// Succeeds when no row has the identifier, since a DELETE that matches nothing is no error. The
// Replace methods rely on that to add items the file does not hold yet.
bool CSQLiteDBSession::DeleteByUID(const char* sql, const CUID& uid)
{
    Statement stmt(*m_db, sql);
    return stmt && BindUID(*m_db, stmt.Get(), 1, uid) == SQLITE_OK && StepDone(stmt.Get());
}

bool CSQLiteDBSession::DeleteCategoryRow(const CCategoryItem* item)
{
    if (!IsOpen() || !item || !CreateCategoriesTable())
        return false;
    return DeleteByUID("DELETE FROM CATEGORIESTABLE WHERE UID = ?;", item->GetUID());
}

bool CSQLiteDBSession::DeleteTypeRow(const CTypeItem* item)
{
    if (!IsOpen() || !item || !CreateTypesTable())
        return false;
    return DeleteByUID("DELETE FROM TYPESTABLE WHERE UID = ?;", item->GetUID());
}

bool CSQLiteDBSession::DeleteRecordRow(const CRecord* record)
{
    if (!IsOpen() || !record || !CreateRecordsTable())
        return false;
    // Records are found by DUID, not by UID as categories and types are. The column is UNIQUE, so
    // at most one row goes.
    Statement stmt(*m_db, "DELETE FROM RECORDSTABLE WHERE DUID = ?;");
    return stmt &&
           m_db->BindInt64(stmt.Get(), 1,
                           static_cast<sqlite3_int64>(static_cast<std::uint32_t>(record->GetDUID()))) ==
               SQLITE_OK &&
           StepDone(stmt.Get());
}

// Updates flags and time stamp in place, without rewriting the rest of the row. A mark whose DUID
// has no row changes nothing and still counts as done. After a failure the earlier marks stay
// written unless the caller rolls its transaction back.
bool CSQLiteDBSession::WriteRecordMarks(const std::vector<SRecordMark>& marks)
{
    if (!IsOpen() || !CreateRecordsTable())
        return false;
    Statement stmt(*m_db, "UPDATE RECORDSTABLE SET FLAGS = ?, DATESTAMP = ? WHERE DUID = ?;");
    if (!stmt)
        return false;
    for (const SRecordMark& mark : marks) {
        // SQLite refuses to bind to a statement that has been stepped and not reset, so this has
        // to come first in every round.
        m_db->Reset(stmt.Get());
        m_db->ClearBindings(stmt.Get());
        if (m_db->BindInt64(stmt.Get(), 1, static_cast<sqlite3_int64>(mark.flags)) != SQLITE_OK ||
            m_db->BindInt64(stmt.Get(), 2, static_cast<sqlite3_int64>(mark.stamp)) != SQLITE_OK ||
            m_db->BindInt64(stmt.Get(), 3, static_cast<sqlite3_int64>(mark.duid)) != SQLITE_OK || !StepDone(stmt.Get()))
            return false;
    }
    return true;
}

// Runs work inside a savepoint, which nests inside a caller's transaction as
// well as standing alone; a failure leaves the file as it was before.
template <typename Work>
bool CSQLiteDBSession::AsOneUnit(Work&& work)
{
    if (!Run("SAVEPOINT vk_unit;"))
        return false;
    // Releasing a savepoint that stands alone is a commit and can fail, for instance on a lock;
    // that counts as a failure of the whole unit.
    if (work() && Run("RELEASE vk_unit;"))
        return true;
    // ROLLBACK TO undoes the changes but leaves the savepoint open. The release after it closes
    // it; otherwise a savepoint standing alone would keep its transaction, and the file's lock,
    // beyond this call.
    Run("ROLLBACK TO vk_unit;");
    Run("RELEASE vk_unit;");
    return false;
}

bool CSQLiteDBSession::ReplaceCategoryRow(CCategoryItem* item)
{
    if (!IsOpen() || !item)
        return false;
    // The old row must go first because UID is the primary key and a second row with it is
    // refused. If the insert then fails, the savepoint brings the old row back.
    return AsOneUnit([&] { return DeleteCategoryRow(item) && InsertCategoryRow(item); });
}

bool CSQLiteDBSession::ReplaceTypeRow(CTypeItem* item)
{
    if (!IsOpen() || !item)
        return false;
    return AsOneUnit([&] { return DeleteTypeRow(item) && InsertTypeRow(item); });
}

bool CSQLiteDBSession::ReplaceRecordRow(CRecord* record)
{
    if (!IsOpen() || !record)
        return false;
    // The deletion goes by DUID while UID is the primary key. If another row holds the same UID
    // under a different DUID, the insert is refused, the unit is undone and the answer is false.
    return AsOneUnit([&] { return DeleteRecordRow(record) && InsertRecordRow(record); });
}

namespace {

// One statement for all the items, reset between rows; item(i) answers the
// i-th item, or none to skip it.
template <typename ItemAt, typename Bind>
bool InsertEvery(CSQLiteDBWrapper& db, int count, ItemAt item, const char* insertSql, Bind bind)
{
    sqlite3_stmt* stmt = nullptr;
    if (db.PrepareV2(insertSql, -1, &stmt, nullptr) != SQLITE_OK) {
        db.Finalize(stmt);
        return false;
    }
    bool ok = true;
    // Stops at the first row that fails. Rows inserted before it remain until the caller rolls
    // back.
    for (int i = 0; ok && i < count; ++i) {
        auto* row = item(i);
        if (!row)
            continue;
        db.Reset(stmt);
        db.ClearBindings(stmt);
        // A failed bind is turned into an error code so that the row is not written with some of
        // its columns left NULL.
        const int rc = bind(stmt, row) ? db.Step(stmt) : SQLITE_ERROR;
        ok = rc == SQLITE_DONE || rc == SQLITE_ROW || rc == SQLITE_OK;
    }
    db.Finalize(stmt);
    return ok;
}

// Callers have to name Item, which cannot be deduced because it appears only in the cast. An
// element of another class casts to null and is skipped.
template <typename Item, typename List, typename Bind>
bool InsertEvery(CSQLiteDBWrapper& db, const List& list, const char* insertSql, Bind bind)
{
    return InsertEvery(
        db, list.GetCount(), [&list](int i) { return dynamic_cast<Item*>(list.GetAt(i)); }, insertSql, bind);
}

template <typename Item, typename Bind>
bool InsertEvery(CSQLiteDBWrapper& db, const std::vector<Item*>& items, const char* insertSql, Bind bind)
{
    return InsertEvery(
        db, static_cast<int>(items.size()), [&items](int i) { return items[static_cast<std::size_t>(i)]; },
        insertSql, bind);
}

}  // namespace

// A plain INSERT is refused for a UID already in the table, so a full save calls for DeleteAllRows
// first, inside the same transaction.
bool CSQLiteDBSession::InsertAllCategories(const CCategoryList& categories)
{
    if (!IsOpen() || !CreateCategoriesTable())
        return false;
    return InsertEvery<CCategoryItem>(*m_db, categories, kInsertCategory,
                                      [this](sqlite3_stmt* s, CCategoryItem* item) { return BindCategory(s, item); });
}

bool CSQLiteDBSession::InsertAllTypes(const CTypesList& types)
{
    if (!IsOpen() || !CreateTypesTable())
        return false;
    return InsertEvery<CTypeItem>(*m_db, types, kInsertType,
                                  [this](sqlite3_stmt* s, CTypeItem* item) { return BindType(s, item); });
}

bool CSQLiteDBSession::InsertAllRecords(const CRecordList& records)
{
    if (!IsOpen() || !CreateRecordsTable())
        return false;
    return InsertEvery<CRecord>(*m_db, records, kInsertRecord,
                                [this](sqlite3_stmt* s, CRecord* record) { return BindRecord(s, record); });
}

// Adds just the given items to the rows already there; null pointers in the vector are skipped.
bool CSQLiteDBSession::InsertCategories(const std::vector<CCategoryItem*>& categories)
{
    if (!IsOpen() || !CreateCategoriesTable())
        return false;
    return InsertEvery(*m_db, categories, kInsertCategory,
                       [this](sqlite3_stmt* s, CCategoryItem* item) { return BindCategory(s, item); });
}

bool CSQLiteDBSession::InsertTypes(const std::vector<CTypeItem*>& types)
{
    if (!IsOpen() || !CreateTypesTable())
        return false;
    return InsertEvery(*m_db, types, kInsertType, [this](sqlite3_stmt* s, CTypeItem* item) { return BindType(s, item); });
}

bool CSQLiteDBSession::InsertRecords(const std::vector<CRecord*>& records)
{
    if (!IsOpen() || !CreateRecordsTable())
        return false;
    return InsertEvery(*m_db, records, kInsertRecord,
                       [this](sqlite3_stmt* s, CRecord* record) { return BindRecord(s, record); });
}

// Empties the three item tables and leaves DATABASEINFOTABLE alone. No transaction is opened here,
// so if a later DELETE fails, the tables already emptied come back only through the caller's
// rollback.
bool CSQLiteDBSession::DeleteAllRows()
{
    // A new file has no tables yet; making them first lets its first save work.
    return IsOpen() && CreateCategoriesTable() && CreateTypesTable() && CreateRecordsTable() &&
           Run("DELETE FROM CATEGORIESTABLE;") && Run("DELETE FROM TYPESTABLE;") &&
           Run("DELETE FROM RECORDSTABLE;");
}

bool CSQLiteDBSession::BeginTransaction()
{
    // A writer takes the write lock at once, so that it never meets another
    // writer half-way through and has to give up.
    return Run(m_mode == Mode::Write ? "BEGIN IMMEDIATE;" : "BEGIN;");
}

bool CSQLiteDBSession::EndTransaction(bool commit)
{
    if (commit) {
        if (Run("COMMIT;"))
            return true;
        // A commit refused because of another connection's lock leaves the transaction open.
        // Rolling back closes it, so the next BeginTransaction does not fail on a nested BEGIN.
        Run("ROLLBACK;");
        return false;
    }
    return Run("ROLLBACK;");
}

bool CSQLiteDBSession::WriteDatabaseInfo(std::int32_t version, const Bytes& key1, const Bytes& key2)
{
    if (!IsOpen() || !CreateDatabaseInfoTable())
        return false;
    // The table has no key that would make a second insert replace the first, so the old row is
    // deleted beforehand. The savepoint keeps the old version and keys in the file if the new row
    // cannot be written.
    return AsOneUnit([&] {
        if (!Run("DELETE FROM DATABASEINFOTABLE;"))
            return false;
        Statement stmt(*m_db, "INSERT INTO DATABASEINFOTABLE VALUES(?, ?, ?);");
        if (!stmt)
            return false;
        int rc = m_db->BindInt(stmt.Get(), 1, version);
        rc |= BindBytes(*m_db, stmt.Get(), 2, key1);
        rc |= BindBytes(*m_db, stmt.Get(), 3, key2);
        return rc == SQLITE_OK && StepDone(stmt.Get());
    });
}

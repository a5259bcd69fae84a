#include "devicesync/HandheldDatabase.h"

#include "core/Blowfish.h"
#include "core/Bytes.h"
#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/DatabaseCipher.h"
#include "core/DateTimeValue.h"
#include "core/IconIds.h"
#include "core/Record.h"
#include "core/RecordLayout.h"
#include "core/RecordList.h"
#include "core/SQLiteDBWrapper.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "devicesync/HandheldSchemaSize.h"
#include "devicesync/HandheldTableCheck.h"

#include <QFileInfo>

#include <cstdlib>
#include <memory>

namespace {

// An icon id from a handheld names a built-in icon or a user's icon. A user
// icon's number is kept though its file is not here yet: the iPhone sends
// its icons after the merge is saved, and the views draw no picture until
// the file comes. A stand-in would lose the user's choice for good and go
// to the handheld and the service over it. Numbers beyond 16 bits are no
// user's icon; any other unknown id falls back.
int IconIdFromHandheld(int id, int fallback)
{
    return id >= vk::kFirstUserIconId && id <= 0xFFFF ? id : vk::ClampIconId(id, fallback);
}

constexpr int kOpenReadWriteCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
// How many virtual machine steps run between two looks at the limits.
constexpr int kProgressSteps = 1000;
// The longest value a read takes from a handheld's file. A handheld's texts
// are a few kilobytes at most; a longer value would hold a single step of a
// read (and the work on it: decrypting, converting, writing back) past any
// look at the time budget or the stop.
constexpr int kMaxValueBytes = 4 << 20;
// The longest statement, of ours or of the file's schema, SQLite parses on
// this connection: a schema statement is parsed whole between two looks.
constexpr int kMaxStatementBytes = 1 << 20;
// A handheld's wallet has a dozen tables and their indexes; SQLite parses
// the whole schema before the first statement, so one far larger is refused
// before that.
constexpr std::uint64_t kMaxSchemaEntries = 500;
constexpr std::uint64_t kMaxSchemaBytes = 1 << 20;
// The write-back builds each index of a table it fills once for every row
// it writes, and a key holds each column at most once: a table of n indexes
// costs at most n + 1 times its rows. A handheld's tables have a few; more
// than this, and the file is refused (four hundred indexes each naming the
// notes once made a file of 3 MB a write-back of 450 MB).
constexpr int kMaxIndexesPerTable = 8;

// The fewest bytes of the file one row of a table takes: its cell's pointer
// and SQLite's smallest cell. A table read that yields more rows than the
// file could hold, or more bytes of texts and blobs than it holds (twice
// over: a file kept in UTF-16 hands its texts over in UTF-8), reads pages
// more than once (a tree whose pages are shared SQLite does not notice).
constexpr std::int64_t kMinRowBytes = 6;
constexpr std::int64_t kTextGrowth = 2;

// The rows the write-back inserts, as their values are bound (t a text, i an
// integer, b a blob, n none): what a file's tables must take before anything
// of it is merged. A record new on the desktop has no device integers nor
// labels of its own; a record with its own labels has both.
struct SRowShape
{
    const char* table;
    const char* values;
};
constexpr SRowShape kWrittenRows[] = {
    {"CATAGORIESTABLE", "tbi"},
    {"TYPESTABLE", "tbiibbbbbbbbbbi"},
    {"RECORDSTABLE", "tiittbbbbbbbbbbbnnnbbni"},
    {"RECORDSTABLE", "tiittbbbbbbbbbbbitibbii"},
    {"CUSTOMTYPESTABLE", "tbiinnnnnnnnnn"},
    {"CUSTOMTYPESTABLE", "tbiibbbbbbbbbb"},
};

// Every name the desktop reads or writes in a handheld's file.
constexpr const char* kTableNames[] = {
    "CATAGORIESTABLE",       "TYPESTABLE",         "RECORDSTABLE",       "CUSTOMTYPESTABLE",
    "DATABASEINFOTABLE",     "DELETEDCATAGORIESTABLE", "DELETEDTYPESTABLE", "DELETEDRECORDSTABLE",
    "EDITEDCATAGORIESTABLE", "EDITEDTYPESTABLE",   "EDITEDRECORDSTABLE", "localrectable"};

// The handheld keeps the date-modified value as "2013-01-05 14:30:00 +0100",
// the desktop as "January 05, 2013". An empty value stays empty.
UserBytes DeviceDateToDesktop(const UserBytes& value)
{
    const std::string text = value.GetText();
    if (text.empty())
        return value;
    return UserBytes(CDateTimeValue(text, CDateTimeValue::kISO).FormatLong());
}

UserBytes DesktopDateToDevice(const UserBytes& value)
{
    const std::string text = value.GetText();
    if (text.empty())
        return value;
    return UserBytes(CDateTimeValue(text, CDateTimeValue::kLongDate).FormatISO());
}

std::string UidText(const CUID& uid)
{
    return CUID::FormatHex(uid);
}

bool StepSucceeded(int result)
{
    return result == SQLITE_DONE || result == SQLITE_ROW || result == SQLITE_OK;
}

// The leading decimal value of a text, with an optional sign; 0 without
// digits.
std::int64_t LeadingNumber(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

} // namespace

namespace {
// Runs one prepared insertion; false when it did not go in.
template <typename Bind>
bool Insert(CSQLiteDBWrapper& db, const char* sql, Bind bind, int* stepResult = nullptr)
{
    sqlite3_stmt* stmt = nullptr;
    if (db.PrepareV2(sql, -1, &stmt, nullptr) != SQLITE_OK || !stmt) {
        if (stmt)
            db.Finalize(stmt);
        if (stepResult)
            *stepResult = SQLITE_ERROR;
        return false;
    }
    bind(stmt);
    const int result = db.Step(stmt);
    db.Finalize(stmt);
    if (stepResult)
        *stepResult = result;
    return StepSucceeded(result);
}
} // namespace

const CiPhoneRecord* CiPhoneRecordList::FindByRecordID(std::int32_t recordId) const
{
    const auto it = m_entries.find(recordId);
    return it == m_entries.end() ? nullptr : &it->second;
}

CHandheldSQLiteDB::CHandheldSQLiteDB(EKind kind, CiPhoneRecordList& records) : m_kind(kind), m_records(records) {}

CHandheldSQLiteDB::~CHandheldSQLiteDB() = default;

void CHandheldSQLiteDB::SetLimits(const std::atomic<bool>* stop, std::chrono::steady_clock::time_point deadline)
{
    m_stop = stop;
    m_deadline = deadline;
}

bool CHandheldSQLiteDB::Expired()
{
    if (!m_cutShort && ((m_stop && m_stop->load()) || std::chrono::steady_clock::now() >= m_deadline))
        m_cutShort = true;
    return m_cutShort;
}

void CHandheldSQLiteDB::NoteStep(int result)
{
    // An interruption is the limits' own doing, and noted as such.
    if (result != SQLITE_ROW && result != SQLITE_DONE && !Expired())
        m_readFailed = true;
}

int CHandheldSQLiteDB::OnProgress(void* self)
{
    return static_cast<CHandheldSQLiteDB*>(self)->Expired() ? 1 : 0;
}

bool CHandheldSQLiteDB::OpenDefensively(const QString& path, bool reading)
{
    m_readFailed = false;
    if (path.isEmpty())
        return false;
    if (const auto schema = vk::ReadSchemaSize(path, kMaxSchemaEntries, kMaxSchemaBytes))
        if (schema->Over(kMaxSchemaEntries, kMaxSchemaBytes))
            return false;
    m_fileBytes = QFileInfo(path).size();
    m_db = std::make_unique<CSQLiteDBWrapper>(path, kOpenReadWriteCreate);
    if (!m_db->IsOpen()) {
        m_db.reset();
        return false;
    }
    // Before the first statement that could run something of the file's.
    m_db->ProgressHandler(kProgressSteps, &CHandheldSQLiteDB::OnProgress, this);
    const bool limited = m_db->Limit(SQLITE_LIMIT_SQL_LENGTH, kMaxStatementBytes) >= 0 &&
                         (!reading || m_db->Limit(SQLITE_LIMIT_LENGTH, kMaxValueBytes) >= 0);
    const bool defensive = m_db->DbConfigFlag(SQLITE_DBCONFIG_DEFENSIVE, 1) == 1;
    // Foreign keys are never enforced here, whatever the library's default;
    // emptying a table overwrites only what it rewrites anyway (zeroing every
    // freed page would make one statement cost seconds on a large file).
    const bool untrusted = m_db->Exec("PRAGMA trusted_schema = OFF; PRAGMA foreign_keys = OFF; "
                                      "PRAGMA secure_delete = FAST;",
                                      nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!limited || !defensive || !untrusted || !HasOnlyPlainTables() || (reading && !TakesTheDesktopsRows())) {
        m_db.reset();
        return false;
    }
    return true;
}

// Reading, emptying or filling a table must run nothing of the file's own: a
// trigger, a view, a virtual table, an index on an expression (or with a
// condition) or a generated column, under whatever name, could run work of
// the file's own, and so could a CHECK or a DEFAULT expression of a table
// the desktop writes; a collation SQLite does not have would fail its
// writes. A handheld's wallet holds none of them, and every name the desktop
// reads or writes is a plain table.
bool CHandheldSQLiteDB::HasOnlyPlainTables()
{
    const auto named = [](const QString& name) {
        for (const char* table : kTableNames)
            if (name.compare(QLatin1String(table), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    bool plain = true;
    ForEachRow("SELECT type, name, sql FROM sqlite_master;", [&](sqlite3_stmt* stmt) {
        const std::string type = ColumnString(stmt, 0);
        const bool desktops = named(QString::fromUtf8(ColumnString(stmt, 1)));
        const std::string sql = ColumnString(stmt, 2);
        if (type == "trigger" || type == "view" || (type == "table" && sql.rfind("CREATE TABLE", 0) != 0))
            plain = false;
        else if (desktops && (type != "table" || !vk::IsPlainTableDefinition(sql)))
            plain = false;
    }, false, false);
    // A file already found wanting is not looked into further.
    if (!plain || m_cutShort || m_readFailed)
        return false;
    // The indexes of the tables the desktop fills compare with SQLite's own
    // collations only.
    ForEachRow("SELECT m.tbl_name, x.coll FROM sqlite_master AS m, pragma_index_xinfo(m.name) AS x "
               "WHERE m.type = 'index' AND x.key = 1;",
               [&](sqlite3_stmt* stmt) {
                   if (named(QString::fromUtf8(ColumnString(stmt, 0))) &&
                       !vk::IsBuiltInCollation(ColumnString(stmt, 1)))
                       plain = false;
               }, false, false);
    // Each key of an index holds each column once: one naming a column of
    // ours many times over would make every row written build a key many
    // times the row (two hundred copies of a note of megabytes).
    ForEachRow("SELECT m.tbl_name FROM sqlite_master AS m, pragma_index_xinfo(m.name) AS x "
               "WHERE m.type = 'index' AND x.key = 1 AND x.cid >= 0 GROUP BY m.name, x.cid HAVING count(*) > 1;",
               [&](sqlite3_stmt* stmt) {
                   if (named(QString::fromUtf8(ColumnString(stmt, 0))))
                       plain = false;
               }, false, false);
    // The write-back's cost stays within a bound of the rows it writes.
    ForEachRow("SELECT m.name, count(*) FROM sqlite_master AS m, pragma_index_list(m.name) AS l "
               "WHERE m.type = 'table' GROUP BY m.name;",
               [&](sqlite3_stmt* stmt) {
                   if (named(QString::fromUtf8(ColumnString(stmt, 0))) && m_db->ColumnInt(stmt, 1) > kMaxIndexesPerTable)
                       plain = false;
               }, false, false);
    // Each query answers one row when it could be run at all; none means the
    // file could not be looked into.
    const char* const computed[] = {
        "SELECT count(*) FROM sqlite_master AS m, pragma_index_xinfo(m.name) AS x "
        "WHERE m.type = 'index' AND x.cid = -2;",
        "SELECT count(*) FROM sqlite_master AS m, pragma_index_list(m.name) AS l "
        "WHERE m.type = 'table' AND l.partial <> 0;",
        // Generated columns are worked out as their rows are read.
        "SELECT count(*) FROM sqlite_master AS m, pragma_table_xinfo(m.name) AS c "
        "WHERE m.type = 'table' AND c.hidden IN (2, 3);"};
    for (const char* sql : computed) {
        bool answered = false;
        ForEachRow(sql, [&](sqlite3_stmt* stmt) {
            answered = true;
            plain = plain && m_db->ColumnInt(stmt, 0) == 0;
        }, true, false);
        plain = plain && answered;
    }
    // A schema that could not be read to its end is not known to be plain.
    return plain && !m_cutShort && !m_readFailed;
}

// The write-back empties the tables and inserts the merged rows; one that
// could not go in would be left out of the handheld's wallet. So a file
// whose tables would not take the desktop's rows (a column more or fewer, a
// type they refuse, a damaged index) is found wanting before any merge: the
// rows are tried and taken back. A row that clashes with one already there
// is no sign: the write-back empties the table first.
bool CHandheldSQLiteDB::TakesTheDesktopsRows()
{
    if (m_db->Exec("BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    bool takes = true;
    const std::vector<std::uint8_t> blob(8, 0x5A);
    for (const SRowShape& shape : kWrittenRows) {
        bool there = false;
        sqlite3_stmt* stmt = nullptr;
        if (m_db->PrepareV2("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE;", -1,
                            &stmt, nullptr) == SQLITE_OK &&
            stmt) {
            m_db->BindText(stmt, 1, shape.table, -1, SQLITE_STATIC);
            there = m_db->Step(stmt) == SQLITE_ROW;
        }
        if (stmt)
            m_db->Finalize(stmt);
        // A table the handheld does not keep is left as it is.
        if (!there)
            continue;
        const std::string values = shape.values;
        std::string sql = std::string("INSERT INTO ") + shape.table + " VALUES(";
        for (std::size_t i = 0; i < values.size(); ++i)
            sql += i ? ", ?" : "?";
        sql += ");";
        const bool done = Insert(*m_db, sql.c_str(), [&](sqlite3_stmt* row) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                const int index = static_cast<int>(i) + 1;
                const std::string uid = UidText(CUID::New());
                switch (values[i]) {
                case 't': m_db->BindText(row, index, uid.c_str(), static_cast<int>(uid.size()), SQLITE_TRANSIENT); break;
                case 'i': m_db->BindInt(row, index, 1); break;
                case 'b': m_db->BindBlob(row, index, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC); break;
                default: break;
                }
            }
        });
        const int extended = done ? SQLITE_OK : m_db->ExtendedErrCode();
        if (!done && extended != SQLITE_CONSTRAINT_UNIQUE && extended != SQLITE_CONSTRAINT_PRIMARYKEY)
            takes = false;
    }
    // Taken back unwritten: the file is as it came.
    const bool undone = m_db->Exec("ROLLBACK;", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!takes || !undone)
        return false;
    // The tables the write-back empties that a merge may not read: SQLite
    // empties a table in one step, which walks every page its tree leads to
    // (a tree whose pages are shared, many times over) past any look at the
    // time; read, their rows are held to what the file can hold.
    for (const char* sql : {"SELECT * FROM DELETEDCATAGORIESTABLE;", "SELECT * FROM DELETEDTYPESTABLE;",
                            "SELECT * FROM DELETEDRECORDSTABLE;", "SELECT * FROM EDITEDCATAGORIESTABLE;",
                            "SELECT * FROM EDITEDTYPESTABLE;", "SELECT * FROM EDITEDRECORDSTABLE;"})
        ForEachRow(sql, [](sqlite3_stmt*) {});
    LoadCustomTypes();
    return !m_readFailed && !Expired();
}

bool CHandheldSQLiteDB::OpenForReading(const QString& path)
{
    Close();
    m_records.Clear();
    return OpenDefensively(path, true);
}

bool CHandheldSQLiteDB::OpenForWriting(const QString& path)
{
    Close();
    if (!OpenDefensively(path, false))
        return false;
    if (!ClearAllTables()) {
        Close();
        return false;
    }
    return true;
}

void CHandheldSQLiteDB::Close()
{
    m_db.reset();
    m_customTypes.reset();
}

bool CHandheldSQLiteDB::IsOpen() const
{
    return m_db && m_db->IsOpen();
}

template <typename OnRow>
void CHandheldSQLiteDB::ForEachRow(const char* sql, OnRow onRow, bool firstOnly, bool tableRows)
{
    if (!IsOpen() || Expired())
        return;
    sqlite3_stmt* stmt = nullptr;
    if (m_db->PrepareV2(sql, -1, &stmt, nullptr) != SQLITE_OK || !stmt) {
        if (stmt)
            m_db->Finalize(stmt);
        return;
    }
    const std::int64_t maxRows = m_fileBytes / kMinRowBytes;
    const std::int64_t maxBytes = m_fileBytes * kTextGrowth;
    std::int64_t rows = 0;
    std::int64_t bytes = 0;
    int result = SQLITE_ROW;
    while (!Expired() && (result = m_db->Step(stmt)) == SQLITE_ROW) {
        if (tableRows) {
            for (int i = 0, n = m_db->ColumnCount(stmt); i < n; ++i) {
                const int type = m_db->ColumnType(stmt, i);
                if (type == SQLITE_TEXT || type == SQLITE_BLOB)
                    bytes += m_db->ColumnBytes(stmt, i);
            }
            if (++rows > maxRows || bytes > maxBytes) {
                m_readFailed = true;
                break;
            }
        }
        onRow(stmt);
        if (firstOnly)
            break;
    }
    m_db->Finalize(stmt);
    NoteStep(result);
}

void CHandheldSQLiteDB::ReadBlob(sqlite3_stmt* stmt, int column, UserBytes& into) const
{
    const int length = m_db->ColumnBytes(stmt, column);
    if (length <= 0)
        return;
    into.SetBytes(m_db->ColumnBlob(stmt, column), length);
    static thread_local std::shared_ptr<const CBlowfish> cipher;
    static thread_local std::unique_ptr<const CEmptyTextBlock> emptyBlock;
    // Older handhelds stored the empty text as one encrypted block of zeros.
    const auto current = GetDatabaseCipher();
    if (current != cipher) {
        cipher = current;
        emptyBlock = cipher ? std::make_unique<const CEmptyTextBlock>(*cipher) : nullptr;
    }
    if (emptyBlock)
        emptyBlock->Drop(into);
}

std::string CHandheldSQLiteDB::ColumnString(sqlite3_stmt* stmt, int column)
{
    const unsigned char* text = m_db->ColumnText(stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

bool CHandheldSQLiteDB::ReadDatabaseInfo(DeviceDBInfo& info)
{
    info = DeviceDBInfo();
    bool read = false;
    ForEachRow("SELECT * FROM DATABASEINFOTABLE;", [&](sqlite3_stmt* stmt) {
        read = true;
        info.name = m_db->ColumnText16(stmt, 0);
        info.version = m_db->ColumnInt(stmt, 1);
        const int length = m_db->ColumnBytes(stmt, 2);
        if (length >= 1) {
            const auto* bytes = static_cast<const std::uint8_t*>(m_db->ColumnBlob(stmt, 2));
            info.verifier.assign(bytes, bytes + length);
        }
        info.creationTime = m_db->ColumnDouble(stmt, 4);
        info.text6 = m_db->ColumnText16(stmt, 5);
        info.text7 = m_db->ColumnText16(stmt, 6);
    }, true);
    return read && !m_cutShort && !m_readFailed;
}

void CHandheldSQLiteDB::ReadCategories(CCategoryList& categories)
{
    ForEachRow("SELECT * FROM CATAGORIESTABLE;", [&](sqlite3_stmt* stmt) {
        auto category = std::make_unique<CCategoryItem>();
        category->SetUID(UIDFromHexString(ColumnString(stmt, 0)));
        UserBytes name;
        ReadBlob(stmt, 1, name);
        category->SetName(name);
        category->SetTimeStamp(m_db->ColumnInt(stmt, 2));
        if (m_kind == EKind::iPhone && name.GetText().empty())
            return;
        categories.AddItem(category.release());
    });
}

void CHandheldSQLiteDB::ReadTypes(CTypesList& types)
{
    ForEachRow("SELECT * FROM TYPESTABLE;", [&](sqlite3_stmt* stmt) {
        auto type = std::make_unique<CTypeItem>();
        type->SetUID(UIDFromHexString(ColumnString(stmt, 0)));
        UserBytes bytes;
        ReadBlob(stmt, 1, bytes);
        type->SetName(bytes);
        // The handheld may name an icon this desktop does not have.
        type->SetIconID(IconIdFromHandheld(m_db->ColumnInt(stmt, 2), vk::kNewTypeIconId));
        type->SetMask(m_db->ColumnInt(stmt, 3) & 0xFFFF);
        for (int i = 0; i < CTypeItem::kFieldCount; ++i) {
            UserBytes label;
            ReadBlob(stmt, 4 + i, label);
            type->SetFieldLabel(i, label);
        }
        type->SetTimeStamp(m_db->ColumnInt(stmt, 14));
        types.AddItem(type.release());
    });
}

void CHandheldSQLiteDB::ReadRecords(CRecordList& records, const CTypesList& types)
{
    ForEachRow("SELECT * FROM RECORDSTABLE;", [&](sqlite3_stmt* stmt) {
        auto record = std::make_unique<CRecord>(CRecord::Unfilled{});
        const std::string uidText = ColumnString(stmt, 0);
        record->SetUID(UIDFromHexString(uidText));
        record->SetDUID(m_db->ColumnInt(stmt, 1));
        record->SetCategoryUID(UIDFromHexString(ColumnString(stmt, 3)));
        const CUID typeUid = UIDFromHexString(ColumnString(stmt, 4));
        auto* type = dynamic_cast<CTypeItem*>(types.FindByUID(typeUid));
        record->SetType(type);
        if (!type)
            record->SetTypeUID(typeUid);
        for (int i = 0; i < CRecord::kValueCount; ++i) {
            UserBytes value;
            ReadBlob(stmt, 5 + i, value);
            record->SetValue(i, i == CRecord::kDateModifiedValue ? DeviceDateToDesktop(value) : value);
        }
        UserBytes bytes;
        ReadBlob(stmt, 19, bytes);
        record->SetAttachmentName(bytes);
        bytes = UserBytes();
        ReadBlob(stmt, 20, bytes);
        record->SetAttachmentKey(bytes);
        bytes = UserBytes();
        ReadBlob(stmt, 15, bytes);
        record->SetNotes(bytes);
        record->SetTimeStamp(m_db->ColumnInt(stmt, 22));

        CiPhoneRecord side;
        side.recordId = record->GetDUID();
        side.deviceUid = record->GetUID();
        side.custom = m_db->ColumnInt(stmt, 16);
        side.hasDeviceA = m_db->ColumnType(stmt, 18) != SQLITE_NULL;
        side.deviceA = m_db->ColumnInt(stmt, 18);
        side.hasDeviceB = m_db->ColumnType(stmt, 21) != SQLITE_NULL;
        side.deviceB = m_db->ColumnInt(stmt, 21);
        record->SetCustom(side.custom);
        if (side.custom == 1) {
            const std::string customUid = ColumnString(stmt, 17);
            side.customTypeUid = UIDFromHexString(customUid);
            ReadCustomType(*record, customUid);
        }
        m_records.Add(side);
        records.AddItem(record.release());
    });
}

// The table is read once, its first row of each identifier kept: a look
// for each record would read the table once per record.
void CHandheldSQLiteDB::LoadCustomTypes()
{
    m_customTypes.emplace();
    ForEachRow("SELECT * FROM CUSTOMTYPESTABLE;", [&](sqlite3_stmt* stmt) {
        SCustomType custom;
        custom.icon = m_db->ColumnInt(stmt, 2);
        custom.mask = m_db->ColumnInt(stmt, 3);
        for (int i = 0; i < CRecord::kValueCount; ++i)
            ReadBlob(stmt, 4 + i, custom.labels[static_cast<std::size_t>(i)]);
        m_customTypes->emplace(ColumnString(stmt, 0), std::move(custom));
    });
}

void CHandheldSQLiteDB::ReadCustomType(CRecord& record, const std::string& uidText)
{
    if (!m_customTypes)
        LoadCustomTypes();
    const auto it = m_customTypes->find(uidText);
    if (it == m_customTypes->end())
        return;
    record.SetIconID(IconIdFromHandheld(it->second.icon, 0));
    record.SetMask(it->second.mask & 0xFFFF);
    for (int i = 0; i < CRecord::kValueCount; ++i)
        record.SetOwnLabel(i, it->second.labels[static_cast<std::size_t>(i)]);
}

void CHandheldSQLiteDB::ReadDeletedCategories(CCategoryList& categories, CRecordList* records)
{
    ForEachRow("SELECT * FROM DELETEDCATAGORIESTABLE;", [&](sqlite3_stmt* stmt) {
        const CUID uid = UIDFromHexString(ColumnString(stmt, 0));
        CBaseItem* category = categories.FindByUID(uid);
        if (!category)
            return;
        category->SetDeleted(true);
        if (!records)
            return;
        for (int i = 0; i < records->GetCount(); ++i) {
            auto* record = static_cast<CRecord*>(records->GetAt(i));
            if (record->GetCategoryUID() == uid) {
                record->SetCategoryUID(CUID());
                record->SetCategoryLink(nullptr);
            }
        }
    });
}

void CHandheldSQLiteDB::ReadDeletedTypes(CTypesList& types, CRecordList* records)
{
    ForEachRow("SELECT * FROM DELETEDTYPESTABLE;", [&](sqlite3_stmt* stmt) {
        const CUID uid = UIDFromHexString(ColumnString(stmt, 0));
        CBaseItem* type = types.FindByUID(uid);
        if (!type)
            return;
        type->SetDeleted(true);
        if (!records)
            return;
        for (int i = 0; i < records->GetCount(); ++i) {
            auto* record = static_cast<CRecord*>(records->GetAt(i));
            if (record->GetTypeUID() == uid)
                vk::LeaveType(*record, static_cast<const CTypeItem*>(type));
        }
    });
}

void CHandheldSQLiteDB::ReadDeletedRecords(CRecordList& records)
{
    ForEachRow("SELECT * FROM DELETEDRECORDSTABLE;", [&](sqlite3_stmt* stmt) {
        const auto recordId = static_cast<std::int32_t>(m_db->ColumnInt64(stmt, 1));
        if (CRecord* record = records.FindByRecordID(recordId)) {
            // A record the desktop still held is one this sync deleted: the
            // summary counts it.
            if (!record->IsDeleted())
                record->SetChangeCode(CBaseItem::kChangeDeleted);
            records.MarkRecordDeleted(record);
        }
    });
}

void CHandheldSQLiteDB::ReadLocalRecords(std::vector<std::string>& ids)
{
    ForEachRow("SELECT * FROM localrectable;", [&](sqlite3_stmt* stmt) { ids.push_back(ColumnString(stmt, 0)); });
}

bool CHandheldSQLiteDB::ClearAllTables()
{
    if (!IsOpen())
        return false;
    bool cleared = true;
    for (const char* sql :
         {"DELETE FROM CATAGORIESTABLE;", "DELETE FROM TYPESTABLE;", "DELETE FROM RECORDSTABLE;",
          "DELETE FROM CUSTOMTYPESTABLE;", "DELETE FROM DELETEDTYPESTABLE;", "DELETE FROM DELETEDRECORDSTABLE;",
          "DELETE FROM DELETEDCATAGORIESTABLE;", "DELETE FROM EDITEDTYPESTABLE;", "DELETE FROM EDITEDRECORDSTABLE;",
          "DELETE FROM EDITEDCATAGORIESTABLE;"}) {
        // A table the handheld does not have is no failure (a plain error);
        // a damaged one, or work cut short, is.
        const int result = m_db->Exec(sql, nullptr, nullptr, nullptr) & 0xFF;
        if (result != SQLITE_OK && result != SQLITE_ERROR)
            cleared = false;
    }
    return cleared && !Expired();
}

void CHandheldSQLiteDB::BindBytes(sqlite3_stmt* stmt, int index, const UserBytes& bytes)
{
    if (bytes.IsEmpty()) {
        // The handheld apps have always been given the empty text as one
        // encrypted block, never as no bytes.
        static thread_local std::shared_ptr<const CBlowfish> cipher;
        static thread_local std::vector<std::uint8_t> emptyBlock;
        const auto current = GetDatabaseCipher();
        if (current != cipher) {
            cipher = current;
            emptyBlock = cipher ? cipher->EncryptString({}) : std::vector<std::uint8_t>();
        }
        if (emptyBlock.empty())
            m_db->BindZeroBlob(stmt, index, 0);
        else
            m_db->BindBlob(stmt, index, emptyBlock.data(), static_cast<int>(emptyBlock.size()), SQLITE_TRANSIENT);
    } else
        m_db->BindBlob(stmt, index, bytes.Data(), bytes.Length(), SQLITE_TRANSIENT);
}


void CHandheldSQLiteDB::WriteCategories(const ItemVec& categories)
{
    if (!IsOpen())
        return;
    for (const CBaseItem* item : categories) {
        if (Expired())
            return;
        const auto* category = dynamic_cast<const CCategoryItem*>(item);
        if (!category || category->IsDeleted())
            continue;
        const std::string uid = UidText(category->GetUID());
        if (!Insert(*m_db, "INSERT INTO CATAGORIESTABLE VALUES(?, ?, ?);", [&](sqlite3_stmt* stmt) {
                m_db->BindText(stmt, 1, uid.c_str(), static_cast<int>(uid.size()), SQLITE_TRANSIENT);
                BindBytes(stmt, 2, category->GetName());
                m_db->BindInt64(stmt, 3, category->GetTimeStamp());
            }))
            ++m_failedRows;
    }
}

void CHandheldSQLiteDB::WriteTypes(const ItemVec& types)
{
    if (!IsOpen())
        return;
    for (const CBaseItem* item : types) {
        if (Expired())
            return;
        const auto* type = dynamic_cast<const CTypeItem*>(item);
        if (!type || type->IsDeleted())
            continue;
        const std::string uid = UidText(type->GetUID());
        if (!Insert(*m_db, "INSERT INTO TYPESTABLE VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                    [&](sqlite3_stmt* stmt) {
                        m_db->BindText(stmt, 1, uid.c_str(), static_cast<int>(uid.size()), SQLITE_TRANSIENT);
                        BindBytes(stmt, 2, type->GetName());
                        m_db->BindInt(stmt, 3, type->GetIconID());
                        m_db->BindInt(stmt, 4, type->GetMask() & 0xFFFF);
                        for (int i = 0; i < CTypeItem::kFieldCount; ++i)
                            BindBytes(stmt, 5 + i, type->GetFieldLabel(i));
                        m_db->BindInt64(stmt, 15, type->GetTimeStamp());
                    }))
            ++m_failedRows;
    }
}

void CHandheldSQLiteDB::WriteRecords(const ItemVec& records, const ItemVec& types)
{
    if (!IsOpen())
        return;
    std::unordered_map<std::uint64_t, const CTypeItem*> typesByUid;
    const auto key = [](const CUID& uid) {
        std::uint64_t k = 0;
        std::memcpy(&k, uid.Data(), sizeof k);
        return k;
    };
    for (const CBaseItem* item : types)
        if (const auto* type = dynamic_cast<const CTypeItem*>(item))
            typesByUid.emplace(key(type->GetUID()), type);
    // One transaction for the whole write-back: a row per fsync would make a
    // large wallet take minutes.
    m_db->Exec("BEGIN;", nullptr, nullptr, nullptr);
    for (const CBaseItem* item : records) {
        if (Expired())
            break;
        const auto* record = dynamic_cast<const CRecord*>(item);
        if (!record || record->IsDeleted())
            continue;
        const CTypeItem* type = nullptr;
        if (!record->GetTypeUID().IsNull())
            if (const auto it = typesByUid.find(key(record->GetTypeUID())); it != typesByUid.end())
                type = it->second;
        WriteRecord(*record, type);
    }
    // Rows that went in are not written while the commit fails.
    if (m_db->Exec("COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        m_db->Exec("ROLLBACK;", nullptr, nullptr, nullptr);
        ++m_failedRows;
    }
}

void CHandheldSQLiteDB::WriteRecord(const CRecord& record, const CTypeItem* type)
{
    const CiPhoneRecord* side = m_records.FindByRecordID(record.GetDUID());
    std::string deviceUid;
    if (side)
        deviceUid = UidText(side->deviceUid.IsNull() ? CUID::New() : side->deviceUid);
    else
        deviceUid = UidText(CUID::New());
    const std::string categoryUid = UidText(record.GetCategoryUID());
    const std::string typeUid = UidText(record.GetTypeUID());
    const bool custom = record.IsCustom();
    const std::string customUid = custom ? UidText(CUID::New()) : std::string();
    const UserBytes date = DesktopDateToDevice(record.GetValue(CRecord::kDateModifiedValue));

    for (int attempt = 0; attempt < kCantOpenTries; ++attempt) {
        int result = 0;
        const bool done = Insert(
            *m_db,
            "INSERT INTO RECORDSTABLE VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
            [&](sqlite3_stmt* stmt) {
                m_db->BindText(stmt, 1, deviceUid.c_str(), static_cast<int>(deviceUid.size()), SQLITE_TRANSIENT);
                m_db->BindInt64(stmt, 2, record.GetDUID());
                m_db->BindInt64(stmt, 3, 0);
                m_db->BindText(stmt, 4, categoryUid.c_str(), static_cast<int>(categoryUid.size()), SQLITE_TRANSIENT);
                m_db->BindText(stmt, 5, typeUid.c_str(), static_cast<int>(typeUid.size()), SQLITE_TRANSIENT);
                for (int i = 0; i < CRecord::kValueCount; ++i)
                    BindBytes(stmt, 6 + i, i == CRecord::kDateModifiedValue ? date : record.GetValue(i));
                BindBytes(stmt, 16, record.GetNotes());
                BindBytes(stmt, 20, record.GetAttachmentName());
                BindBytes(stmt, 21, record.GetAttachmentKey());
                m_db->BindInt64(stmt, 23, record.GetTimeStamp());
                if (side && side->hasDeviceA)
                    m_db->BindInt(stmt, 19, side->deviceA);
                if (side && side->hasDeviceB)
                    m_db->BindInt(stmt, 22, side->deviceB);
                if (custom) {
                    m_db->BindInt(stmt, 17, 1);
                    m_db->BindText(stmt, 18, customUid.c_str(), static_cast<int>(customUid.size()), SQLITE_TRANSIENT);
                }
            },
            &result);
        if (done) {
            if (custom)
                WriteCustomType(record, type, customUid);
            if (side)
                m_records.Remove(record.GetDUID());
            return;
        }
        if (result != SQLITE_CANTOPEN)
            break;
    }
    ++m_failedRows;
}

void CHandheldSQLiteDB::WriteCustomType(const CRecord& record, const CTypeItem* type, const std::string& uidText)
{
    const UserBytes unfiled("Unfiled");
    if (!Insert(*m_db, "INSERT INTO CUSTOMTYPESTABLE VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                [&](sqlite3_stmt* stmt) {
                    m_db->BindText(stmt, 1, uidText.c_str(), static_cast<int>(uidText.size()), SQLITE_TRANSIENT);
                    BindBytes(stmt, 2, type ? type->GetName() : unfiled);
                    m_db->BindInt(stmt, 3, record.IsCustom() ? record.GetIconID(true) : (type ? type->GetIconID() : 0));
                    m_db->BindInt(stmt, 4, record.GetMask());
                    for (int i = 0; i < CRecord::kValueCount; ++i)
                        if (!record.GetOwnLabel(i).IsEmpty())
                            BindBytes(stmt, 5 + i, record.GetOwnLabel(i));
                }))
        ++m_failedRows;
}

void CHandheldSQLiteDB::WriteDeletedRecords(const std::vector<std::string>& ids)
{
    if (!IsOpen())
        return;
    for (const std::string& id : ids) {
        const std::string uid = UidText(CUID::New());
        if (!Insert(*m_db, "INSERT INTO DELETEDRECORDSTABLE VALUES (?, ?);", [&](sqlite3_stmt* stmt) {
                m_db->BindText(stmt, 1, uid.c_str(), static_cast<int>(uid.size()), SQLITE_TRANSIENT);
                m_db->BindInt64(stmt, 2, LeadingNumber(id));
            }))
            ++m_failedRows;
    }
}

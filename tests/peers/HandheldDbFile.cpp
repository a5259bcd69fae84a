/*
 * Writes a whole HandheldDbContents into a SQLite file and reads one back. WriteHandheldDb
 * replaces the file, creates the tables from kSchema and inserts the rows in one transaction;
 * ReadHandheldDb selects table after table and rebuilds the same structure. Both open a Db for the
 * length of the call and move values through the small bind and column helpers. Values are matched
 * to columns by position, so the schema, the INSERT parameters (counted from 1) and the column
 * indexes on reading (counted from 0) have to change together.
 */
#include "HandheldDbFile.h"

#include <sqlite3.h>

#include <cstdio>
#include <functional>

namespace vkpeer {
namespace {

// Owns one connection and closes it on destruction; copying is barred because two owners would
// close the same handle. Callers test Ok before using it.
class Db
{
public:
    explicit Db(const std::string& path, int flags)
    {
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails, and it still has to be
            // closed. Setting it to null afterwards makes Ok false and keeps the destructor from
            // closing it twice.
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~Db() { sqlite3_close(m_db); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    bool Ok() const { return m_db != nullptr; }
    bool Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // One statement, its parameters bound by bind, stepped once.
    bool Run(const char* sql, const std::function<void(sqlite3_stmt*)>& bind)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return false;
        // A parameter that bind leaves alone goes in as NULL; the optional fields depend on this.
        bind(stmt);
        const int result = sqlite3_step(stmt);
        // Finalized whatever the step returned, since an open statement would keep the connection
        // from closing.
        sqlite3_finalize(stmt);
        // SQLITE_DONE means the statement finished without giving a row, so this suits INSERTs and
        // not queries.
        return result == SQLITE_DONE;
    }

    // Calls row once for each result row, with the statement already standing on it; row must not
    // step it. A statement that cannot be prepared, for instance because its table is missing,
    // gives no rows and no error.
    void Rows(const char* sql, const std::function<void(sqlite3_stmt*)>& row)
    {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            return;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            row(stmt);
        sqlite3_finalize(stmt);
    }

private:
    sqlite3* m_db = nullptr;
};

void Text(sqlite3_stmt* s, int i, const std::string& text)
{
    // SQLITE_TRANSIENT has SQLite copy the bytes at once, so the string need not live until the
    // step.
    sqlite3_bind_text(s, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// An empty string is stored as a zero-length blob, not as NULL, because data() never returns a
// null pointer.
void Blob(sqlite3_stmt* s, int i, const std::string& bytes)
{
    sqlite3_bind_blob(s, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

std::string ColText(sqlite3_stmt* s, int i)
{
    const auto* text = sqlite3_column_text(s, i);
    // The size is asked for after the text, because fetching the text may convert the value and
    // change its length. NULL becomes an empty string.
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_column_bytes(s, i)))
                : std::string();
}

// SQLite returns a null pointer for a zero-length blob as well as for NULL, so both come back
// empty. Callers that must tell them apart look at the column type first.
std::string ColBlob(sqlite3_stmt* s, int i)
{
    const void* data = sqlite3_column_blob(s, i);
    const int n = sqlite3_column_bytes(s, i);
    return data && n > 0 ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(n)) : std::string();
}

// Reading NULL as an integer would give 0, which could not be told from a stored 0.
std::optional<std::int64_t> ColOptInt(sqlite3_stmt* s, int i)
{
    if (sqlite3_column_type(s, i) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(s, i);
}

// The handheld's own column names; the desktop reads by position only.
constexpr const char* kSchema = R"(
CREATE TABLE CATAGORIESTABLE (UID TEXT, NAME BLOB, STAMP INTEGER);
CREATE TABLE TYPESTABLE (UID TEXT, NAME BLOB, ICON INTEGER, MASK INTEGER, L1 BLOB, L2 BLOB, L3 BLOB, L4 BLOB,
  L5 BLOB, L6 BLOB, L7 BLOB, L8 BLOB, L9 BLOB, L10 BLOB, STAMP INTEGER);
CREATE TABLE RECORDSTABLE (UID TEXT, RECID INTEGER, SPARE INTEGER, CATUID TEXT, TYPEUID TEXT, V1 BLOB, V2 BLOB,
  V3 BLOB, V4 BLOB, V5 BLOB, V6 BLOB, V7 BLOB, V8 BLOB, V9 BLOB, V10 BLOB, NOTES BLOB, CUSTOM INTEGER,
  CUSTOMUID TEXT, DEVA INTEGER, ATTNAME BLOB, ATTKEY BLOB, DEVB INTEGER, STAMP INTEGER);
CREATE TABLE CUSTOMTYPESTABLE (UID TEXT, NAME BLOB, ICON INTEGER, MASK INTEGER, L1 BLOB, L2 BLOB, L3 BLOB,
  L4 BLOB, L5 BLOB, L6 BLOB, L7 BLOB, L8 BLOB, L9 BLOB, L10 BLOB);
CREATE TABLE DATABASEINFOTABLE (NAME TEXT, VERSION INTEGER, VERIFIER BLOB, UNUSED INTEGER, CREATED REAL,
  T6 TEXT, T7 TEXT);
CREATE TABLE DELETEDCATAGORIESTABLE (UID TEXT, STAMP INTEGER);
CREATE TABLE DELETEDTYPESTABLE (UID TEXT, STAMP INTEGER);
CREATE TABLE DELETEDRECORDSTABLE (UID TEXT, RECID INTEGER);
CREATE TABLE EDITEDCATAGORIESTABLE (UID TEXT);
CREATE TABLE EDITEDTYPESTABLE (UID TEXT);
CREATE TABLE EDITEDRECORDSTABLE (UID TEXT);
CREATE TABLE localrectable (RECID TEXT);
)";

} // namespace

// Opened without the create flag, so a missing file fails instead of appearing empty. The text may
// hold several statements; they run in order up to the first that fails.
bool ExecOnHandheldDb(const std::string& path, const std::string& sql)
{
    Db db(path, SQLITE_OPEN_READWRITE);
    return db.Ok() && db.Exec(sql.c_str());
}

bool WriteHandheldDb(const std::string& path, const HandheldDbContents& c)
{
    // The CREATE TABLE statements would fail on a file that already has these tables. The result
    // is ignored because there may be no old file.
    std::remove(path.c_str());
    Db db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db.Ok() || !db.Exec(kSchema) || !db.Exec("BEGIN;"))
        return false;
    // Gathers the result of each insert. One failure does not stop the later ones, but it makes
    // the final result false.
    bool ok = true;
    if (c.info) {
        const HandheldDbInfo& i = *c.info;
        // Six parameters fill seven columns: the literal 0 takes the UNUSED column, so parameter 4
        // lands in CREATED, which the reader finds at index 4.
        ok &= db.Run("INSERT INTO DATABASEINFOTABLE VALUES(?, ?, ?, 0, ?, ?, ?);", [&](sqlite3_stmt* s) {
            Text(s, 1, i.name);
            sqlite3_bind_int64(s, 2, i.version);
            if (i.verifier)
                Blob(s, 3, *i.verifier);
            sqlite3_bind_double(s, 4, i.creationTime);
            Text(s, 5, i.text6);
            Text(s, 6, i.text7);
        });
    }
    for (const auto& x : c.categories)
        ok &= db.Run("INSERT INTO CATAGORIESTABLE VALUES(?, ?, ?);", [&](sqlite3_stmt* s) {
            Text(s, 1, x.uid);
            Blob(s, 2, x.name);
            sqlite3_bind_int64(s, 3, x.stamp);
        });
    for (const auto& x : c.types)
        ok &= db.Run("INSERT INTO TYPESTABLE VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);", [&](sqlite3_stmt* s) {
            Text(s, 1, x.uid);
            Blob(s, 2, x.name);
            sqlite3_bind_int64(s, 3, x.icon);
            sqlite3_bind_int64(s, 4, x.mask);
            // Labels take parameters 5 to 14, which leaves 15 for the stamp.
            for (int l = 0; l < 10; ++l)
                Blob(s, 5 + l, x.labels[static_cast<std::size_t>(l)]);
            sqlite3_bind_int64(s, 15, x.stamp);
        });
    for (const auto& x : c.records)
        ok &= db.Run("INSERT INTO RECORDSTABLE VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?);",
                     [&](sqlite3_stmt* s) {
                         Text(s, 1, x.uid);
                         sqlite3_bind_int64(s, 2, x.recordId);
                         // SPARE is written as 0, and the reader passes over its index 2.
                         sqlite3_bind_int64(s, 3, 0);
                         Text(s, 4, x.categoryUid);
                         Text(s, 5, x.typeUid);
                         // Values take parameters 6 to 15, so the notes follow at 16.
                         for (int v = 0; v < 10; ++v)
                             Blob(s, 6 + v, x.values[static_cast<std::size_t>(v)]);
                         Blob(s, 16, x.notes);
                         // The optional fields are bound only when set and are NULL otherwise,
                         // while an empty attachment name or key is still stored as a blob.
                         if (x.custom)
                             sqlite3_bind_int64(s, 17, *x.custom);
                         if (x.customTypeUid)
                             Text(s, 18, *x.customTypeUid);
                         if (x.deviceA)
                             sqlite3_bind_int64(s, 19, *x.deviceA);
                         Blob(s, 20, x.attachmentName);
                         Blob(s, 21, x.attachmentKey);
                         if (x.deviceB)
                             sqlite3_bind_int64(s, 22, *x.deviceB);
                         sqlite3_bind_int64(s, 23, x.stamp);
                     });
    for (const auto& x : c.customTypes)
        ok &= db.Run("INSERT INTO CUSTOMTYPESTABLE VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?);", [&](sqlite3_stmt* s) {
            Text(s, 1, x.uid);
            Blob(s, 2, x.name);
            sqlite3_bind_int64(s, 3, x.icon);
            sqlite3_bind_int64(s, 4, x.mask);
            // Here a label that is not set stays NULL and an empty one becomes a zero-length blob;
            // in TYPESTABLE the labels are plain strings, so no such difference exists.
            for (int l = 0; l < 10; ++l)
                if (x.labels[static_cast<std::size_t>(l)])
                    Blob(s, 5 + l, *x.labels[static_cast<std::size_t>(l)]);
        });
    // The stamp of a deleted category or type is fixed at 0 and is not part of what ReadHandheldDb
    // returns.
    for (const auto& uid : c.deletedCategories)
        ok &= db.Run("INSERT INTO DELETEDCATAGORIESTABLE VALUES(?, 0);", [&](sqlite3_stmt* s) { Text(s, 1, uid); });
    for (const auto& uid : c.deletedTypes)
        ok &= db.Run("INSERT INTO DELETEDTYPESTABLE VALUES(?, 0);", [&](sqlite3_stmt* s) { Text(s, 1, uid); });
    for (const auto& [uid, id] : c.deletedRecords)
        ok &= db.Run("INSERT INTO DELETEDRECORDSTABLE VALUES(?, ?);", [&](sqlite3_stmt* s) {
            Text(s, 1, uid);
            sqlite3_bind_int64(s, 2, id);
        });
    for (const auto& id : c.localRecords)
        ok &= db.Run("INSERT INTO localrectable VALUES(?);", [&](sqlite3_stmt* s) { Text(s, 1, id); });
    // COMMIT stands first so that it runs even when an insert failed; the rows that did go in are
    // then kept although the result is false.
    return db.Exec("COMMIT;") && ok;
}

std::optional<HandheldDbContents> ReadHandheldDb(const std::string& path)
{
    // Read-only, so that asking for a file that is not there does not create it.
    Db db(path, SQLITE_OPEN_READONLY);
    if (!db.Ok())
        return std::nullopt;
    HandheldDbContents c;
    // A fresh HandheldDbContents already carries a default info. Without the reset, an empty info
    // table would read back as the name "Handheld" and version 9.
    c.info.reset();
    db.Rows("SELECT * FROM DATABASEINFOTABLE;", [&](sqlite3_stmt* s) {
        HandheldDbInfo i;
        i.name = ColText(s, 0);
        i.version = sqlite3_column_int64(s, 1);
        if (sqlite3_column_type(s, 2) != SQLITE_NULL)
            i.verifier = ColBlob(s, 2);
        i.creationTime = sqlite3_column_double(s, 4);
        i.text6 = ColText(s, 5);
        i.text7 = ColText(s, 6);
        // With several rows, the last one wins.
        c.info = i;
    });
    db.Rows("SELECT * FROM CATAGORIESTABLE;", [&](sqlite3_stmt* s) {
        // The braces fill the members in declaration order: uid, name, stamp.
        c.categories.push_back({ColText(s, 0), ColBlob(s, 1), sqlite3_column_int64(s, 2)});
    });
    db.Rows("SELECT * FROM TYPESTABLE;", [&](sqlite3_stmt* s) {
        HandheldType t;
        t.uid = ColText(s, 0);
        t.name = ColBlob(s, 1);
        t.icon = sqlite3_column_int64(s, 2);
        t.mask = sqlite3_column_int64(s, 3);
        // Label 0 sits at index 4 here but was bound as parameter 5, because columns count from 0
        // and parameters from 1.
        for (int l = 0; l < 10; ++l)
            t.labels[static_cast<std::size_t>(l)] = ColBlob(s, 4 + l);
        t.stamp = sqlite3_column_int64(s, 14);
        c.types.push_back(t);
    });
    db.Rows("SELECT * FROM RECORDSTABLE;", [&](sqlite3_stmt* s) {
        HandheldRecord r;
        r.uid = ColText(s, 0);
        r.recordId = sqlite3_column_int64(s, 1);
        r.categoryUid = ColText(s, 3);
        r.typeUid = ColText(s, 4);
        // Indexes 5 to 14, with the notes following at 15.
        for (int v = 0; v < 10; ++v)
            r.values[static_cast<std::size_t>(v)] = ColBlob(s, 5 + v);
        r.notes = ColBlob(s, 15);
        r.custom = ColOptInt(s, 16);
        if (sqlite3_column_type(s, 17) != SQLITE_NULL)
            r.customTypeUid = ColText(s, 17);
        r.deviceA = ColOptInt(s, 18);
        r.attachmentName = ColBlob(s, 19);
        r.attachmentKey = ColBlob(s, 20);
        r.deviceB = ColOptInt(s, 21);
        r.stamp = sqlite3_column_int64(s, 22);
        c.records.push_back(r);
    });
    db.Rows("SELECT * FROM CUSTOMTYPESTABLE;", [&](sqlite3_stmt* s) {
        HandheldCustomType t;
        t.uid = ColText(s, 0);
        t.name = ColBlob(s, 1);
        t.icon = sqlite3_column_int64(s, 2);
        t.mask = sqlite3_column_int64(s, 3);
        // A NULL label stays unset, so a custom type written by WriteHandheldDb comes back with
        // the same labels missing.
        for (int l = 0; l < 10; ++l)
            if (sqlite3_column_type(s, 4 + l) != SQLITE_NULL)
                t.labels[static_cast<std::size_t>(l)] = ColBlob(s, 4 + l);
        c.customTypes.push_back(t);
    });
    db.Rows("SELECT * FROM DELETEDCATAGORIESTABLE;", [&](sqlite3_stmt* s) { c.deletedCategories.push_back(ColText(s, 0)); });
    db.Rows("SELECT * FROM DELETEDTYPESTABLE;", [&](sqlite3_stmt* s) { c.deletedTypes.push_back(ColText(s, 0)); });
    db.Rows("SELECT * FROM DELETEDRECORDSTABLE;",
            [&](sqlite3_stmt* s) { c.deletedRecords.emplace_back(ColText(s, 0), sqlite3_column_int64(s, 1)); });
    db.Rows("SELECT * FROM localrectable;", [&](sqlite3_stmt* s) { c.localRecords.push_back(ColText(s, 0)); });
    return c;
}

}  // namespace vkpeer

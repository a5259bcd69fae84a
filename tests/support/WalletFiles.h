// Whole-wallet saves and a plain dump of a wallet file, for the store tests.
#pragma once

#include <QFile>
#include <QString>
#include <fstream>
#include <string>

#include "core/CategoryList.h"
#include "core/RecordList.h"
#include "core/SQLiteDBSession.h"
#include "core/SQLiteDBWrapper.h"
#include "core/TypesList.h"

namespace vktest {

// The save the wallet object makes: one transaction that replaces every row.
inline bool SaveWallet(const QString& path, const CCategoryList& categories, const CTypesList& types,
                       const CRecordList& records)
{
    CSQLiteDBSession session(path, CSQLiteDBSession::Mode::Write);
    if (!session.BeginTransaction())
        return false;
    const bool ok = session.DeleteAllRows() && session.InsertAllCategories(categories) &&
                    session.InsertAllTypes(types) && session.InsertAllRecords(records);
    return session.EndTransaction(ok) && ok;
}

// Every row of the three item tables and the info table, in a stable order,
// each value written out with its SQL type: equal dumps mean equal content.
inline std::string DumpWallet(const QString& path)
{
    CSQLiteDBWrapper db(path, SQLITE_OPEN_READWRITE);
    if (!db.IsOpen())
        return "<not open>";
    std::string out;
    for (const char* sql : {"SELECT * FROM CATEGORIESTABLE ORDER BY UID;", "SELECT * FROM TYPESTABLE ORDER BY UID;",
                            "SELECT * FROM RECORDSTABLE ORDER BY DUID;", "SELECT * FROM DATABASEINFOTABLE;"}) {
        sqlite3_stmt* stmt = nullptr;
        if (db.PrepareV2(sql, -1, &stmt, nullptr) != SQLITE_OK) {
            db.Finalize(stmt);
            out += "<no table>\n";
            continue;
        }
        int rc;
        while ((rc = db.Step(stmt)) == SQLITE_ROW) {
            for (int c = 0; c < db.ColumnCount(stmt); ++c) {
                const int type = db.ColumnType(stmt, c);
                const void* blob = db.ColumnBlob(stmt, c);
                const int bytes = db.ColumnBytes(stmt, c);
                out += std::to_string(type) + ":";
                if (blob)
                    out.append(static_cast<const char*>(blob), static_cast<std::size_t>(bytes));
                out += "|";
            }
            out += "\n";
        }
        if (rc != SQLITE_DONE)
            out += "<step error>\n";
        db.Finalize(stmt);
        out += "--\n";
    }
    return out;
}

// Writes bytes over the first page of the table's tree, as a failing disk
// would: the file still opens and its other tables read; that one does not.
inline bool DamageTable(const QString& path, const char* table)
{
    long long pageSize = 0;
    long long root = 0;
    {
        CSQLiteDBWrapper db(path, SQLITE_OPEN_READONLY);
        const auto query = [&db](const std::string& sql, long long& value) {
            sqlite3_stmt* stmt = nullptr;
            const bool ok = db.IsOpen() && db.PrepareV2(sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
                            db.Step(stmt) == SQLITE_ROW;
            if (ok)
                value = db.ColumnInt64(stmt, 0);
            db.Finalize(stmt);
            return ok;
        };
        if (!query("PRAGMA page_size;", pageSize) ||
            !query(std::string("SELECT rootpage FROM sqlite_master WHERE name = '") + table + "';", root) ||
            pageSize <= 0 || root <= 1)
            return false;
    }
    std::fstream file(QFile::encodeName(path).toStdString(), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp((root - 1) * pageSize);
    const std::string garbage(static_cast<std::size_t>(pageSize), '\xA5');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    return static_cast<bool>(file.flush());
}

}  // namespace vktest

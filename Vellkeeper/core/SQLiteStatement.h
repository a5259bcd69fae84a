// A prepared statement on one connection, finalized on every path.
#pragma once

#include <sqlite3.h>

#include "core/SQLiteDBWrapper.h"

// Keeps a reference to the wrapper, which must outlive this object because the destructor
// finalizes through it. Callers test for null before stepping: a failed prepare leaves null, and
// so does SQL that is empty or only a comment.
class CSQLiteStatement
{
public:
    CSQLiteStatement(CSQLiteDBWrapper& db, const char* sql) : m_db(db)
    {
        if (m_db.PrepareV2(sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
            m_db.Finalize(m_stmt);
            m_stmt = nullptr;
        }
    }
    ~CSQLiteStatement()
    {
        if (m_stmt)
            m_db.Finalize(m_stmt);
    }
    CSQLiteStatement(const CSQLiteStatement&) = delete;
    CSQLiteStatement& operator=(const CSQLiteStatement&) = delete;
    sqlite3_stmt* Get() const { return m_stmt; }
    explicit operator bool() const { return m_stmt != nullptr; }

private:
    CSQLiteDBWrapper& m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// Makes wallet records from rows of "SELECT * FROM RECORDSTABLE", on any
// connection to the wallet file. Categories and types are only looked up, so
// readers on several threads may share them while nothing changes them.
#pragma once

#include <sqlite3.h>

#include "core/Bytes.h"

class CCategoryList;
class CRecord;
class CSQLiteDBWrapper;
class CTypesList;

class CRecordRowReader
{
public:
    CRecordRowReader(CSQLiteDBWrapper& db, const CEmptyTextBlock& emptyText, const CTypesList& types,
                     const CCategoryList& categories);

    // A new record from the statement's current row.
    CRecord* Read(sqlite3_stmt* stmt);

private:
    // The BLOB column (0-based) in the reused buffer; the empty text's old
    // one-block form reads as no bytes.
    const UserBytes& Blob(sqlite3_stmt* stmt, int column);

    CSQLiteDBWrapper& m_db;
    const CEmptyTextBlock& m_emptyText;
    const CTypesList& m_types;
    const CCategoryList& m_categories;
    UserBytes m_column;
};

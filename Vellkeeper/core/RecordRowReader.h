// Makes wallet records from rows of "SELECT * FROM RECORDSTABLE", on any
// connection to the wallet file. Categories and types are only looked up, so
// readers on several threads may share them while nothing changes them.
#pragma once

#include <sqlite3.h>

#include "core/RecordLabelPool.h"
#include "core/SQLiteColumns.h"
#include "core/TextArena.h"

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
    CSQLiteDBWrapper& m_db;
    const CTypesList& m_types;
    const CCategoryList& m_categories;
    vk::BlobColumns m_blobs;
    // The records read share their labels where they are the same.
    CRecordLabelPool m_labels;
    // Where the records and their longer values and notes lie (see CTextArena).
    CTextArena m_texts;
};

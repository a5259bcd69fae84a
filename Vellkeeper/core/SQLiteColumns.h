// How the wallet file's identifier and integer columns read back.
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "core/Bytes.h"
#include "core/SQLiteDBWrapper.h"
#include "core/UID.h"

namespace vk {

// An identifier stored as hex text; none when NULL.
inline CUID UIDColumn(CSQLiteDBWrapper& db, sqlite3_stmt* stmt, int column)
{
    const unsigned char* text = db.ColumnText(stmt, column);
    return text ? UIDFromHexString(reinterpret_cast<const char*>(text)) : CUID();
}

// The low 32 bits of a stored 64-bit integer.
inline std::int32_t Low32(sqlite3_int64 value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// BLOB columns read one after another into one reused buffer; the empty
// text's old one-block form reads as no bytes.
class BlobColumns
{
public:
    BlobColumns(CSQLiteDBWrapper& db, const CEmptyTextBlock& emptyText) : m_db(db), m_emptyText(emptyText) {}

    // The column (0-based), valid until the next read.
    const UserBytes& Read(sqlite3_stmt* stmt, int column)
    {
        m_column.Clear();
        const void* data = m_db.ColumnBlob(stmt, column);
        const int length = m_db.ColumnBytes(stmt, column);
        if (data && length > 0)
            m_column.SetBytes(data, length);
        m_emptyText.Drop(m_column);
        return m_column;
    }

private:
    CSQLiteDBWrapper& m_db;
    const CEmptyTextBlock& m_emptyText;
    UserBytes m_column;
};

}  // namespace vk

// How the wallet file's identifier and integer columns read back.
#pragma once

#include <sqlite3.h>

#include <cstdint>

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

}  // namespace vk

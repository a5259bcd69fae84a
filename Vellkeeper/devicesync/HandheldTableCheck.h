// What a handheld's file may declare on the tables the desktop reads and
// writes. The file comes from outside: anything its definitions make SQLite
// work out as rows are written (a CHECK, a DEFAULT expression, a generated
// column) would run the file's own work on the desktop, at a cost no time
// budget sees until it ends, and a collation SQLite does not have makes
// every write into an index of it fail. A definition is plain when it holds
// nothing but column names, type names, keys, NOT NULL, UNIQUE, conflict
// clauses, literal defaults, SQLite's own collations and foreign keys (never
// enforced on a handheld's file).
#pragma once

#include <string_view>

namespace vk {

// True for the collations every SQLite connection has: BINARY, NOCASE and
// RTRIM, in any case.
bool IsBuiltInCollation(std::string_view name);

// True when the CREATE TABLE text declares nothing that runs; a text that
// does not read to its end (an open string, comment or quoted name) is not
// plain either.
bool IsPlainTableDefinition(std::string_view sql);

} // namespace vk

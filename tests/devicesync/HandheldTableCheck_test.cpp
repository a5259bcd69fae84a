// Which table definitions of a handheld's file declare something that runs
// as rows are written: read as SQLite reads them, so a keyword inside a
// string, a quoted name or a comment is no keyword.
#include <gtest/gtest.h>

#include "devicesync/HandheldTableCheck.h"

namespace {

TEST(HandheldTableCheck, FindsWhatRunsWhereverTheDefinitionHidesIt)
{
    const struct
    {
        const char* sql;
        bool plain;
    } cases[] = {
        {"CREATE TABLE RECORDSTABLE (UID TEXT, RECID INTEGER, V1 BLOB)", true},
        {"CREATE TABLE t (UID TEXT PRIMARY KEY NOT NULL ON CONFLICT REPLACE, n INTEGER DEFAULT 0, m REAL "
         "DEFAULT "
         "-1.5e-3, s TEXT DEFAULT 'a (b)', b BLOB DEFAULT x'00', c TEXT COLLATE nocase UNIQUE, d TEXT "
         "DEFAULT "
         "CURRENT_TIMESTAMP, w TEXT DEFAULT word, UNIQUE (s COLLATE RTRIM, w COLLATE \"BINARY\"))",
         true},
        {"CREATE TABLE t (\"CHECK\" TEXT, [AS] INTEGER, `default` BLOB, 'collate' TEXT, generated INTEGER, "
         "always TEXT)",
         true},
        {"CREATE TABLE t (a TEXT /* CHECK (x) */, b TEXT -- DEFAULT (1)\n, c INTEGER REFERENCES u (d) ON "
         "DELETE "
         "CASCADE) WITHOUT ROWID",
         true},
        {"CREATE TABLE t (a TEXT, CHECK (length(a) > 0))", false},
        {"CREATE TABLE t (a TEXT check(a <> ''))", false},
        {"CREATE TABLE t (a TEXT DEFAULT (1))", false},
        {"CREATE TABLE t (a INTEGER NOT NULL ON CONFLICT REPLACE DEFAULT(hex(zeroblob(9))))", false},
        {"CREATE TABLE t (a INTEGER, b INTEGER GENERATED ALWAYS AS (a * 2) STORED)", false},
        {"CREATE TABLE t (a INTEGER, b AS (a * 2))", false},
        {"CREATE TABLE t (a TEXT COLLATE handheldorder)", false},
        {"CREATE TABLE t (a TEXT, UNIQUE (a COLLATE \"nocase2\"))", false},
        {"CREATE TABLE t (a TEXT COLLATE)", false},
        // A doubled quote stays inside its string; what follows is read.
        {"CREATE TABLE t (a TEXT DEFAULT 'it''s', b TEXT CHECK (b > ''))", false},
        {"CREATE TABLE t (\"a\"\" CHECK\" TEXT, b TEXT CHECK (b > ''))", false},
        // Texts that do not read to their end.
        {"CREATE TABLE t (a TEXT DEFAULT 'x)", false},
        {"CREATE TABLE t (\"a TEXT)", false},
        {"CREATE TABLE t (a TEXT, [b INTEGER)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vk::IsPlainTableDefinition(c.sql), c.plain) << c.sql;
}

TEST(HandheldTableCheck, KnowsOnlySQLitesOwnCollations)
{
    for (const char* name : {"BINARY", "binary", "NoCase", "RTRIM"})
        EXPECT_TRUE(vk::IsBuiltInCollation(name)) << name;
    for (const char* name : {"", "LOCALIZED", "UNICODE", "BINARY2", "NOCASE "})
        EXPECT_FALSE(vk::IsBuiltInCollation(name)) << name;
}

} // namespace

// One short-lived session on the wallet database file "VellkeepDatabase.zdb":
// its four tables, how every item field is stored, and the reads and writes
// the wallet object makes through it. Every write reports SQLite's real result.
#pragma once

#include <sqlite3.h>

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/UID.h"
#include "core/WalletFileState.h"

class Bytes;
class CEmptyTextBlock;
class CCategoryItem;
class CCategoryList;
class CRecord;
class CRecordList;
class CSQLiteDBWrapper;
class CSQLiteStatement;
class CTypeItem;
class CTypesList;

class CSQLiteDBSession
{
public:
    // The tables, created by exactly these statements.
    static const char* const kCreateCategoriesTable;
    static const char* const kCreateTypesTable;
    static const char* const kCreateRecordsTable;
    static const char* const kCreateDatabaseInfoTable;

    enum class Mode {
        // Opens an existing file only: a missing wallet is reported, not made.
        Read,
        // Creates the file when missing.
        Write,
    };

    // Before anything is read or written the file is looked at: a session on
    // a file that is not a wallet (empty, another program's database, one
    // missing its records table, damaged) does not open, so nothing is ever
    // written into it.
    CSQLiteDBSession(const QString& path, Mode mode);
    ~CSQLiteDBSession();
    CSQLiteDBSession(const CSQLiteDBSession&) = delete;
    CSQLiteDBSession& operator=(const CSQLiteDBSession&) = delete;

    bool IsOpen() const;
    // A reading session found no file at its path.
    bool IsMissingFile() const { return m_state == EWalletFile::Missing; }
    // What the look at the file found; Wallet when the session is open.
    EWalletFile FileState() const { return m_state; }
    CSQLiteDBWrapper* GetConnection() const { return m_db.get(); }
    // Reads every row of the wallet's tables, keeping none: Damaged when one
    // does not read, as when a page inside a table is damaged (which the look
    // at the file on opening does not see); the file state when the session
    // is not open.
    EWalletFile ReadEveryRow();

    // Reading. Each appends one item per row; true when the table was read to
    // its end (a table that does not exist yet reads as empty). On false the
    // items read before the failure stay in the list.
    bool ReadCategories(CCategoryList& categories);
    bool ReadTypes(CTypesList& types);
    // Records are resolved against the two lists and kept in file order.
    bool ReadRecords(CRecordList& records, const CTypesList& types, const CCategoryList& categories);
    // The three item tables in one read transaction, categories and types
    // first: no writer commits between them, so every record reads with the
    // type and category it links to in the file. False when one did not read.
    bool ReadItems(CCategoryList& categories, CTypesList& types, CRecordList& records);
    // A records table spanning at least twice this many rowids is read over
    // several connections at once (tests make it small).
    static void SetRowsPerReader(std::int64_t rows);
    // Tests: run by ReadItems after each table but the last (empty: nothing).
    static void SetBetweenTablesHook(std::function<void()> hook);
    // The first info row; false when there is none (version then 0). A
    // negative version reads as 9.
    bool ReadDatabaseInfo(std::int32_t& version, Bytes& key1, Bytes& key2);
    // Replaces the bytes by a copy of a BLOB column (1-based); a NULL or empty
    // column leaves them as they were.
    void ReadBlobColumn(sqlite3_stmt* stmt, int column, Bytes& bytes);

    // Writing. Each insert creates its table first when this session has not.
    bool CreateCategoriesTable();
    bool CreateTypesTable();
    bool CreateRecordsTable();
    bool CreateDatabaseInfoTable();
    // Writing a row clears flag bit 2 in the item too.
    bool InsertCategoryRow(CCategoryItem* item);
    bool InsertTypeRow(CTypeItem* item);
    bool InsertRecordRow(CRecord* record);
    bool DeleteCategoryRow(const CCategoryItem* item);
    bool DeleteTypeRow(const CTypeItem* item);
    // By record id: a row with the same identifier but another record id stays.
    bool DeleteRecordRow(const CRecord* record);
    // Delete, then insert, as one unit: on failure the old row stays.
    bool ReplaceCategoryRow(CCategoryItem* item);
    bool ReplaceTypeRow(CTypeItem* item);
    bool ReplaceRecordRow(CRecord* record);
    // Every item of the list in list order; false at the first row refused,
    // after which the caller rolls the transaction back.
    bool InsertAllCategories(const CCategoryList& categories);
    bool InsertAllTypes(const CTypesList& types);
    bool InsertAllRecords(const CRecordList& records);
    // The given items, one statement for each kind; false at the first row
    // refused, after which the caller rolls the transaction back.
    bool InsertCategories(const std::vector<CCategoryItem*>& categories);
    bool InsertTypes(const std::vector<CTypeItem*>& types);
    bool InsertRecords(const std::vector<CRecord*>& records);
    // Each record's FLAGS and DATESTAMP written over its row (found by record
    // id), one statement for all; its other columns stay. False at the first
    // row refused, after which the caller rolls the transaction back.
    struct SRecordMark
    {
        std::uint32_t duid = 0;
        std::int64_t flags = 0;
        std::int32_t stamp = 0;
    };
    bool WriteRecordMarks(const std::vector<SRecordMark>& marks);
    // Empties the three item tables; the info row stays.
    bool DeleteAllRows();
    bool BeginTransaction();
    // Commits or rolls back; a commit that fails is rolled back and answers false.
    bool EndTransaction(bool commit);
    // Replaces the one info row as a unit; on failure the previous row stays.
    bool WriteDatabaseInfo(std::int32_t version, const Bytes& key1, const Bytes& key2);

private:
    using Statement = CSQLiteStatement;
    bool Run(const char* sql);
    bool EnsureTable(bool& made, const char* createSql);
    bool ReadTable(const char* table, const char* select,
                   const std::function<void(sqlite3_stmt*)>& readRow);
    bool TableExists(const char* table);
    // The records read over several connections, inside the caller's read
    // transaction; none (and nothing added) when the table is to be read in
    // one scan instead: small, rows that do not split, or a part that failed.
    std::optional<bool> ReadRecordsInParts(CRecordList& records, const CTypesList& types,
                                           const CCategoryList& categories, const CEmptyTextBlock& emptyText);
    EWalletFile CheckFile();
    bool BindCategory(sqlite3_stmt* stmt, CCategoryItem* item);
    bool BindType(sqlite3_stmt* stmt, CTypeItem* item);
    bool BindRecord(sqlite3_stmt* stmt, CRecord* record);
    bool StepDone(sqlite3_stmt* stmt);
    bool DeleteByUID(const char* sql, const CUID& uid);
    template <typename Item>
    bool InsertOne(bool& made, const char* createSql, const char* insertSql, Item* item,
                   bool (CSQLiteDBSession::*bind)(sqlite3_stmt*, Item*));
    template <typename Replace>
    bool AsOneUnit(Replace&& work);

    std::unique_ptr<CSQLiteDBWrapper> m_db;
    Mode m_mode;
    EWalletFile m_state = EWalletFile::Unreadable;
    bool m_categoriesTableMade = false;
    bool m_typesTableMade = false;
    bool m_recordsTableMade = false;
    bool m_infoTableMade = false;
    // ReadItems holds a read transaction that ReadRecords joins.
    bool m_inReadTransaction = false;
};

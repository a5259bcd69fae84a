// The handheld apps' SQLite wallet file: read into wallet lists for a merge,
// and written back from the merged lists. Columns are addressed by position
// only (whole rows are selected and inserted), so the column names are the
// handheld's; blobs hold the wallet's encrypted bytes unchanged. Every value
// from the file reaches SQL as a bound parameter.
#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Bytes.h"
#include "core/UID.h"
#include "devicesync/MergePolicies.h"
#include "devicesync/SyncSession.h"

class CCategoryList;
class CRecord;
class CRecordList;
class CSQLiteDBWrapper;
class CTypeItem;
class CTypesList;
struct sqlite3_stmt;

// What the desktop keeps of a handheld record only to write it back: the
// record's device UID and the handheld's own integers.
struct CiPhoneRecord
{
    std::int32_t recordId = 0;
    std::int32_t custom = 0;
    CUID customTypeUid;
    std::int32_t deviceA = 0;
    std::int32_t deviceB = 0;
    bool hasDeviceA = false;
    bool hasDeviceB = false;
    CUID deviceUid;
};

// The side data of one conversation's read pass, by record id (the first row
// of an id wins). Entries leave when their record has been written back.
class CiPhoneRecordList
{
public:
    void Clear() { m_entries.clear(); }
    void Add(const CiPhoneRecord& entry) { m_entries.emplace(entry.recordId, entry); }
    const CiPhoneRecord* FindByRecordID(std::int32_t recordId) const;
    void Remove(std::int32_t recordId) { m_entries.erase(recordId); }
    std::size_t GetCount() const { return m_entries.size(); }

private:
    std::unordered_map<std::int32_t, CiPhoneRecord> m_entries;
};

class CHandheldSQLiteDB
{
public:
    enum class EKind { iPhone, Android };
    // How often an insertion that SQLite could not open the file for is tried.
    static constexpr int kCantOpenTries = 3;

    CHandheldSQLiteDB(EKind kind, CiPhoneRecordList& records);
    ~CHandheldSQLiteDB();
    CHandheldSQLiteDB(const CHandheldSQLiteDB&) = delete;
    CHandheldSQLiteDB& operator=(const CHandheldSQLiteDB&) = delete;

    // Work on the file is cut short, as if its tables ended there, once the
    // stop flag is set or the deadline has passed; a statement that runs
    // long is interrupted. Set before opening.
    void SetLimits(const std::atomic<bool>* stop, std::chrono::steady_clock::time_point deadline);
    // True once the stop or the deadline cut work short: what was read or
    // written is not whole.
    bool WasCutShort() const { return m_cutShort; }
    // True once a read met an error in the file (a value longer than a
    // handheld's, a damaged page): the table read ended before its end, so
    // what was read is not the file's whole.
    bool ReadFailed() const { return m_readFailed; }

    // A read pass starts with an empty record side list. An empty path leaves
    // the accessor without connection; every operation then does nothing.
    // The file comes from outside: it is opened so that its schema can run
    // nothing but plain SQL, and refused (false, no connection) when a name
    // the desktop reads or writes is anything but a plain table, or such a
    // table declares anything that runs (see HandheldTableCheck.h).
    bool OpenForReading(const QString& path);
    // Opens, then empties the item tables; false (no connection) when they
    // could not be emptied.
    bool OpenForWriting(const QString& path);
    void Close();
    bool IsOpen() const;

    // False when there is no information row.
    bool ReadDatabaseInfo(DeviceDBInfo& info);
    void ReadCategories(CCategoryList& categories);
    void ReadTypes(CTypesList& types);
    void ReadRecords(CRecordList& records, const CTypesList& types);
    // The handheld's deletions applied to the given lists; records, when
    // given, lose their references to a deleted category or type.
    void ReadDeletedCategories(CCategoryList& categories, CRecordList* records);
    void ReadDeletedTypes(CTypesList& types, CRecordList* records);
    void ReadDeletedRecords(CRecordList& records);
    // Android: the record ids of localrectable, as texts.
    void ReadLocalRecords(std::vector<std::string>& ids);

    // False when a table that is there could not be emptied (a damaged
    // file): rows written after it would join the old ones.
    bool ClearAllTables();
    void WriteCategories(const ItemVec& categories);
    void WriteTypes(const ItemVec& types);
    // Types are looked up by identifier in the given types.
    void WriteRecords(const ItemVec& records, const ItemVec& types);
    // Android.
    void WriteDeletedRecords(const std::vector<std::string>& ids);

    // The rows the write-back could not write: the handheld's wallet would
    // go back without them.
    int GetFailedRows() const { return m_failedRows; }

private:
    void WriteRecord(const CRecord& record, const CTypeItem* type);
    void WriteCustomType(const CRecord& record, const CTypeItem* type, const std::string& uidText);
    void ReadCustomType(CRecord& record, const std::string& uidText);
    void LoadCustomTypes();
    void ReadBlob(sqlite3_stmt* stmt, int column, UserBytes& into) const;
    void BindBytes(sqlite3_stmt* stmt, int index, const UserBytes& bytes);
    std::string ColumnString(sqlite3_stmt* stmt, int column);
    // Prepares, runs each row through onRow (the first only, when asked),
    // finalizes.
    // A table's rows (not the schema's answers) are held to what the file
    // can hold: more is a read error.
    template <typename OnRow>
    void ForEachRow(const char* sql, OnRow onRow, bool firstOnly = false, bool tableRows = true);
    // Reading caps the length of the values the file's rows may hand over.
    bool OpenDefensively(const QString& path, bool reading);
    void NoteStep(int result);
    bool HasOnlyPlainTables();
    bool TakesTheDesktopsRows();
    bool Expired();
    static int OnProgress(void* self);

    EKind m_kind;
    CiPhoneRecordList& m_records;
    std::unique_ptr<CSQLiteDBWrapper> m_db;
    int m_failedRows = 0;
    const std::atomic<bool>* m_stop = nullptr;
    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::time_point::max();
    bool m_cutShort = false;
    bool m_readFailed = false;
    std::int64_t m_fileBytes = 0;
    struct SCustomType
    {
        int icon = 0;
        int mask = 0;
        std::array<UserBytes, 10> labels;
    };
    std::optional<std::unordered_map<std::string, SCustomType>> m_customTypes;
};

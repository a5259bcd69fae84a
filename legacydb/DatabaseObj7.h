// A version-7 wallet: its header, its records, types and categories, and the
// file they are loaded from and saved to under the named database mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "legacydb/CategoryList.h"
#include "legacydb/Export.h"
#include "legacydb/Object.h"
#include "legacydb/RecordList.h"
#include "legacydb/ShowColumns.h"
#include "legacydb/TypesList.h"

namespace platform {
class NamedMutex;
}

namespace VKDB7 {

// Types of the callers, passed through and never used here.
class CNotifyProviderList;
class CUserItem;

inline constexpr const char* kDatabaseFileName = "VellkeepDatabase.zdb";
inline constexpr std::size_t kCribSize = 40;

class VKDB7_API CDatabaseObj7 : public CObject
{
    VKDB7_DECLARE_SERIAL(CDatabaseObj7)

public:
    // What Load answers besides 0 (done, also for a missing file) and -1 (the
    // mutex was not had).
    static constexpr long kLoadDamaged = 1;        // the file does not read as a wallet
    static constexpr long kLoadWrongPassword = 2;  // its texts do not decipher with the password given
    static constexpr long kLoadUnreadable = 3;     // it exists but cannot be read
    static constexpr std::chrono::milliseconds kMutexWait{10000};

    CDatabaseObj7();
    ~CDatabaseObj7() override;
    CDatabaseObj7(const CDatabaseObj7&) = delete;
    CDatabaseObj7& operator=(const CDatabaseObj7&) = delete;

    // Crib all zero, Palm create date 0, version 9, reserved fields 0.
    void Init();
    // The header as Init when asked, then every item freed; 0.
    long Reset(bool clearHeader);
    long Load(const std::string& path);
    // The name is not used: loads "VellkeepDatabase.zdb" in the folder, which
    // is created first when missing.
    long Load(const std::string& name, const std::string& folder);
    // Writes the whole file at the path name; 0, -1 (locked, mutex not had,
    // the last load failed, or the write failed; the old file then stays as it
    // was), or the system error code when the file cannot be created.
    long Save(bool unused = true);
    void Serialize(CArchive& ar) override;

    // The migration entry: makes the process-wide cipher context from the
    // password, finds the version-7 wallet through the old preferences file
    // under the Documents folder, and loads it. True with the three lists
    // (empty when there is no wallet); false when the load failed (the
    // out-pointers are then left alone).
    bool ReadVersion7Data(const char* password, CRecordList*& records, CTypesList*& types,
                          CCategoryList*& categories);

    void Lock() { m_locked = true; }
    void Unlock() { m_locked = false; }
    const std::string& GetPathName() const { return m_pathName; }
    // The file-name part of the path name.
    std::string GetName() const;
    int GetVersion() const { return m_version; }
    // The 16-bit value at byte 44 of the file; 0xFFFF when it cannot be read.
    static std::uint16_t GetVersion(const std::string& path);
    static bool DatabaseExists(const std::string& folder);
    static bool IsLegacyDB(const std::string& name);

    void GetCrib(std::uint8_t crib[kCribSize]) const;
    void SetCrib(const std::uint8_t crib[kCribSize]);
    bool DoesCribMatch(const std::uint8_t crib[kCribSize]) const;
    // Whether the wallet has a password (a crib byte is not zero).
    bool IsEncrypted() const;
    static bool HasPassword(const std::uint8_t crib[kCribSize]);
    // Zeros, then the first 40 bytes of the file (zeros when it cannot be read).
    static void ReadCrib(const std::string& path, std::uint8_t crib[kCribSize]);
    void ReadCrib(const std::string& name, const std::string& folder, std::uint8_t crib[kCribSize]);
    static bool HasPasswordDB(const std::string& path);

    std::uint32_t GetPalmCreateDate() const { return m_palmCreateDate; }
    void SetPalmCreateDate(std::uint32_t date) { m_palmCreateDate = date; }
    const std::string& GetIconFileName() const { return m_iconFileName; }
    void SetIconFileName(const std::string& name) { m_iconFileName = name; }
    CRecordList& GetRecordList() { return m_records; }
    CTypesList& GetTypesList() { return m_types; }
    CCategoryList& GetCategoryList() { return m_categories; }
    void SetSyncType(SyncType type);
    SyncType GetSyncType() const { return m_syncType; }
    void ApplyToAllColumns(const CShowColumns& columns);

    // Makes a record from the field texts (the type name first, then the
    // values; texts from the eleventh value on go into the note), and its type
    // and category when missing. The type name is taken off the array.
    CRecord* AddRecord(std::vector<std::string>& fieldTexts, std::uint16_t mask,
                       const std::vector<std::string>& labels, const std::string& categoryName, std::uint16_t icon,
                       CNotifyProviderList* notify, bool localOnly);
    // List kind: -1 any (types, then categories, then records), 0 records,
    // 1 types, 2 categories.
    CBaseItem* GetItemByRecordID(int listKind, std::uint32_t recordId);
    // The same search; the item is taken out of its list and the caller owns it.
    CBaseItem* RemoveItemByRecordID(int listKind, std::uint32_t recordId);
    // Reads the item afresh from the file; the caller owns it.
    CBaseItem* LoadRecord(int listKind, std::uint32_t recordId);
    // Overwrites the in-memory item with the one in the file.
    CBaseItem* ReloadRecord(int listKind, std::uint32_t recordId);
    void SetRecordDeleted(CRecord* record);
    void SetTypeDeleted(CTypeItem* type);
    void SetCategoryDeleted(CCategoryItem* category);
    // Saves, then moves the file into the folder; 0 or an error code.
    long MoveToPath(const std::string& folder);
    // Copies the file to the path name with ".bak" added; non-zero on success.
    int TakeTempBackup();
    int RestoreTempBackup();
    void NotifyAllChanged(CUserItem* item);

private:
    std::uint8_t m_crib[kCribSize];
    std::uint32_t m_palmCreateDate = 0;
    std::uint16_t m_version = 9;
    std::uint16_t m_reservedWord = 0;
    std::uint32_t m_reservedValue1 = 0;
    std::uint32_t m_reservedValue2 = 0;
    std::string m_iconFileName;
    CTypesList m_types;
    CRecordList m_records;
    CCategoryList m_categories;
    std::string m_pathName;
    bool m_locked = false;
    // Set while the lists hold what a failed load left: they are not saved.
    bool m_loadFailed = false;
    std::unique_ptr<platform::NamedMutex> m_mutex;
    SyncType m_syncType = SyncByRecordID;
};

}  // namespace VKDB7

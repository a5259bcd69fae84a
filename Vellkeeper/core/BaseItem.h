// What every wallet item shares with the database, the cloud service and the
// handhelds: its identifier, record id, flags and time of the last change.
#pragma once

#include <cstdint>

#include "core/ItemChanges.h"
#include "core/UID.h"

class UserBytes;

class CBaseItem
{
public:
    // Flag bits.
    static constexpr std::uint32_t kFlagDeleted = 0x01;
    static constexpr std::uint32_t kFlagSynced = 0x02;
    static constexpr std::uint32_t kFlagClearedOnWrite = 0x04;
    static constexpr std::uint32_t kFlagLocal = 0x10;

    // List types, the same numbers as the lists'.
    static constexpr int kListRecords = 0;
    static constexpr int kListTypes = 1;
    static constexpr int kListCategories = 2;

    // Change codes of the Wi-Fi merge.
    static constexpr std::int32_t kChangeAdded = 2;
    static constexpr std::int32_t kChangeModified = 3;
    static constexpr std::int32_t kChangeDeleted = 4;

    CBaseItem() = default;
    virtual ~CBaseItem() = default;

    // Copies identifier, record id, flags and time stamp.
    virtual void CopyFrom(const CBaseItem& other);
    virtual int GetListType() const = 0;
    // The encrypted name of a category or type; none for a record.
    virtual const UserBytes* GetNameBytes() const { return nullptr; }

    const CUID& GetUID() const { return m_uid; }
    void SetUID(const CUID& uid) { Change(m_uid, uid); }
    std::int32_t GetDUID() const { return m_duid; }
    void SetDUID(std::int32_t duid) { m_duid = duid; }
    std::uint32_t GetFlags() const { return m_flags; }
    void SetFlags(std::uint32_t flags) { Change(m_flags, flags); }
    std::int32_t GetTimeStamp() const { return m_timeStamp; }
    void SetTimeStamp(std::int32_t seconds) { Change(m_timeStamp, seconds); }
    std::int32_t GetChangeCode() const { return m_changeCode; }
    void SetChangeCode(std::int32_t code) { m_changeCode = code; }

    bool IsDeleted() const { return (m_flags & kFlagDeleted) != 0; }
    void SetDeleted(bool deleted) { SetFlag(kFlagDeleted, deleted); }
    bool IsSynced() const { return (m_flags & kFlagSynced) != 0; }
    void SetSynced(bool synced) { SetFlag(kFlagSynced, synced); }
    bool IsLocal() const { return (m_flags & kFlagLocal) != 0; }
    void SetLocal(bool local) { SetFlag(kFlagLocal, local); }

protected:
    CBaseItem(const CBaseItem&) = default;
    CBaseItem& operator=(const CBaseItem& other);

    // What the views keep from a walk of the records follows these fields
    // (vk::ItemsChangeMark): a change to one is noted.
    template <typename Field> static void Change(Field& field, const Field& value)
    {
        if (field != value) {
            field = value;
            vk::NoteItemsChanged();
        }
    }

private:
    void SetFlag(std::uint32_t bit, bool on) { Change(m_flags, on ? (m_flags | bit) : (m_flags & ~bit)); }

    CUID m_uid;
    std::int32_t m_duid = 0;
    std::uint32_t m_flags = 0;
    std::int32_t m_timeStamp = 0;
    std::int32_t m_changeCode = 0;
};

// The owning list of items that every list of a version-7 wallet builds on.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "legacydb/BaseItem.h"
#include "legacydb/Object.h"

namespace VKDB7 {

// How MatchItem pairs items: by record id or by PKID.
enum SyncType : std::int32_t
{
    SyncByRecordID = 0,
    SyncByPKID = 1,
};

class VKDB7_API CObjectList : public CObject
{
    VKDB7_DECLARE_DYNAMIC(CObjectList)

public:
    CObjectList();
    ~CObjectList() override;
    CObjectList(const CObjectList&) = delete;
    CObjectList& operator=(const CObjectList&) = delete;

    // The framework list: a count, then each item as an archived object.
    void Serialize(CArchive& ar) override;

    virtual int GetListType() const = 0;
    // Appends the item; the list owns it.
    virtual void AddItem(CBaseItem* item);
    // Removes and frees the item; an item not in the list is left alone.
    virtual void DeleteItem(CBaseItem* item);
    // An item that was ever synced is only marked deleted; any other is
    // removed and freed. The text and the number are not used.
    virtual void SetDeleted(CBaseItem* item, const std::string& text, int number);
    virtual CBaseItem* MatchItem(const CBaseItem* item) const;
    // The first item with that record id; null for id 0.
    virtual CBaseItem* GetRecord(std::uint32_t recordId) const;
    // The first item whose PKID equals the id; null for a null id.
    virtual CBaseItem* GetRecordByPK(const CUID& id) const;
    virtual CBaseItem* CreateItem() const = 0;

    SyncType GetSyncType() const { return m_syncType; }
    void SetSyncType(SyncType type) { m_syncType = type; }
    // The first item with that record id; with `remove` it is taken out of the
    // list and belongs to the caller.
    CBaseItem* GetItemByRecordID(std::uint32_t recordId, bool remove);
    void MarkAllCloudSync(bool synced);
    void MarkAllNeedSync(bool needsSync);
    void ResetDeletedAttachmentField();
    // Frees every item marked deleted.
    void PurgeDeleted();
    // Frees every item.
    void Reset();

    int GetCount() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    // The item at the index (from the head), or null outside the list.
    CBaseItem* GetAt(int index) const;
    // Takes the item at the index out of the list; the caller owns it.
    CBaseItem* RemoveAt(int index);
    // Inserts before the index (at the tail when past the end); the list owns it.
    void InsertAt(int index, CBaseItem* item);

protected:
    // Reads or writes the items; a file may hold only the classes given.
    void SerializeItems(CArchive& ar, std::span<const CRuntimeClass* const> allowed);
    // The classes a file of that version holds in this list.
    virtual std::vector<const CRuntimeClass*> GetArchiveClasses(unsigned version) const = 0;
    int IndexOf(const CBaseItem* item) const;

    std::vector<std::unique_ptr<CBaseItem>> m_items;
    SyncType m_syncType = SyncByRecordID;
};

}  // namespace VKDB7

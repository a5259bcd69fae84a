/*
 * Keeps items in an ordered vector that owns them, and finds, marks, removes and archives them.
 * Look-ups lend plain pointers, while RemoveAt and a removing look-up hand ownership to the
 * caller. Serialize asks the derived list which classes the archive's version may hold, and
 * SerializeItems then moves a count and that many objects. A synced item is deleted in two stages:
 * SetDeleted marks it and PurgeDeleted later frees it.
 */
#include "legacydb/ObjectList.h"

#include <algorithm>

#include "legacydb/Archive.h"

namespace VKDB7 {

VKDB7_IMPLEMENT_DYNAMIC(CObjectList, CObject)

CObjectList::CObjectList() = default;
CObjectList::~CObjectList() = default;

void CObjectList::Serialize(CArchive& ar)
{
    const auto allowed = GetArchiveClasses(ar.GetFileVersion());
    SerializeItems(ar, allowed);
}

void CObjectList::SerializeItems(CArchive& ar, std::span<const CRuntimeClass* const> allowed)
{
    if (ar.IsStoring()) {
        ar.WriteCount(static_cast<std::uint32_t>(m_items.size()));
        for (auto& item : m_items)
            ar.WriteObject(*item, ar.GetFileVersion());
        return;
    }
    const std::uint32_t count = ar.ReadCount();
    // Every object takes at least its two-byte tag: a count beyond that is a lie.
    if (count > ar.GetRemaining() / 2)
        throw CArchiveException(CArchiveException::endOfFile);
    // Items are appended to what the list already holds, so a clean load needs Reset first. When a
    // later object throws, those read before it stay in the list.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::unique_ptr<CObject> object = ar.ReadObject(allowed);
        // The cast is checked while object still owns the pointer, so the throw below frees an
        // object of the wrong class.
        auto* item = dynamic_cast<CBaseItem*>(object.get());
        if (!item)
            throw CArchiveException(CArchiveException::badClass);
        // The new owner is set up before the old one lets go. Neither step can throw, so the item
        // is neither leaked nor freed twice.
        std::unique_ptr<CBaseItem> owned(item);
        object.release();
        m_items.push_back(std::move(owned));
    }
}

void CObjectList::AddItem(CBaseItem* item)
{
    if (item)
        m_items.push_back(std::unique_ptr<CBaseItem>(item));
}

// Compares addresses without reading through the pointer, so null or a pointer from elsewhere
// gives -1.
int CObjectList::IndexOf(const CBaseItem* item) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

void CObjectList::DeleteItem(CBaseItem* item)
{
    const int index = IndexOf(item);
    if (index >= 0)
        m_items.erase(m_items.begin() + index);
}

void CObjectList::SetDeleted(CBaseItem* item, const std::string&, int)
{
    if (!item)
        return;
    // A synced item stays in the list as a deletion still to be synced. In the other branch an
    // item of this list is freed, and the caller's pointer is then dangling.
    if (item->WasSynced()) {
        item->SetNeedsSync(true);
        item->SetDeleted(true);
        item->setCloudSync(false);
    } else {
        DeleteItem(item);
    }
}

CBaseItem* CObjectList::MatchItem(const CBaseItem* item) const
{
    if (!item)
        return nullptr;
    switch (m_syncType) {
    case SyncByRecordID: return GetRecord(item->GetRecordID());
    case SyncByPKID: return GetRecordByPK(item->GetPKID());
    }
    return nullptr;
}

CBaseItem* CObjectList::GetRecord(std::uint32_t recordId) const
{
    // Id 0 counts as not set, so two items without an id are never paired by MatchItem.
    if (recordId == 0)
        return nullptr;
    for (const auto& item : m_items)
        if (item->GetRecordID() == recordId)
            return item.get();
    return nullptr;
}

CBaseItem* CObjectList::GetRecordByPK(const CUID& id) const
{
    if (id.IsNull())
        return nullptr;
    for (const auto& item : m_items)
        if (item->GetPKID() == id)
            return item.get();
    return nullptr;
}

CBaseItem* CObjectList::GetItemByRecordID(std::uint32_t recordId, bool remove)
{
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->GetRecordID() != recordId)
            continue;
        if (!remove)
            return m_items[i].get();
        return RemoveAt(static_cast<int>(i));
    }
    return nullptr;
}

void CObjectList::MarkAllCloudSync(bool synced)
{
    for (auto& item : m_items)
        item->setCloudSync(synced);
}

void CObjectList::MarkAllNeedSync(bool needsSync)
{
    for (auto& item : m_items)
        item->SetNeedsSync(needsSync);
}

void CObjectList::ResetDeletedAttachmentField()
{
    for (auto& item : m_items)
        item->SetAttachmentDeleted(false);
}

void CObjectList::PurgeDeleted()
{
    // The remaining items keep their order; pointers held to the purged ones become invalid.
    std::erase_if(m_items, [](const std::unique_ptr<CBaseItem>& item) { return item->IsDeleted(); });
}

void CObjectList::Reset()
{
    m_items.clear();
}

CBaseItem* CObjectList::GetAt(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_items[std::size_t(index)].get();
}

CBaseItem* CObjectList::RemoveAt(int index)
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    // Releasing first leaves a null slot, so the erase below does not free the item that is
    // returned.
    CBaseItem* item = m_items[std::size_t(index)].release();
    m_items.erase(m_items.begin() + index);
    return item;
}

void CObjectList::InsertAt(int index, CBaseItem* item)
{
    if (!item)
        return;
    // In a list of three, index 7 becomes 3 and appends, and index -2 becomes 0 and inserts at the
    // head.
    const int at = std::clamp(index, 0, GetCount());
    m_items.insert(m_items.begin() + at, std::unique_ptr<CBaseItem>(item));
}

}  // namespace VKDB7

#include "core/BaseList.h"

#include <algorithm>
#include <unordered_map>

#include "core/Bytes.h"

CBaseList::~CBaseList()
{
    DeleteAll();
}

CBaseItem* CBaseList::RemoveItem(const CUID& uid)
{
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if ((*it)->GetUID() == uid) {
            CBaseItem* item = it->release();
            m_items.erase(it);
            vk::NoteItemsChanged();
            OnItemRemoved(*item);
            return item;
        }
    }
    return nullptr;
}

int CBaseList::GetCount() const
{
    return static_cast<int>(m_items.size());
}

CBaseItem* CBaseList::GetAt(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_items.size())
        return nullptr;
    return m_items[static_cast<std::size_t>(index)].get();
}

void CBaseList::AddItem(CBaseItem* item)
{
    if (!item)
        return;
    if (item->GetUID().IsNull()) {
        CUID uid;
        uid.Generate();
        item->SetUID(uid);
    }
    m_items.emplace_back(item);
    vk::NoteItemsChanged();
    OnItemAdded(*item);
}

void CBaseList::AppendItems(std::vector<std::unique_ptr<CBaseItem>>& items)
{
    if (items.empty())
        return;
    const std::size_t size = m_items.size() + items.size();
    if (size > m_items.capacity())
        m_items.reserve(std::max(size, 2 * m_items.capacity()));
    for (auto& item : items) {
        CBaseItem& added = *item;
        m_items.push_back(std::move(item));
        OnItemAdded(added);
    }
    items.clear();
    vk::NoteItemsChanged();
}

void CBaseList::DeleteIf(const std::function<bool(const CBaseItem&)>& drop)
{
    std::erase_if(m_items, [&](const std::unique_ptr<CBaseItem>& item) {
        if (!drop(*item))
            return false;
        OnItemRemoved(*item);
        return true;
    });
    vk::NoteItemsChanged();
}

CBaseItem* CBaseList::FindByUID(const CUID& uid) const
{
    return uid.IsNull() ? nullptr : FindAnyByUID(uid);
}

std::vector<CBaseItem*> CBaseList::FindEachByUID(std::span<const CUID> uids) const
{
    std::vector<CBaseItem*> found(uids.size(), nullptr);
    // Each identifier's first place, and from each place the next one with
    // the same identifier; the first item with it answers them all.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::unordered_map<CUID, std::size_t, CUIDHash> first;
    first.reserve(uids.size());
    std::vector<std::size_t> next(uids.size(), kNone);
    for (std::size_t i = uids.size(); i-- > 0;) {
        if (uids[i].IsNull())
            continue;
        const auto [it, added] = first.try_emplace(uids[i], i);
        if (!added) {
            next[i] = it->second;
            it->second = i;
        }
    }
    for (const auto& item : m_items) {
        if (first.empty())
            break;
        const auto it = first.find(item->GetUID());
        if (it == first.end())
            continue;
        for (std::size_t at = it->second; at != kNone; at = next[at])
            found[at] = item.get();
        first.erase(it);
    }
    return found;
}

CBaseItem* CBaseList::FindAnyByUID(const CUID& uid) const
{
    for (const auto& item : m_items) {
        if (item->GetUID() == uid)
            return item.get();
    }
    return nullptr;
}

CBaseItem* CBaseList::FindByName(const QString& name) const
{
    for (const auto& item : m_items) {
        const UserBytes* itemName = item->GetNameBytes();
        if (!item->IsDeleted() && itemName && itemName->GetWideText().compare(name, Qt::CaseInsensitive) == 0)
            return item.get();
    }
    return nullptr;
}

QString CBaseList::GetNameByUID(const CUID& uid) const
{
    if (const CBaseItem* item = FindAnyByUID(uid)) {
        if (const UserBytes* name = item->GetNameBytes())
            return name->GetWideText();
    }
    return QStringLiteral("Unfiled");
}

CUID CBaseList::GetUIDAt(int n) const
{
    for (const auto& item : m_items) {
        if (item->IsDeleted())
            continue;
        if (n-- == 0)
            return item->GetUID();
    }
    return CUID();
}

void CBaseList::SetChangedMarks(bool changed)
{
    for (const auto& item : m_items)
        item->SetSynced(!changed);
}

void CBaseList::DeleteAll()
{
    m_items.clear();
    vk::NoteItemsChanged();
    OnItemsCleared();
}

void CBaseList::DetachAll()
{
    for (auto& item : m_items)
        (void)item.release();
    m_items.clear();
    vk::NoteItemsChanged();
    OnItemsCleared();
}

#include "core/BaseList.h"

#include <algorithm>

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

/*
 * Keeps wallet items in order in a vector of owning pointers and searches it from the front.
 * Changes to the list's membership call vk::NoteItemsChanged and then or before it one of the
 * three hooks, through which a derived list can follow what joins and leaves. Items pass in as raw
 * or unique pointers and belong to the list until RemoveItem or DetachAll lets them go. Deleted
 * items stay in the vector with a flag, so each look-up decides for itself whether to skip them.
 */
#include "core/BaseList.h"

#include <algorithm>
#include <cstdint>

#include "core/Bytes.h"

CBaseList::~CBaseList()
{
    // During destruction the hook call inside resolves to this class's own empty version; a
    // derived list's override is no longer reached.
    DeleteAll();
}

CBaseItem* CBaseList::RemoveItem(const CUID& uid)
{
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if ((*it)->GetUID() == uid) {
            // Released before the erase, which would otherwise destroy the item that is handed to
            // the caller.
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
    // Reserving the exact size at each call would reallocate every time for a run of small
    // batches. With 100 items in a capacity of 100, adding 10 reserves 200, not 110.
    if (size > m_items.capacity())
        m_items.reserve(std::max(size, 2 * m_items.capacity()));
    for (auto& item : items) {
        // Taken before the move, which empties the unique_ptr but leaves the item where it is.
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
        // Called while the item is still alive, but in the middle of the vector's compaction:
        // unlike in RemoveItem, an override must not walk m_items here.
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
    // Each distinct identifier's first place in a table of plain places (open
    // addressing, at most two thirds full), and from each place the next one
    // with the same identifier; the first item with it answers them all. A
    // node per identifier made a choice of 100,000 records cost tens of
    // milliseconds of allocation on the interface thread.
    constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    std::size_t size = 16;
    // For 100,000 identifiers at least 150,000 slots are needed, which gives 262,144. The power of
    // two lets the mask replace a modulo, and the free slots left over are what ends a probe for
    // an absent identifier.
    while (size < uids.size() + uids.size() / 2)
        size *= 2;
    const std::size_t mask = size - 1;
    std::vector<std::uint32_t> places(size, kNone);
    std::vector<std::uint32_t> next(uids.size(), kNone);
    const CUIDHash hash;
    std::size_t pending = 0;
    // Backwards, so that the slot ends up with the first place and the links run forward. For A,
    // B, A the slot of A holds 2, then 0 with next[0] = 2, and pending is 2.
    for (std::size_t i = uids.size(); i-- > 0;) {
        if (uids[i].IsNull())
            continue;
        for (std::size_t at = hash(uids[i]) & mask;; at = (at + 1) & mask) {
            std::uint32_t& slot = places[at];
            if (slot == kNone) {
                slot = static_cast<std::uint32_t>(i);
                ++pending;
                break;
            }
            if (uids[slot] == uids[i]) {
                next[i] = slot;
                slot = static_cast<std::uint32_t>(i);
                break;
            }
        }
    }
    constexpr std::size_t kAhead = 8;
    // Stops as soon as each distinct identifier has its item; one that is not in the list makes
    // the pass run to the end.
    for (std::size_t n = 0; n < m_items.size() && pending > 0; ++n) {
        if (n + kAhead < m_items.size())
            __builtin_prefetch(m_items[n + kAhead].get());
        const CUID& uid = m_items[n]->GetUID();
        for (std::size_t at = hash(uid) & mask; places[at] != kNone; at = (at + 1) & mask) {
            const std::uint32_t first = places[at];
            if (uids[first] != uid)
                continue;
            // A later item with the same identifier changes nothing, so the first match wins as in
            // FindByUID, and pending drops once per identifier.
            if (!found[first]) {
                for (std::uint32_t k = first; k != kNone; k = next[k])
                    found[k] = m_items[n].get();
                --pending;
            }
            break;
        }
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
        // The deleted flag and the null name are tested first, so that only names worth comparing
        // are decrypted.
        if (!item->IsDeleted() && itemName && itemName->GetWideText().compare(name, Qt::CaseInsensitive) == 0)
            return item.get();
    }
    return nullptr;
}

QString CBaseList::GetNameByUID(const CUID& uid) const
{
    // Deleted items count here, unlike in FindByName, so a reference to one still shows its name.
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
        // Only items not deleted use up n: for live, deleted, live, n = 1 gives the third item.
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
    // Without the release, clear would destroy items that others own.
    for (auto& item : m_items)
        (void)item.release();
    m_items.clear();
    vk::NoteItemsChanged();
    OnItemsCleared();
}

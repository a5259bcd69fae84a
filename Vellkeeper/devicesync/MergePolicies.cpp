/*
 * Brings a handheld's and the desktop's item lists to the same state by passing item pointers
 * between them and marking what changed. CMergeItems takes the objects out of both lists, the
 * policies then work on bare pointers, and GiveTo hands the survivors back; the pool has to
 * outlive the merge because one object may sit in both vectors. Synchronize runs MergeInto once in
 * each direction, and the change codes it leaves on items are what the record policies count.
 * Along the way the record ids of attachments to copy or delete gather in shared sets, which
 * UpdateAttachments turns into file operations.
 */
#include "devicesync/MergePolicies.h"

#include "core/BaseItem.h"
#include "core/BaseList.h"
#include "core/Record.h"
#include "devicesync/AttachmentNames.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstring>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace {

// An item that is no CRecord fails the cast and counts as having no attachment.
bool HasAttachment(const CBaseItem& item)
{
    const auto* record = dynamic_cast<const CRecord*>(&item);
    return record && record->HasAttachment();
}

bool IsRecord(const CBaseItem& item)
{
    return item.GetListType() == CBaseItem::kListRecords;
}

void EnsureUID(CBaseItem& item)
{
    if (item.GetUID().IsNull())
        item.SetUID(CUID::New());
}

// The items of a list by their matching key, each key's items in list order,
// so that the first match of a linear search is found without one.
class CItemIndex
{
public:
    template <typename KeyFn>
    CItemIndex(const ItemVec& items, KeyFn key) : m_key(key)
    {
        // Null entries are left out, so a list with gaps can be indexed. The index only borrows
        // the pointers.
        m_items.reserve(items.size());
        for (CBaseItem* item : items)
            if (item)
                m_items[m_key(*item)].push_back(item);
    }
    CBaseItem* First(const CBaseItem& of) const
    {
        const auto it = m_items.find(m_key(of));
        // Remove can leave a key with an empty vector, hence the second test.
        return it == m_items.end() || it->second.empty() ? nullptr : it->second.front();
    }
    void Add(CBaseItem* item) { m_items[m_key(*item)].push_back(item); }
    void Remove(CBaseItem* item)
    {
        auto& same = m_items[m_key(*item)];
        const auto it = std::find(same.begin(), same.end(), item);
        if (it != same.end())
            same.erase(it);
    }

private:
    std::function<std::uint64_t(const CBaseItem&)> m_key;
    std::unordered_map<std::uint64_t, std::vector<CBaseItem*>> m_items;
};

// Takes out of the list the first occurrence of each pointer counted in drop,
// keeping the order of the rest.
void DropFirstOccurrences(ItemVec& list, std::unordered_map<CBaseItem*, int>& drop)
{
    // The counts matter when a pointer is listed more than once: from A, B, A with a count of 1
    // for A, the result is B, A.
    if (drop.empty())
        return;
    ItemVec kept;
    kept.reserve(list.size());
    for (CBaseItem* item : list) {
        const auto it = drop.find(item);
        if (it != drop.end() && it->second > 0) {
            --it->second;
            continue;
        }
        kept.push_back(item);
    }
    list.swap(kept);
}

} // namespace

// ---- the pool

CMergeItems::~CMergeItems() = default;

CBaseItem* CMergeItems::Own(std::unique_ptr<CBaseItem> item)
{
    // The raw pointer is read before the move empties item; a null item is returned as null and
    // never pooled.
    CBaseItem* raw = item.get();
    if (raw)
        m_pool.emplace(raw, std::move(item));
    return raw;
}

void CMergeItems::TakeFrom(CBaseList& list, ItemVec& into)
{
    const int count = list.GetCount();
    into.reserve(into.size() + static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        CBaseItem* item = list.GetAt(i);
        if (!item)
            continue;
        into.push_back(item);
        m_pool.emplace(item, std::unique_ptr<CBaseItem>(item));
    }
    // The pool owns the objects from here on, so the list must let go of them or they would be
    // destroyed twice.
    list.DetachAll();
}

void CMergeItems::GiveTo(const ItemVec& items, CBaseList& list)
{
    for (CBaseItem* item : items) {
        const auto it = m_pool.find(item);
        if (it == m_pool.end())
            continue;  // already given: the same object twice
        // Ownership is released before the entry is erased, so the erase destroys nothing. An
        // object present in both merged vectors goes to whichever list is filled first, and items
        // never given back die with the pool.
        list.AddItem(it->second.release());
        m_pool.erase(it);
    }
}

// ---- shared rules

std::uint64_t CHandheldSync::KeyOf(const CBaseItem& item) const
{
    // The cast to 32 bits keeps a negative id from being sign-extended: -1 becomes the key
    // 4294967295.
    if (MatchesByRecordId() && IsRecord(item))
        return static_cast<std::uint32_t>(item.GetDUID());
    // Only the first eight bytes of the identifier form the key, so different identifiers can
    // share one; CountReplacement therefore checks its candidates with IsSameItem.
    std::uint64_t key = 0;
    std::memcpy(&key, item.GetUID().Data(), sizeof key);
    return key;
}

bool CHandheldSync::IsSameItem(const CBaseItem& x, const CBaseItem& y) const
{
    // Record ids decide only when both items are records; a mixed pair falls back to the
    // identifiers.
    if (MatchesByRecordId() && IsRecord(x) && IsRecord(y))
        return x.GetDUID() == y.GetDUID();
    return x.GetUID() == y.GetUID();
}

int CHandheldSync::CompareTimeStamps(const CBaseItem& x, const CBaseItem& y)
{
    if (x.GetTimeStamp() > y.GetTimeStamp())
        return 1;
    return x.GetTimeStamp() < y.GetTimeStamp() ? -1 : 0;
}

void CHandheldSync::CountChanges(ItemVec& /*list*/, vk::msg::SSyncCounts& /*counts*/) {}

void CHandheldSync::CountReplacement(const ItemVec& before, const ItemVec& after, vk::msg::SSyncCounts& counts) const
{
    // Each match uses up one earlier item, so duplicates pair off one to one and what remains was
    // deleted. With ids 5, 5, 7 before and 5, 8 after, one item is added (8) and two are deleted
    // (a 5 and the 7).
    std::unordered_multimap<std::uint64_t, const CBaseItem*> had;
    for (const CBaseItem* item : before)
        if (item && !item->IsDeleted())
            had.emplace(KeyOf(*item), item);
    for (const CBaseItem* item : after) {
        if (!item || item->IsDeleted())
            continue;
        const auto [first, last] = had.equal_range(KeyOf(*item));
        const auto it = std::find_if(first, last, [&](const auto& entry) { return IsSameItem(*entry.second, *item); });
        if (it == last) {
            ++counts.added;
            continue;
        }
        if (it->second != item && CompareTimeStamps(*it->second, *item) != 0)
            ++counts.modified;
        had.erase(it);
    }
    counts.deleted += static_cast<std::uint32_t>(had.size());
}

void CHandheldSync::Synchronize(ItemVec& a, ItemVec& b, const ItemVec* desktop)
{
    // The second pass works on what the first one left: items just added to a are the same objects
    // in b and are passed over there. Flag 1 treats the target as the device, flag 0 as the
    // desktop.
    MergeInto(b, a, 1, &b == desktop);
    MergeInto(a, b, 0, &a == desktop);
}

void CHandheldSync::SendOrTake(const CBaseItem& item, bool send)
{
    if (!m_sets || !HasAttachment(item))
        return;
    (send ? m_sets->m_sendToDevice : m_sets->m_takeFromDevice).insert(item.GetDUID());
}

void CHandheldSync::Send(const CBaseItem& item)
{
    SendOrTake(item, true);
}

void CHandheldSync::Take(const CBaseItem& item)
{
    SendOrTake(item, false);
}

void CHandheldSync::DeleteOnDesktop(const CBaseItem& item)
{
    // No attachment is required here, so the set may hold ids that have no file.
    if (m_sets && (IsRecord(item) || NotesEveryDeletion()))
        m_sets->m_deleteOnDesktop.insert(item.GetDUID());
}

void CHandheldSync::ReplaceAll(const ItemVec& source, ItemVec& target, int flag)
{
    // Only pointers are cleared; the objects stay with their owner. Source and target must be
    // different vectors, or there would be nothing left to copy.
    target.clear();
    for (CBaseItem* item : source) {
        if (!item || item->IsDeleted() || item->IsLocal())
            continue;
        EnsureUID(*item);
        target.push_back(item);
        SendOrTake(*item, flag == 1);
    }
}

void CHandheldSync::MergeInto(ItemVec& source, ItemVec& target, int flag, bool keepDeletions)
{
    // The index follows every addition and removal at once, while the target vector itself is
    // thinned out only after the loop.
    CItemIndex index(target, [this](const CBaseItem& item) { return KeyOf(item); });
    std::unordered_map<CBaseItem*, int> dropFromTarget;
    std::vector<char> dropFromSource(source.size(), 0);
    const auto removeFromTarget = [&](CBaseItem* t) {
        index.Remove(t);
        ++dropFromTarget[t];
    };
    // The walk runs backwards, so new items x, y, z are appended as z, y, x. Among source
    // duplicates the last one is added, and the earlier ones then find it as their match.
    for (std::size_t i = source.size(); i-- > 0;) {
        CBaseItem* s = source[i];
        if (!s)
            continue;
        CBaseItem* t = index.First(*s);
        if (s->IsLocal()) {
            // An item kept local must not exist on the other side, so its match leaves the target
            // while the item itself stays in the source.
            if (t)
                removeFromTarget(t);
            continue;
        }
        if (t) {
            // The same object in both lists, as the first pass leaves it, has nothing to
            // reconcile.
            if (t == s)
                continue;
            // A deletion on one side wins over a live item on the other whatever their time stamps
            // say; these are compared only when both are live or both deleted.
            if (s->IsDeleted() && !t->IsDeleted()) {
                t->SetDeleted(true);
                t->SetChangeCode(CBaseItem::kChangeDeleted);
                DeleteOnDesktop(*t);
            } else if (!s->IsDeleted() && t->IsDeleted()) {
                s->SetDeleted(true);
                s->SetChangeCode(CBaseItem::kChangeDeleted);
                DeleteOnDesktop(*s);
            } else if (const int order = CompareTimeStamps(*s, *t); order > 0) {
                t->CopyFrom(*s);
                // Both ids are carried over too, so that the pair matches by record id as well as
                // by identifier afterwards.
                t->SetDUID(s->GetDUID());
                t->SetUID(s->GetUID());
                t->SetChangeCode(CBaseItem::kChangeModified);
                SendOrTake(*t, flag == 1);
            } else if (order < 0) {
                s->CopyFrom(*t);
                s->SetDUID(t->GetDUID());
                s->SetUID(t->GetUID());
                s->SetChangeCode(CBaseItem::kChangeModified);
                // The direction is reversed because the source is the side that changed. With flag
                // 1 the target is the device, so a newer target item means its attachment is taken
                // from there.
                SendOrTake(*s, flag != 1);
            }
            continue;
        }
        if (s->IsDeleted() && keepDeletions) {
            // The desktop's deletion of an item this side never held: kept,
            // so that a handheld that still holds it hears of it, and not
            // counted as a change of this sync.
            DeleteOnDesktop(*s);
            continue;
        }
        if (s->IsDeleted()) {
            // Marked by position and removed after the loop, since the walk still relies on the
            // source's indices.
            dropFromSource[i] = 1;
            s->SetChangeCode(CBaseItem::kChangeDeleted);
            DeleteOnDesktop(*s);
            continue;
        }
        EnsureUID(*s);
        target.push_back(s);
        index.Add(s);
        // With flag 1 the item goes to the device and the desktop already has this very object, so
        // an added code would count it as new there.
        if (flag == 0)
            s->SetChangeCode(CBaseItem::kChangeAdded);
        SendOrTake(*s, flag == 1);
    }
    DropFirstOccurrences(target, dropFromTarget);
    ItemVec kept;
    kept.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i)
        if (!dropFromSource[i])
            kept.push_back(source[i]);
    source.swap(kept);
}

// ---- record policies

namespace {
void CountRecordChanges(ItemVec& list, vk::msg::SSyncCounts& counts)
{
    for (CBaseItem* item : list) {
        if (!item)
            continue;
        switch (item->GetChangeCode()) {
        case CBaseItem::kChangeAdded: ++counts.added; break;
        case CBaseItem::kChangeModified:
            // A record deleted on both sides that took the newer side's
            // stamp is no change the user sees.
            if (!item->IsDeleted())
                ++counts.modified;
            break;
        case CBaseItem::kChangeDeleted: ++counts.deleted; break;
        default: break;
        }
        // Clearing the code keeps a later count from seeing the change again, and an object listed
        // twice is counted once.
        item->SetChangeCode(0);
    }
}
} // namespace

void CiPhoneRecSync::CountChanges(ItemVec& list, vk::msg::SSyncCounts& counts)
{
    CountRecordChanges(list, counts);
}

void CAndroidRecSync::CountChanges(ItemVec& list, vk::msg::SSyncCounts& counts)
{
    CountRecordChanges(list, counts);
}

void BlackBerrySync::CBlackBerryRecSync::CountChanges(ItemVec& list, vk::msg::SSyncCounts& counts)
{
    CountRecordChanges(list, counts);
}

void CiPhoneRecSync::UpdateAttachments(CAttachmentSyncSets& sets, const QString& filesFolder,
                                       const QString& tempFolder)
{
    // A file the handheld did not send (it sends only new and changed ones)
    // leaves the desktop's copy in place.
    if (!filesFolder.isEmpty() && !tempFolder.isEmpty()) {
        QDir().mkpath(filesFolder);
        // Received files must be copied out before the temporary folder is emptied, and files to
        // send are staged only afterwards, so that they are not swept away with the old contents.
        for (const std::int32_t id : sets.m_takeFromDevice)
            ReplaceWithCopy(tempFolder + u'/' + AttachmentWireName(id), filesFolder + u'/' + AttachmentFileName(id));
        EmptyFolderTree(tempFolder);
        QDir().mkpath(tempFolder);
        for (const std::int32_t id : sets.m_sendToDevice)
            ReplaceWithCopy(filesFolder + u'/' + AttachmentFileName(id), tempFolder + u'/' + AttachmentWireName(id));
    }
    // Deletions need only the desktop's folder and come last, so an id both taken and deleted ends
    // without a file.
    if (!filesFolder.isEmpty())
        for (const std::int32_t id : sets.m_deleteOnDesktop)
            QFile::remove(filesFolder + u'/' + AttachmentFileName(id));
    sets.Clear();
}

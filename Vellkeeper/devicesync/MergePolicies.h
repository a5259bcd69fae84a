// The merge of a handheld's categories, types and records with the desktop's,
// one policy per item kind and handheld family. Policies work on plain lists
// of item pointers; every object of both sides is owned by one CMergeItems
// for the merge's length, so an object that ends up in both lists, or twice
// in one (a handheld file with duplicates), is still destroyed exactly once,
// and items are taken out of a list by identity.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "devicesync/SyncMessages.h"

class CBaseItem;
class CBaseList;

using ItemVec = std::vector<CBaseItem*>;

// The attachment decisions of one iPhone conversation's record merge, by
// record id.
struct CAttachmentSyncSets
{
    std::set<std::int32_t> m_sendToDevice;
    std::set<std::int32_t> m_takeFromDevice;
    std::set<std::int32_t> m_deleteOnDesktop;

    void Clear()
    {
        m_sendToDevice.clear();
        m_takeFromDevice.clear();
        m_deleteOnDesktop.clear();
    }
};

// Owns every item of a merge.
class CMergeItems
{
public:
    CMergeItems() = default;
    ~CMergeItems();
    CMergeItems(const CMergeItems&) = delete;
    CMergeItems& operator=(const CMergeItems&) = delete;

    CBaseItem* Own(std::unique_ptr<CBaseItem> item);
    // Every item of the list joins the pool and the vector, in list order;
    // the list is left empty.
    void TakeFrom(CBaseList& list, ItemVec& into);
    // The items of the vector go back into the list, which owns them again;
    // an item that is twice in the vector goes back once.
    void GiveTo(const ItemVec& items, CBaseList& list);

private:
    std::unordered_map<CBaseItem*, std::unique_ptr<CBaseItem>> m_pool;
};

// The policy interface and rules shared by the families.
class CHandheldSync
{
public:
    // attachments: the iPhone family's sets; none for Android.
    explicit CHandheldSync(CAttachmentSyncSets* attachments = nullptr) : m_sets(attachments) {}
    virtual ~CHandheldSync() = default;

    // MergeInto(b, a, 1), then MergeInto(a, b, 0). desktop names the list
    // of the two that is the desktop's: a deletion it holds stays there
    // though the other side never held the item (another handheld may).
    void Synchronize(ItemVec& a, ItemVec& b, const ItemVec* desktop = nullptr);
    void OverrideWith(const ItemVec& source, ItemVec& target, int flag) { ReplaceAll(source, target, flag); }
    // Record policies count the desktop's change codes into counts and clear
    // them; the others do nothing.
    virtual void CountChanges(ItemVec& list, vk::msg::SSyncCounts& counts);
    // Counts what replacing the list before by the list after added, removed
    // and changed (its time stamp moved), matching items as the merge does.
    void CountReplacement(const ItemVec& before, const ItemVec& after, vk::msg::SSyncCounts& counts) const;
    static int CompareTimeStamps(const CBaseItem& x, const CBaseItem& y);
    virtual bool IsSameItem(const CBaseItem& x, const CBaseItem& y) const;
    // The target holds the source's items that are neither deleted nor kept
    // local, and nothing else.
    void ReplaceAll(const ItemVec& source, ItemVec& target, int flag);
    // keepDeletions: a deleted source item without a match stays in the
    // source (the desktop's, whose deletion must reach every handheld).
    void MergeInto(ItemVec& source, ItemVec& target, int flag, bool keepDeletions = false);

protected:
    // Records match by record id, everything else by identifier.
    virtual bool MatchesByRecordId() const { return false; }
    // Every deleted item's record id is noted for the desktop, not only a
    // record's.
    virtual bool NotesEveryDeletion() const { return false; }

private:
    std::uint64_t KeyOf(const CBaseItem& item) const;
    void Send(const CBaseItem& item);
    void Take(const CBaseItem& item);
    void SendOrTake(const CBaseItem& item, bool send);
    void DeleteOnDesktop(const CBaseItem& item);

    CAttachmentSyncSets* m_sets;
};

class CiPhoneSync : public CHandheldSync
{
public:
    using CHandheldSync::CHandheldSync;
};
class CiPhoneCatSync : public CiPhoneSync
{
public:
    using CiPhoneSync::CiPhoneSync;
};
class CiPhoneTypSync : public CiPhoneSync
{
public:
    using CiPhoneSync::CiPhoneSync;
};
class CiPhoneRecSync : public CiPhoneSync
{
public:
    using CiPhoneSync::CiPhoneSync;
    void CountChanges(ItemVec& list, vk::msg::SSyncCounts& counts) override;
    // Attachment files follow the merge: taken from the folder of received
    // files (named as they travel), sent ones staged there, deleted ones
    // removed; then the sets are cleared. A failed copy leaves the file it
    // would have replaced; failed deletions are ignored.
    void UpdateAttachments(CAttachmentSyncSets& sets, const QString& filesFolder, const QString& tempFolder);

protected:
    bool MatchesByRecordId() const override { return true; }
};

class CAndroidSync : public CHandheldSync
{
public:
    CAndroidSync() : CHandheldSync(nullptr) {}
};
class CAndroidCatSync : public CAndroidSync
{
};
class CAndroidTypSync : public CAndroidSync
{
};
class CAndroidRecSync : public CAndroidSync
{
public:
    void CountChanges(ItemVec& list, vk::msg::SSyncCounts& counts) override;

protected:
    bool MatchesByRecordId() const override { return true; }
};

// The BlackBerry and Windows Phone 7 family: the iPhone family's rules with
// its attachment sets, records matched by record id, and the record id of
// every item a merge deletes noted for the desktop, whatever its kind.
namespace BlackBerrySync {
class CBlackBerrySync : public CHandheldSync
{
public:
    explicit CBlackBerrySync(CAttachmentSyncSets* attachments) : CHandheldSync(attachments) {}

protected:
    bool NotesEveryDeletion() const override { return true; }
};
class CBlackBerryCatSync : public CBlackBerrySync
{
public:
    using CBlackBerrySync::CBlackBerrySync;
};
class CBlackBerryTypSync : public CBlackBerrySync
{
public:
    using CBlackBerrySync::CBlackBerrySync;
};
class CBlackBerryRecSync : public CBlackBerrySync
{
public:
    using CBlackBerrySync::CBlackBerrySync;
    void CountChanges(ItemVec& list, vk::msg::SSyncCounts& counts) override;

protected:
    bool MatchesByRecordId() const override { return true; }
};
}  // namespace BlackBerrySync

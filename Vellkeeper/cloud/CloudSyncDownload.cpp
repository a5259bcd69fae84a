// CCloudManager: the download of the service's changes and their merge into
// the wallet. Types and categories are matched by identifier, records by
// record id; the newer side wins (the service on a tie), a deletion on the
// service removes, and a record kept on this computer is never touched.
//
// The download takes the sync lock, so it never fills the pending lists
// while an upload uses them. The last sync time (key38) moves only after a
// whole diff was received and merged, so a failed or partial download is
// asked for again next time, and until one completes the uploads wait (the
// service may hold newer states of what they would send). The
// password-changed flag (key39) is the upload's to clear.
// One download's changes go into the wallet in one transaction: a process
// that ends half-way leaves the wallet as it was before or after. Attachment
// files that did not come are owed (see CSyncOwedAttachments), not lost.
#include <QFileInfo>

#include <algorithm>
#include <ctime>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "cloud/CloudManager.h"
#include "cloud/CloudMessages.h"
#include "cloud/CloudSyncData.h"
#include "cloud/CloudUploader.h"
#include "cloud/SyncForeignNote.h"
#include "cloud/SyncOwedAttachments.h"
#include "cloud/SyncFileStore.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/AttachmentCipher.h"
#include "core/Blowfish.h"
#include "core/CategoryItem.h"
#include "core/DatabaseCipher.h"
#include "core/DatabaseObj.h"
#include "core/IconIds.h"
#include "core/INIAppPrefs.h"
#include "core/Log.h"
#include "core/Record.h"
#include "core/RecordLayout.h"
#include "core/SQLiteDBSession.h"
#include "core/TypeItem.h"
#include "core/Utilities.h"
#include "core/UnfiledName.h"

namespace {

template <typename Item>
std::unordered_map<CUID, Item*, CUIDHash> ByUid(const CBaseList& list)
{
    std::unordered_map<CUID, Item*, CUIDHash> map;
    map.reserve(static_cast<std::size_t>(list.GetCount()));
    for (int i = 0; i < list.GetCount(); ++i)
        map.emplace(list.GetAt(i)->GetUID(), static_cast<Item*>(list.GetAt(i)));
    return map;
}

template <typename Item>
Item* FindIn(const std::unordered_map<CUID, Item*, CUIDHash>& map, const CUID& uid)
{
    if (uid.IsNull())
        return nullptr;
    const auto it = map.find(uid);
    return it == map.end() ? nullptr : it->second;
}

// What the download does to the types (or categories) of the wallet.
template <typename Item>
struct SNamedItemPlan
{
    std::vector<std::unique_ptr<Item>> added;
    std::vector<std::pair<Item*, std::unique_ptr<Item>>> updated;  // the wallet's item, its new state
    std::vector<Item*> removed;
    // The wallet's items by identifier as the download leaves them.
    std::unordered_map<CUID, Item*, CUIDHash> after;
    // Downloaded items taken as none (see IsNamedNone): never the wallet's.
    std::vector<std::unique_ptr<Item>> none;
};

// The item of the identifier the download removes or takes as none.
template <typename Item>
const Item* Gone(const SNamedItemPlan<Item>& items, const CUID& uid)
{
    for (const Item* item : items.removed)
        if (item->GetUID() == uid)
            return item;
    for (const auto& item : items.none)
        if (item->GetUID() == uid)
            return item.get();
    return nullptr;
}

// A record of the wallet the download rewrites: its new state, and the
// downloaded record it came from (none when only a link or a file changes).
struct SRecordChange
{
    CRecord* mine = nullptr;
    std::unique_ptr<CRecord> state;
    const CRecord* source = nullptr;
    // Taken off a type or category the download removes; stamped once the
    // plan knows that no downloaded copy of the record takes its place.
    bool unlinked = false;
};

// A downloaded record new to the wallet.
struct SRecordAddition
{
    std::unique_ptr<CRecord> record;
    const CRecord* source = nullptr;
};

// Everything one download changes, planned before anything is written so
// that all of it goes into the wallet in one transaction.
struct SMergePlan
{
    SNamedItemPlan<CTypeItem> types;
    SNamedItemPlan<CCategoryItem> categories;
    std::vector<SRecordAddition> additions;
    std::vector<SRecordChange> changes;
    std::unordered_map<const CRecord*, std::size_t> changeOf;
    std::vector<CRecord*> removals;
    std::unordered_set<const CRecord*> removing;
    // Record ids whose staged file goes into the Files folder, and attachment
    // files to delete, once the rows are in.
    std::vector<std::uint32_t> installs;
    std::vector<QString> fileRemovals;
    // A file owed here came under a key this wallet does not have.
    bool fileUnderAnotherKey = false;
    // Synced records the download leaves as they are (the service's copy
    // this wallet took), with the copies that came again.
    std::vector<std::pair<CRecord*, const CRecord*>> heldCopies;

    SRecordChange& ChangeOf(CRecord* mine)
    {
        const auto it = changeOf.find(mine);
        if (it != changeOf.end())
            return changes[it->second];
        changeOf.emplace(mine, changes.size());
        changes.push_back(SRecordChange{mine, std::make_unique<CRecord>(*mine), nullptr});
        return changes.back();
    }
    // The record as this plan leaves it so far.
    const CRecord& Current(const CRecord* mine) const
    {
        const auto it = changeOf.find(mine);
        return it == changeOf.end() ? *mine : *changes[it->second].state;
    }
};

// Whether the uploads wait for a download to complete (written only when
// that changes).
void NoteDownloadCaughtUp(CINIAppPrefs& prefs, bool caughtUp)
{
    if (prefs.GetSyncDownloadOwed() == caughtUp && !prefs.SetSyncDownloadOwed(!caughtUp))
        WriteLog(caughtUp ? "The note that the uploads wait for a whole download could not be cleared"
                          : "The note that the uploads wait for a whole download could not be stored");
}

std::int32_t Now()
{
    return static_cast<std::int32_t>(std::time(nullptr));
}

// Downloaded items whose texts this wallet's key cannot have written: a copy
// another desktop sent under a master password this one no longer (or not
// yet) has. They never take the place of an item here (SItemTexts). A
// text that is no UTF-8 as stored before its sealed form counts only beside
// another text of the item that is this key's alone; a one-block text with
// control bytes as wallets stored it before that form counts so too, or, for a
// category or type, when a record of this key (downloaded or in the wallet)
// links to it and its control bytes are of the kinds pasted text carries
// (CBlowfish::IsLinkedControlText): a record's link is what vouches for the
// item it names.
class CForeignItems
{
public:
    CForeignItems(const CTypesList& types, const CCategoryList& categories, const CRecordList& records,
                  const CRecordList& walletRecords)
        : m_key(GetDatabaseCipher())
    {
        std::vector<std::pair<SItemCheck, const CBaseItem*>> named;
        for (int i = 0; i < types.GetCount(); ++i) {
            const auto& type = *static_cast<const CTypeItem*>(types.GetAt(i));
            SItemCheck check;
            check.Add(*m_key, type.GetName());
            for (int f = 0; f < CTypeItem::kFieldCount; ++f)
                check.Add(*m_key, type.GetFieldLabel(f));
            named.emplace_back(check, &type);
        }
        for (int i = 0; i < categories.GetCount(); ++i) {
            const auto& category = *static_cast<const CCategoryItem*>(categories.GetAt(i));
            SItemCheck check;
            check.Add(*m_key, category.GetName());
            named.emplace_back(check, &category);
        }
        const bool anyUnvouched = std::any_of(named.begin(), named.end(), [](const auto& item) {
            return !item.first.Ours() && !item.first.foreign;
        });
        std::unordered_set<CUID, CUIDHash> linked;
        const auto link = [&](const CRecord& record) {
            if (!anyUnvouched)
                return;
            if (!record.GetCategoryUID().IsNull())
                linked.insert(record.GetCategoryUID());
            if (!record.GetTypeUID().IsNull())
                linked.insert(record.GetTypeUID());
        };
        for (int i = 0; i < records.GetCount(); ++i) {
            const auto& record = *static_cast<const CRecord*>(records.GetAt(i));
            SItemCheck check;
            check.Add(*m_key, record.GetNotes());
            check.Add(*m_key, record.GetAttachmentName());
            const Bytes& fileKey = record.GetAttachmentKey();
            check.foreign = check.foreign || !m_key->IsTextOfThisKey(
                                                 fileKey.Data(), static_cast<std::size_t>(fileKey.Length()),
                                                 CBlowfish::EContent::Any);
            for (int v = 0; !check.foreign && v < CRecord::kValueCount; ++v) {
                check.Add(*m_key, record.GetValue(v));
                if (record.IsCustom())
                    check.Add(*m_key, record.GetOwnLabel(v));
            }
            if (check.Ours() && !record.IsDeleted())
                link(record);
            Note(check, record, "record " + std::to_string(static_cast<std::uint32_t>(record.GetDUID())));
        }
        if (anyUnvouched)
            for (int i = 0; i < walletRecords.GetCount(); ++i)
                link(*static_cast<const CRecord*>(walletRecords.GetAt(i)));
        for (auto& [check, item] : named) {
            if (!check.Ours() && !check.foreign && linked.count(item->GetUID()))
                check.vouched = LinkedTextsOurs(*item);
            const bool isType = item->GetListType() == CBaseItem::kListTypes;
            Note(check, *item, (isType ? "type " : "category ") + CUID::FormatHex(item->GetUID()));
        }
    }

    // Whether an item that is not a deletion was left out. A deletion
    // under another key (a tombstone the service keeps from before a
    // password change) is taken as any deletion: it holds nothing to read,
    // and nobody sends it again.
    bool AnyLeftOut() const { return m_leftOut; }
    bool Has(const CBaseItem& item) const { return m_items.count(&item) != 0; }
    // Whether an item not taken holds a text this key cannot have written,
    // not merely a one-block text with control bytes nothing vouched for.
    bool AnyUnderAnotherKey() const { return m_anotherKey; }

private:
    struct SItemCheck
    {
        SItemTexts texts;
        bool foreign = false;
        bool vouched = false; // a record of this key links to it

        void Add(const CBlowfish& key, const Bytes& text)
        {
            if (foreign || text.IsEmpty())
                return;
            texts.Add(key.CheckText(text.Data(), static_cast<std::size_t>(text.Length())));
            foreign = texts.foreign;
        }
        bool Ours() const { return !foreign && texts.Ours(vouched); }
    };

    // Every one-block text with control bytes of a linked category or type
    // is of the kinds IsLinkedControlText takes.
    bool LinkedTextsOurs(const CBaseItem& item) const
    {
        const auto ours = [&](const Bytes& text) {
            const auto length = static_cast<std::size_t>(text.Length());
            return m_key->CheckText(text.Data(), length) != CBlowfish::ETextCheck::OursBesideAnother ||
                   m_key->IsLinkedControlText(text.Data(), length);
        };
        if (item.GetListType() == CBaseItem::kListCategories)
            return ours(static_cast<const CCategoryItem&>(item).GetName());
        const auto& type = static_cast<const CTypeItem&>(item);
        if (!ours(type.GetName()))
            return false;
        for (int f = 0; f < CTypeItem::kFieldCount; ++f)
            if (!ours(type.GetFieldLabel(f)))
                return false;
        return true;
    }

    // Only the item's kind and identifier are logged, never a text.
    void Note(const SItemCheck& check, const CBaseItem& item, const std::string& name)
    {
        if (check.Ours())
            return;
        m_items.insert(&item);
        if (item.IsDeleted())
            return;
        m_leftOut = true;
        m_anotherKey = m_anotherKey || check.foreign;
        WriteLog("The cloud service sent " + name + " under another master password: it was not taken");
    }

    std::shared_ptr<const CBlowfish> m_key;
    std::unordered_set<const CBaseItem*> m_items;
    bool m_leftOut = false;
    bool m_anotherKey = false;
};

// Records that point at a type or category about to go lose it first, so none
// is left pointing at a destroyed item; a record keeps the layout of the type
// it loses. They change, and go up again, unless a downloaded copy of the
// record comes in their place: the unlink alone is no newer than that copy.
void PlanUnlink(SMergePlan& plan, CRecordList& records, const CBaseItem& item)
{
    const bool isType = item.GetListType() == CBaseItem::kListTypes;
    for (int i = 0; i < records.GetCount(); ++i) {
        auto* record = static_cast<CRecord*>(records.GetAt(i));
        const CRecord& current = plan.Current(record);
        if ((isType ? current.GetTypeUID() : current.GetCategoryUID()) != item.GetUID())
            continue;
        SRecordChange& change = plan.ChangeOf(record);
        CRecord& state = *change.state;
        if (isType) {
            vk::LeaveType(state, static_cast<const CTypeItem*>(&item));
        } else {
            state.SetCategoryUID(CUID());
            state.SetCategoryLink(nullptr);
        }
        state.SetSynced(false);
        change.unlinked = true;
    }
}

// The unlinked records no downloaded copy replaced are this desktop's change,
// made after the record's last one: a clock behind the one that stamped that
// change (another computer's) must not make the record older, or a copy
// older than its last change wins over it everywhere.
void StampUnlinked(SMergePlan& plan)
{
    for (SRecordChange& change : plan.changes)
        if (change.unlinked && !change.source)
            change.state->SetTimeStamp(std::max(Now(), change.state->GetTimeStamp() + 1));
}

// An icon id from the service names a built-in icon or a user's icon (the
// icons of the download are in place before the merge); any other falls
// back to the icon a new type gets, or for a record's own icon to the first
// one.
// A user icon's number is kept though its file has not come yet: the icon
// archive brings it with this sync or a later one (its sender's icon upload
// may have failed, or come after the item's), and the views draw no picture
// until then. A stand-in would lose the user's choice here for good and go
// up over it with the next upload of the item. Numbers beyond 16 bits, which
// import files and handhelds cannot carry, are no user's icon.
int IconIdFromService(int id, int fallback)
{
    return id >= vk::kFirstUserIconId && id <= 0xFFFF ? id : vk::ClampIconId(id, fallback);
}
void ClampIcon(CTypeItem& type) { type.SetIconID(IconIdFromService(type.GetIconID(), vk::kNewTypeIconId)); }
void ClampIcon(CCategoryItem&) {}
void ClampIcon(CRecord& record)
{
    if (record.IsCustom())
        record.SetIconID(IconIdFromService(record.GetIconID(true), 0));
}

// The wallet's item keeps what it holds and goes up again: unsynced in the
// state this download leaves it in. One the download adds is new anyway.
// A deletion made here that the service already took.
bool IsRemovalTaken(const CBaseItem& item)
{
    return item.IsDeleted() && item.IsSynced();
}

template <typename Item>
void MarkToSendAgain(SNamedItemPlan<Item>& items, std::unordered_map<const Item*, std::size_t>& updateOf, Item* mine)
{
    if (std::any_of(items.added.begin(), items.added.end(), [&](const auto& added) { return added.get() == mine; }))
        return;
    const auto pending = updateOf.find(mine);
    if (pending != updateOf.end()) {
        items.updated[pending->second].second->SetSynced(false);
    } else if (mine->IsSynced()) {
        updateOf.emplace(mine, items.updated.size());
        auto state = std::make_unique<Item>(*mine);
        state->SetSynced(false);
        items.updated.emplace_back(mine, std::move(state));
    }
}

// The name "Unfiled" (any letter case) stands for no category or type: the
// dialogs refuse it and the upload leaves the wallet's "Unfiled" out. A live
// item of that name and an identifier of its own that the wallet does not
// hold (another desktop sent it) is none here: its records are under no
// category, keeping such a type's labels, mask and icon as their own.
template <typename Item>
bool IsNamedNone(const Item& item)
{
    return !item.IsDeleted() && !item.GetUID().IsNull() && vk::IsUnfiledName(item.GetNameText());
}

// Types and categories follow the same rules: new ones are added (a deleted
// one as deleted), a deletion on the service removes whatever the stamps, and
// otherwise the newer side wins, the service on a tie.
// items.after holds the wallet's items the download starts from. In a
// replacement the service's item wins whatever the stamps.
// A foreign item (see CForeignItems) adds nothing; the wallet's item of its
// identifier stays as it is, marked to go up again; only a deletion is
// taken.
template <typename Item>
void PlanNamedItems(SMergePlan& plan, SNamedItemPlan<Item>& items, CRecordList& records, const CBaseList& downloaded,
                    bool serviceWins, const CForeignItems& foreign)
{
    std::unordered_map<const Item*, std::size_t> updateOf;
    for (int i = 0; i < downloaded.GetCount(); ++i) {
        const auto& item = *static_cast<const Item*>(downloaded.GetAt(i));
        const auto found = items.after.find(item.GetUID());
        if (foreign.Has(item) && !(found != items.after.end() && item.IsDeleted())) {
            // A deletion here the service took goes up no more: sent over
            // the service's copy (one a restore brought back), it would take
            // the item from every computer.
            if (found != items.after.end() && !IsRemovalTaken(*found->second))
                MarkToSendAgain(items, updateOf, found->second);
            continue;
        }
        if (found == items.after.end() && IsNamedNone(item)) {
            auto none = std::make_unique<Item>(item);
            ClampIcon(*none);
            PlanUnlink(plan, records, *none);  // records here that waited for it
            items.none.push_back(std::move(none));
        } else if (found == items.after.end()) {
            auto copy = std::make_unique<Item>(item);
            ClampIcon(*copy);
            // Only "Unfiled" keeps a missing identifier.
            if (copy->GetUID().IsNull() && !vk::IsUnfiledName(copy->GetNameText()))
                copy->SetUID(CUID::New());
            items.after.emplace(copy->GetUID(), copy.get());
            items.added.push_back(std::move(copy));
        } else if (item.IsDeleted()) {
            Item* gone = found->second;
            items.after.erase(found);
            const auto isAdded = std::find_if(items.added.begin(), items.added.end(),
                                              [&](const auto& added) { return added.get() == gone; });
            if (isAdded != items.added.end()) {
                items.added.erase(isAdded);  // added and removed by the same diff
                continue;
            }
            PlanUnlink(plan, records, *gone);
            items.removed.push_back(gone);
        } else if (serviceWins || found->second->GetTimeStamp() <= item.GetTimeStamp() ||
                   (found->second->IsDeleted() && found->second->IsSynced())) {
            // A deletion kept here that the service already took is no
            // change of this wallet's: a live copy the service holds since
            // (a restore brought the item back) is taken, as every computer
            // that let the item go takes it. Sent again, the deletion would
            // undo the restore everywhere.
            Item* mine = found->second;
            const auto isAdded = std::find_if(items.added.begin(), items.added.end(),
                                              [&](const auto& added) { return added.get() == mine; });
            if (isAdded != items.added.end()) {
                mine->CopyFrom(item);  // not in the wallet yet: the copy itself takes it
                ClampIcon(*mine);
                continue;
            }
            const auto pending = updateOf.find(mine);
            if (pending != updateOf.end()) {
                items.updated[pending->second].second->CopyFrom(item);
                ClampIcon(*items.updated[pending->second].second);
            } else {
                updateOf.emplace(mine, items.updated.size());
                auto state = std::make_unique<Item>(*mine);
                state->CopyFrom(item);
                ClampIcon(*state);
                items.updated.emplace_back(mine, std::move(state));
            }
        } else {
            // The service holds an older copy than the one here (another
            // computer sent its older edit later): this one goes up again,
            // or every other computer keeps the older one.
            MarkToSendAgain(items, updateOf, found->second);
        }
    }
}

// A replacement of the wallet starts from the types (or categories) the kept
// records use and the entries that stand for "all" or "none"; every other
// item goes.
template <typename Item>
void PlanReplacedItems(SNamedItemPlan<Item>& items, const CBaseList& walletList,
                       const std::unordered_set<CUID, CUIDHash>& used, const char* allName)
{
    for (int i = 0; i < walletList.GetCount(); ++i) {
        auto* item = static_cast<Item*>(walletList.GetAt(i));
        const std::string name = item->GetName().GetText();
        if (item->GetUID().IsNull() || used.count(item->GetUID()) || name == allName || name == "Unfiled")
            items.after.emplace(item->GetUID(), item);
        else
            items.removed.push_back(item);
    }
}

// Points the record at the category and type of its identifiers as the
// download leaves them. An identifier the wallet does not hold (yet) is
// kept, unlinked: the item it names may not have been taken (another
// computer sends it again), and the record must not lose it here nor, once
// it goes up again, everywhere; it links when the item comes. A category
// this download removes or takes as none is left, and so is a type, the
// record keeping its layout.
void Link(const SMergePlan& plan, CRecord& record)
{
    const auto category = FindIn(plan.categories.after, record.GetCategoryUID());
    record.SetCategoryLink(category);
    if (!category && Gone(plan.categories, record.GetCategoryUID()))
        record.SetCategoryUID(CUID());
    const auto type = FindIn(plan.types.after, record.GetTypeUID());
    record.SetTypeLink(type);
    if (type || record.GetTypeUID().IsNull())
        return;
    if (const CTypeItem* gone = Gone(plan.types, record.GetTypeUID()))
        vk::LeaveType(record, gone);
}

// Whether a record this download brings links to a category or type the
// wallet does not hold once it is merged. Every copy that came counts, also
// one the wallet keeps its own newer change of, or already took: a download
// whose sync time did not move (its icon archive did not come) took it, and
// it comes again so, while nothing else asks for the item it names.
bool LinksItemsNotHeld(const SMergePlan& plan, const CRecordList& downloaded, const CForeignItems& foreign)
{
    const auto notHeld = [&](const CRecord& record) {
        return (!record.GetCategoryUID().IsNull() && !FindIn(plan.categories.after, record.GetCategoryUID())) ||
               (!record.GetTypeUID().IsNull() && !FindIn(plan.types.after, record.GetTypeUID()));
    };
    for (int i = 0; i < downloaded.GetCount(); ++i) {
        const auto& item = *static_cast<const CRecord*>(downloaded.GetAt(i));
        if (!item.IsDeleted() && !foreign.Has(item) && notHeld(item))
            return true;
    }
    return false;
}

// Records of the wallet that name a category or type the download adds,
// kept unlinked until it came, link to it now.
void LinkWaitingRecords(CRecordList& records, const SMergePlan& plan)
{
    if (plan.types.added.empty() && plan.categories.added.empty())
        return;
    for (int i = 0; i < records.GetCount(); ++i) {
        auto* record = static_cast<CRecord*>(records.GetAt(i));
        if (!record->GetCategory() && !record->GetCategoryUID().IsNull())
            record->SetCategoryLink(FindIn(plan.categories.after, record->GetCategoryUID()));
        if (!record->GetType() && !record->GetTypeUID().IsNull())
            record->SetTypeLink(FindIn(plan.types.after, record->GetTypeUID()));
    }
}

// A downloaded copy without type and layout (a desktop that lost the type
// stripped it) never takes the layout this record keeps: the copy's texts
// come in, the labels, mask and icon stay, and the record goes up again so
// that the other desktops get them back.
void KeepLayout(const SMergePlan& plan, CRecord& state, const CRecord& mine)
{
    if (state.IsCustom() || !state.GetTypeUID().IsNull())
        return;
    if (mine.IsCustom()) {
        vk::TakeOwnLayout(state, mine);
    } else if (!mine.GetTypeUID().IsNull()) {
        const CTypeItem* type = FindIn(plan.types.after, mine.GetTypeUID());
        if (!type)
            type = Gone(plan.types, mine.GetTypeUID());
        if (!type)
            return;
        vk::LeaveType(state, type);
    } else {
        return;
    }
    // Newer than the stripped copy, so that it wins where that copy is.
    state.SetSynced(false);
    state.SetTimeStamp(std::max(Now(), state.GetTimeStamp() + 1));
}

bool SameText(const Bytes& a, const Bytes& b)
{
    return UserBytes::SameText(a, b);
}

// The service sends a record's stamp back one higher than it was sent. A
// record that comes back so, with the texts it has here, is this desktop's
// own copy (the diff is asked for from a second before the last one, so what
// this desktop sent in that second comes again): it is the same item and
// stays as it is. Still unsynced, its confirmation (or its file) is still
// due, so it goes up again rather than passing for the service's; synced, it
// keeps its stamp, which a later edit here must still beat.
bool SameRecordTexts(const CRecord& mine, const CRecord& item)
{
    if (mine.GetCategoryUID() != item.GetCategoryUID() || mine.GetTypeUID() != item.GetTypeUID() ||
        mine.IsCustom() != item.IsCustom() || !SameText(mine.GetNotes(), item.GetNotes()))
        return false;
    for (int i = 0; i < CRecord::kDateModifiedValue; ++i)
        if (!SameText(mine.GetValue(i), item.GetValue(i)))
            return false;
    return true;
}

bool IsOwnChangeComingBack(const CRecord& mine, const CRecord& item)
{
    return static_cast<std::uint32_t>(item.GetTimeStamp()) == static_cast<std::uint32_t>(mine.GetTimeStamp()) + 1u &&
           SameRecordTexts(mine, item);
}

// The service's copy this wallet already took (it comes again when it was
// stored in the second the diff is asked from): nothing of it, nor its file,
// is written again.
bool IsCopyHeldHere(const CRecord& mine, const CRecord& item)
{
    return mine.IsSynced() && mine.GetTimeStamp() == item.GetTimeStamp() && SameRecordTexts(mine, item);
}

// A record this desktop made or changed whose file never reached the service
// (its upload failed, or the process ended before it) can come back from
// another computer that took it without the file and sent it up again (it
// took this desktop's password change over, or made one): a stamp higher
// than its own copy's coming back, with its texts and saying it has a file,
// and the archive, which came whole, without one. The file held here is the
// only one: the record stays as it is here, unsent, and goes up with it.
// Taken for the service's copy it would owe its own file, and nobody would
// ever send it.
bool IsOwnCopyWithoutItsFile(const CRecord& mine, const CRecord& item, const CCloudSyncData* staged,
                             const CSyncOwedAttachments* owed)
{
    std::string key, name;
    if (!staged || !owed || !staged->AttachmentsCameWhole() || mine.IsSynced() || mine.IsDeleted() ||
        !mine.HasAttachment() || owed->IsOwed(mine) || !staged->SaysHasAttachment(item) ||
        staged->AttachmentArrived(static_cast<std::uint32_t>(item.GetDUID()), key, name) ||
        !SameRecordTexts(mine, item))
        return false;
    return QFileInfo(CAttachmentCipher::GetFilesFolder() + u'/' + mine.GetAttachmentFileName()).isFile();
}

// The service's stamp of a record is its edit's plus one: an edit here not
// sent yet of the same stamp is a second newer, unless it holds what the
// service's copy holds (everything a computer that took another's password
// change over holds is unsent, and most of it is the same item). A deletion
// here holds the texts it deletes, and is newer all the same.
bool IsNewerChangeHere(const CRecord& mine, std::int32_t stamp, const CRecord& item)
{
    return stamp > item.GetTimeStamp() ||
           (stamp == item.GetTimeStamp() && !mine.IsSynced() && (mine.IsDeleted() || !SameRecordTexts(mine, item)));
}

void PlanRecords(SMergePlan& plan, CRecordList& records, CRecordList& downloaded, const CForeignItems& foreign,
                 const CCloudSyncData* staged, const CSyncOwedAttachments* owed)
{
    for (int i = 0; i < downloaded.GetCount(); ++i)
        Link(plan, *static_cast<CRecord*>(downloaded.GetAt(i)));

    std::unordered_map<std::int32_t, CRecord*> local;
    local.reserve(static_cast<std::size_t>(records.GetCount()));
    for (int i = 0; i < records.GetCount(); ++i) {
        auto* record = static_cast<CRecord*>(records.GetAt(i));
        local.emplace(record->GetDUID(), record);  // the first one, as a look-up by record id finds
    }
    std::unordered_map<std::int32_t, std::size_t> added;  // a record id twice in one diff

    for (int i = 0; i < downloaded.GetCount(); ++i) {
        const auto& item = *static_cast<const CRecord*>(downloaded.GetAt(i));
        const auto found = local.find(item.GetDUID());
        CRecord* mine = found == local.end() ? nullptr : found->second;
        if (item.IsDeleted()) {
            // A deletion of a record this wallet does not know is ignored.
            if (mine && !mine->IsLocal() && plan.removing.insert(mine).second)
                plan.removals.push_back(mine);
            continue;
        }
        if (foreign.Has(item)) {
            // Not added; the record here stays and goes up again, unless it
            // is a deletion the service took.
            if (mine && !mine->IsLocal() && !IsRemovalTaken(*mine) && !plan.removing.count(mine))
                plan.ChangeOf(mine).state->SetSynced(false);
            continue;
        }
        if (mine) {
            // Against the stamp before this download's unlinks, which change
            // nothing the copy does not also hold.
            const auto planned = plan.changeOf.find(mine);
            const bool unlinkedOnly = planned != plan.changeOf.end() && plan.changes[planned->second].unlinked &&
                                      !plan.changes[planned->second].source;
            const std::int32_t stamp = unlinkedOnly ? mine->GetTimeStamp() : plan.Current(mine).GetTimeStamp();
            if (plan.removing.count(mine) || mine->IsLocal() || IsOwnChangeComingBack(*mine, item) ||
                IsOwnCopyWithoutItsFile(*mine, item, staged, owed))
                continue;
            if (IsCopyHeldHere(*mine, item)) {
                plan.heldCopies.emplace_back(mine, &item);
                continue;
            }
            if (IsNewerChangeHere(*mine, stamp, item)) {
                // The service holds an older copy than the one here (another
                // computer sent its older edit later): this one goes up
                // again, or every other computer keeps the older one.
                if (plan.Current(mine).IsSynced())
                    plan.ChangeOf(mine).state->SetSynced(false);
                continue;
            }
            SRecordChange& change = plan.ChangeOf(mine);
            std::optional<CRecord> kept;
            if (!item.IsCustom() && item.GetTypeUID().IsNull())
                kept.emplace(*change.state);
            *change.state = item;
            ClampIcon(*change.state);
            if (kept)
                KeepLayout(plan, *change.state, *kept);
            change.source = &item;
            continue;
        }
        const auto again = added.find(item.GetDUID());
        if (again != added.end()) {
            SRecordAddition& earlier = plan.additions[again->second];
            if (earlier.record->GetTimeStamp() <= item.GetTimeStamp()) {
                *earlier.record = item;
                ClampIcon(*earlier.record);
                earlier.source = &item;
            }
            continue;
        }
        added.emplace(item.GetDUID(), plan.additions.size());
        plan.additions.push_back(SRecordAddition{std::make_unique<CRecord>(item), &item});
        ClampIcon(*plan.additions.back().record);
    }
}

bool FileNotHere(const CRecord& record)
{
    return record.HasAttachment() &&
           !QFileInfo(CAttachmentCipher::GetFilesFolder() + u'/' + record.GetAttachmentFileName()).isFile();
}

enum class EFileCame
{
    No,
    UnderThisKey,
    // Its key and name came under another master password: its record
    // went up again under this one, its file not (yet).
    UnderAnotherKey,
};

EFileCame FileCame(const CCloudSyncData& staged, std::uint32_t id, std::string& key, std::string& name)
{
    if (!staged.AttachmentArrived(id, key, name))
        return EFileCame::No;
    const auto cipher = GetDatabaseCipher();
    if (cipher->IsTextOfThisKey(key.data(), key.size(), CBlowfish::EContent::Any) &&
        cipher->IsTextOfThisKey(name.data(), name.size()))
        return EFileCame::UnderThisKey;
    return EFileCame::UnderAnotherKey;
}

// A file that came under another key is the file this wallet holds for the
// record, byte for byte (this computer changed the password, or took the
// change over, and the copy of the record that came was sent by one that
// owed the file): the record keeps its name, key and file, which are this
// key's, and goes up again with them, so every computer gets the file
// under the current password. Any other such file is owed from this
// download's reply on: the file the service holds until then is one nobody
// here can read, and the computer that sent it sends it again under this
// password, stored anew. Asking again for it at every download would fetch
// it for nothing.
void KeepOrOweFileUnderAnotherKey(SMergePlan& plan, CRecord& state, const CRecord* mine,
                                  const CCloudSyncData& staged, CSyncOwedAttachments& owed)
{
    const auto id = static_cast<std::uint32_t>(state.GetDUID());
    state.SetAttachmentName(mine ? mine->GetAttachmentName() : UserBytes());
    state.SetAttachmentKey(mine ? mine->GetAttachmentKey() : UserBytes());
    if (mine && !mine->GetAttachmentKey().IsEmpty() && !owed.IsOwed(*mine) &&
        staged.StagedAttachmentEquals(id, CAttachmentCipher::GetFilesFolder() + u'/' + mine->GetAttachmentFileName())) {
        WriteLog("The cloud service holds the attachment of record " + std::to_string(id) +
                 " under another master password; it is sent again under this one");
        state.SetSynced(false);
        owed.Settle(id);
        return;
    }
    WriteLog("The cloud service sent the attachment of record " + std::to_string(id) +
             " under another master password; it is asked for again once it was sent anew");
    owed.OweFrom(state, std::max(staged.AskedFrom(), staged.RepliedAt() - 1));
    plan.fileUnderAnotherKey = true;
}

// Where the attachment of a record the download brings comes from. The
// "HASATTACHMENT" cell decides: a record without one leaves no file behind;
// a record with one takes the file that came with it, and when none came
// keeps the name, key and file it had here, and the file is owed.
void PlanAttachment(SMergePlan& plan, CRecord& state, const CRecord* mine, const CRecord& source,
                    const CCloudSyncData* staged, CSyncOwedAttachments& owed, std::int32_t since)
{
    const auto id = static_cast<std::uint32_t>(state.GetDUID());
    if (!(staged ? staged->SaysHasAttachment(source) : source.HasAttachment())) {
        state.SetAttachmentName(UserBytes());
        state.SetAttachmentKey(UserBytes());
        plan.fileRemovals.push_back(state.GetAttachmentFileName());
        owed.Settle(id);
        return;
    }
    if (!staged)
        return;  // a merge without transfers: the record carries its own
    std::string key, name;
    switch (FileCame(*staged, id, key, name)) {
    case EFileCame::UnderThisKey:
        state.SetAttachmentKey(UserBytes(key.data(), static_cast<int>(key.size())));
        state.SetAttachmentName(UserBytes(name.data(), static_cast<int>(name.size())));
        plan.installs.push_back(id);
        owed.Settle(id);
        return;
    case EFileCame::UnderAnotherKey:
        KeepOrOweFileUnderAnotherKey(plan, state, mine, *staged, owed);
        return;
    case EFileCame::No:
        break;
    }
    state.SetAttachmentName(mine ? mine->GetAttachmentName() : UserBytes());
    state.SetAttachmentKey(mine ? mine->GetAttachmentKey() : UserBytes());
    owed.Owe(state, since);
}

void PlanAttachments(SMergePlan& plan, CRecordList& records, const CCloudSyncData* staged,
                     CSyncOwedAttachments* owed, std::int32_t since)
{
    CSyncOwedAttachments unused;
    CSyncOwedAttachments& list = owed ? *owed : unused;
    std::unordered_set<std::uint32_t> handled;
    for (SRecordAddition& addition : plan.additions) {
        PlanAttachment(plan, *addition.record, nullptr, *addition.source, staged, list, since);
        handled.insert(static_cast<std::uint32_t>(addition.record->GetDUID()));
    }
    for (SRecordChange& change : plan.changes) {
        if (!change.source)
            continue;
        PlanAttachment(plan, *change.state, change.mine, *change.source, staged, list, since);
        handled.insert(static_cast<std::uint32_t>(change.mine->GetDUID()));
    }
    if (!owed || !staged)
        return;

    // A copy held here whose file came again, but not the file held here:
    // the service took a newer file of the same record late (the computer
    // that replaced it sent the record again once the file's upload had
    // failed), so the record comes with the stamp and texts it has here.
    for (const auto& [mine, source] : plan.heldCopies) {
        const auto id = static_cast<std::uint32_t>(mine->GetDUID());
        std::string key, name;
        if (handled.count(id) || plan.removing.count(mine) || owed->IsOwed(*mine) ||
            !staged->SaysHasAttachment(*source) || FileCame(*staged, id, key, name) != EFileCame::UnderThisKey)
            continue;
        const UserBytes keyCame(key.data(), static_cast<int>(key.size()));
        const UserBytes nameCame(name.data(), static_cast<int>(name.size()));
        if (SameText(keyCame, mine->GetAttachmentKey()) && SameText(nameCame, mine->GetAttachmentName()) &&
            staged->StagedAttachmentEquals(id, CAttachmentCipher::GetFilesFolder() + u'/' +
                                                   mine->GetAttachmentFileName()))
            continue;
        CRecord& state = *plan.ChangeOf(mine).state;
        state.SetAttachmentKey(keyCame);
        state.SetAttachmentName(nameCame);
        plan.installs.push_back(id);
        handled.insert(id);
    }

    // Files owed to records this download leaves as they are.
    std::unordered_map<std::uint32_t, CRecord*> local;
    for (int i = 0; i < records.GetCount(); ++i) {
        auto* record = static_cast<CRecord*>(records.GetAt(i));
        local.emplace(static_cast<std::uint32_t>(record->GetDUID()), record);
    }
    std::vector<std::uint32_t> settled;
    for (const auto& [id, entry] : owed->Entries()) {
        if (handled.count(id))
            continue;
        const auto found = local.find(id);
        // Gone from the wallet, or given another file here meanwhile: nothing
        // is owed any more. A record that holds the key of a file it does not
        // have took it from a download that ended before the file was in
        // place: the file is still owed. One kept on this computer whose
        // removal the service took gets no file from it any more.
        const bool keptAndRemoved =
            found != local.end() && found->second->IsLocal() && found->second->IsSynced();
        if (found == local.end() || plan.removing.count(found->second) || keptAndRemoved ||
            !(owed->IsOwed(plan.Current(found->second)) || FileNotHere(plan.Current(found->second)))) {
            settled.push_back(id);
            continue;
        }
        std::string key, name;
        const EFileCame came = FileCame(*staged, id, key, name);
        if (came == EFileCame::No)
            continue;
        if (came == EFileCame::UnderAnotherKey) {
            // Owed here: the file this wallet holds is not the record's.
            WriteLog("The cloud service sent the attachment of record " + std::to_string(id) +
                     " under another master password; it is asked for again once it was sent anew");
            owed->OweFrom(plan.Current(found->second), std::max(staged->AskedFrom(), staged->RepliedAt() - 1));
            plan.fileUnderAnotherKey = true;
            continue;
        }
        CRecord& state = *plan.ChangeOf(found->second).state;
        state.SetAttachmentKey(UserBytes(key.data(), static_cast<int>(key.size())));
        state.SetAttachmentName(UserBytes(name.data(), static_cast<int>(name.size())));
        plan.installs.push_back(id);
        settled.push_back(id);
    }
    for (std::uint32_t id : settled)
        owed->Settle(id);
    for (SRecordChange& change : plan.changes)
        if (plan.removing.count(change.mine))
            owed->Settle(static_cast<std::uint32_t>(change.mine->GetDUID()));
    for (const CRecord* removed : plan.removals)
        owed->Settle(static_cast<std::uint32_t>(removed->GetDUID()));
}

// A replacement removes first: a restored item may carry the identifier of
// one that goes.
template <typename Item, typename Insert, typename Replace, typename Delete>
bool WriteNamedItems(const SNamedItemPlan<Item>& items, Insert insert, Replace replace, Delete remove,
                     bool removeFirst = false)
{
    if (removeFirst)
        for (const Item* item : items.removed)
            if (!remove(item))
                return false;
    for (const auto& item : items.added)
        if (!insert(item.get()))
            return false;
    for (const auto& [mine, state] : items.updated)
        if (!replace(state.get()))
            return false;
    if (!removeFirst)
        for (const Item* item : items.removed)
            if (!remove(item))
                return false;
    return true;
}

template <typename Item>
void RemoveNamedItems(SNamedItemPlan<Item>& items, CBaseList& list)
{
    for (Item* item : items.removed) {
        list.RemoveItem(item->GetUID());
        delete item;
    }
    items.removed.clear();
}

template <typename Item>
void ApplyNamedItems(SNamedItemPlan<Item>& items, CBaseList& list, bool removeFirst = false)
{
    if (removeFirst)
        RemoveNamedItems(items, list);
    for (auto& item : items.added)
        list.AddItem(item.release());
    for (auto& [mine, state] : items.updated)
        *mine = *state;
    RemoveNamedItems(items, list);
}

}  // namespace

bool CCloudManager::MergeTypes(const CTypesList& downloaded)
{
    CCategoryList noCategories;
    CRecordList noRecords;
    return MergeDownload(downloaded, noCategories, noRecords, nullptr, nullptr);
}

bool CCloudManager::MergeCategories(const CCategoryList& downloaded)
{
    CTypesList noTypes;
    CRecordList noRecords;
    return MergeDownload(noTypes, downloaded, noRecords, nullptr, nullptr);
}

bool CCloudManager::MergeRecords(CRecordList& downloaded, CCloudSyncData* staged)
{
    CTypesList noTypes;
    CCategoryList noCategories;
    return MergeDownload(noTypes, noCategories, downloaded, staged, nullptr);
}

bool CCloudManager::MergeDownload(const CTypesList& types, const CCategoryList& categories, CRecordList& records,
                                  CCloudSyncData* staged, CSyncOwedAttachments* owed, bool replaceAll)
{
    const auto wallet = CDatabaseObj::GetInstance();
    // Not between an import's merge and its write.
    const auto changes = wallet->LockChanges();
    const auto lock = wallet->LockItems();
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    const std::int32_t lastSync = replaceAll ? 0 : prefs->GetSyncTime(true);
    CRecordList& walletRecords = wallet->GetRecordList();

    // Before the first sync the downloaded records arrive in the order the
    // user sorts the list by; later ones find their sorted place.
    const bool firstSync = lastSync == 0;
    if (firstSync)
        records.Sort(prefs->GetSortColumn(), prefs->GetSortDescending() != 0);

    const CForeignItems foreign(types, categories, records, walletRecords);
    // A replacement would leave the wallet with items nobody can read here,
    // or without them: it is not made at all. An item only nothing vouches
    // for (a one-block name with control bytes no record links to) is passed
    // by as any download passes it by.
    if (replaceAll && foreign.AnyUnderAnotherKey()) {
        WriteLog("The cloud service's data is not all under this wallet's master password: nothing was replaced");
        m_replaceUnderAnotherKey = true;
        return false;
    }
    if (foreign.AnyLeftOut())
        m_metForeignItems = true;
    if (foreign.AnyUnderAnotherKey())
        m_metOtherKeyItems = true;

    SMergePlan plan;
    // The records the plan starts from: all of the wallet's, or for a
    // replacement only those kept on this computer (pointers to the wallet's
    // own records, let go of before the list ends).
    CRecordList keptRecords;
    struct SLetGo
    {
        CRecordList& list;
        ~SLetGo() { list.DetachAll(); }
    } letGo{keptRecords};
    CRecordList* startRecords = &walletRecords;
    if (replaceAll) {
        std::unordered_set<CUID, CUIDHash> usedTypes, usedCategories;
        for (int i = 0; i < walletRecords.GetCount(); ++i) {
            auto* record = static_cast<CRecord*>(walletRecords.GetAt(i));
            if (record->IsLocal()) {
                keptRecords.AddItem(record);
                usedTypes.insert(record->GetTypeUID());
                usedCategories.insert(record->GetCategoryUID());
            } else if (plan.removing.insert(record).second) {
                plan.removals.push_back(record);
            }
        }
        PlanReplacedItems(plan.types, wallet->GetTypesList(), usedTypes, "All Types");
        PlanReplacedItems(plan.categories, wallet->GetCategoryList(), usedCategories, "All Categories");
        startRecords = &keptRecords;
    } else {
        plan.types.after = ByUid<CTypeItem>(wallet->GetTypesList());
        plan.categories.after = ByUid<CCategoryItem>(wallet->GetCategoryList());
    }
    PlanNamedItems(plan, plan.types, *startRecords, types, replaceAll, foreign);
    PlanNamedItems(plan, plan.categories, *startRecords, categories, replaceAll, foreign);
    PlanRecords(plan, *startRecords, records, foreign, staged, owed);
    StampUnlinked(plan);
    if (!replaceAll && LinksItemsNotHeld(plan, records, foreign))
        m_linkedItemsNotHeld = true;
    const CSyncOwedAttachments owedBefore = owed ? *owed : CSyncOwedAttachments();
    QString stored = owedBefore.Text();  // what the preferences hold
    // A file that did not come is owed from the time the diff that brought
    // its record was asked from, so a later request asks from that time too.
    const std::int32_t owedSince = staged ? staged->AskedFrom() : lastSync;
    PlanAttachments(plan, *startRecords, staged, owed, owedSince);
    // A file under another key is an item under another key like any.
    if (plan.fileUnderAnotherKey) {
        m_metForeignItems = true;
        m_metOtherKeyItems = true;
    }

    // The list is stored before the rows go in, and the files that go in
    // only after the rows are owed until they are in place, so that a process
    // ending in between asks for them again. A file owed from an earlier
    // download stays owed as it was: from its earlier time (the service may
    // have stored it before this download asked from), for the record as the
    // wallet holds it until the rows go in.
    if (owed) {
        CSyncOwedAttachments ahead = *owed;
        for (std::uint32_t id : plan.installs) {
            if (const auto earlier = owedBefore.Entries().find(id); earlier != owedBefore.Entries().end()) {
                ahead.Keep(id, earlier->second);
                continue;
            }
            for (const auto& addition : plan.additions)
                if (static_cast<std::uint32_t>(addition.record->GetDUID()) == id)
                    ahead.Owe(*addition.record, owedSince);
            for (const auto& change : plan.changes)
                if (static_cast<std::uint32_t>(change.mine->GetDUID()) == id)
                    ahead.Owe(*change.state, owedSince);
        }
        if (ahead.Text() != stored) {
            if (ahead.Save(*prefs))
                stored = ahead.Text();
            else
                WriteLog("The list of owed attachment files could not be stored");
        }
    }

    const bool written = wallet->WriteBatch(
        [&](CSQLiteDBSession& session) {
            if (replaceAll)
                for (const CRecord* record : plan.removals)
                    if (!session.DeleteRecordRow(record))
                        return false;
            if (!WriteNamedItems(
                    plan.types, [&](CTypeItem* t) { return session.InsertTypeRow(t); },
                    [&](CTypeItem* t) { return session.ReplaceTypeRow(t); },
                    [&](const CTypeItem* t) { return session.DeleteTypeRow(t); }, replaceAll) ||
                !WriteNamedItems(
                    plan.categories, [&](CCategoryItem* c) { return session.InsertCategoryRow(c); },
                    [&](CCategoryItem* c) { return session.ReplaceCategoryRow(c); },
                    [&](const CCategoryItem* c) { return session.DeleteCategoryRow(c); }, replaceAll))
                return false;
            for (auto& addition : plan.additions)
                if (!session.InsertRecordRow(addition.record.get()))
                    return false;
            for (auto& change : plan.changes)
                if (!session.ReplaceRecordRow(change.state.get()))
                    return false;
            if (!replaceAll)
                for (const CRecord* record : plan.removals)
                    if (!session.DeleteRecordRow(record))
                        return false;
            return true;
        },
        [&] {
            keptRecords.DetachAll();
            ApplyNamedItems(plan.types, wallet->GetTypesList(), replaceAll);
            ApplyNamedItems(plan.categories, wallet->GetCategoryList(), replaceAll);
            for (auto& change : plan.changes)
                *change.mine = *change.state;
            for (CRecord* record : plan.removals)
                walletRecords.DeleteRecord(record);
            for (auto& addition : plan.additions)
                walletRecords.AddItem(addition.record.release());
            LinkWaitingRecords(walletRecords, plan);
            // One sort in place of a sorted insert per record; a replacement
            // puts the kept records among the restored ones.
            if (replaceAll || (!firstSync && !plan.additions.empty()))
                walletRecords.Sort(walletRecords.GetSortKind(), walletRecords.IsSortDescending());
        });
    if (!written) {
        WriteLog("The wallet could not take the changes of the cloud service");
        if (owed) {
            *owed = owedBefore;
            if (stored != owed->Text())
                owed->Save(*prefs);
        }
        return false;
    }

    // The files follow the rows: a record the download brings takes the file
    // that came with it, and one without an attachment leaves none behind.
    if (!plan.installs.empty() || !plan.fileRemovals.empty()) {
        CSyncFileStore files(CAttachmentCipher::GetFilesFolder());
        for (const QString& name : plan.fileRemovals)
            if (!files.Remove(name))
                WriteLog("An attachment file the download replaced could not be deleted");
        for (std::uint32_t id : plan.installs) {
            if (!staged->InstallAttachment(id, files))
                WriteLog("A downloaded attachment file could not be put in place");
            else if (owed)
                owed->Settle(id);
        }
    }
    if (owed && owed->Text() != stored && !owed->Save(*prefs))
        WriteLog("The list of owed attachment files could not be stored");
    return true;
}

void CCloudManager::RemoveStaleTransferFolders()
{
    const auto manager = CAppPrefMgr::GetInstance();
    manager->RemoveStaleOperationFolders("download");
    manager->RemoveStaleOperationFolders("upload");
}

void CCloudManager::DownloadChanges()
{
    // After a password change here the service holds this desktop's items
    // under the old key until they go up again; what came down before that
    // would be taken for the service's newer copies. So they go up first,
    // and nothing comes down until they are there. A change taken over from
    // another computer downloads first, as always, so that the newer copies
    // that computer sent are not overwritten by older ones from here.
    const auto util = CUtilities::GetInstance();
    if (util->IsRekeyedUploadOwed()) {
        UploadChanges();
        if (util->IsRekeyedUploadOwed()) {
            WriteLog("The items under the new master password are not all on the cloud service yet: "
                     "nothing was downloaded");
            if (!m_toldRekeyedWaiting.exchange(true))
                Show(cloud::kMsgRekeyedItemsWaiting.id, cloud::kMsgRekeyedItemsWaiting.text,
                     ECloudMessageIcon::Information);
            return;
        }
    }
    m_toldRekeyedWaiting = false;
    bool tell = false;
    {
        std::lock_guard sync(m_syncLock);
        FetchAndMerge(false);
        tell = m_tellForeignItems.exchange(false);
    }
    // Outside the sync lock: the interface thread may be waiting for it.
    if (tell)
        Show(cloud::kMsgForeignItemsWaiting.id, cloud::kMsgForeignItemsWaiting.text, ECloudMessageIcon::Information);
}

bool CCloudManager::TakeServiceIcons(CCloudSyncData& data)
{
    CSyncFileStore icons(CAppPrefMgr::GetInstance()->GetIconsFolder());
    bool whole = false;
    const auto moveOwn = [this](std::uint32_t number, const QString& staged,
                                const std::set<std::uint32_t>& incoming) {
        return MoveOwnIconOffNumber(number, staged, incoming);
    };
    if (!data.GetCustomIcons(icons, &whole, moveOwn).empty()) {
        if (const auto ui = Ui())
            ui->ReloadIconLists();
    }
    return whole;
}

bool CCloudManager::TakeServiceDeletions()
{
    m_pendingTypes.DeleteAll();
    m_pendingCategories.DeleteAll();
    m_pendingRecords.DeleteAll();
    const platform::PrivateTempDir staging = CAppPrefMgr::GetInstance()->MakeOperationTempFolder("download");
    if (!staging.IsValid())
        return false;
    cloud::SSyncQuery query = cloud::SSyncQuery::Current();
    std::int32_t stamp = static_cast<std::int32_t>(query.lastSync);
    if (query.lastSync > 0)
        --query.lastSync;
    CCloudSyncData data(QString::fromStdString(staging.Path()), query);
    // A diff read in part may lack the very deletion the upload would undo.
    bool taken = data.GetSyncDiff(m_pendingTypes, m_pendingCategories, m_pendingRecords, stamp) ==
                 CCloudSyncData::EDiffRead::Complete;
    if (taken) {
        const auto live = [](const CBaseItem& item) { return !item.IsDeleted(); };
        m_pendingTypes.DeleteIf(live);
        m_pendingCategories.DeleteIf(live);
        m_pendingRecords.DeleteIf(live);
        if (m_pendingTypes.GetCount() + m_pendingCategories.GetCount() + m_pendingRecords.GetCount() > 0 &&
            !MergeDownload(m_pendingTypes, m_pendingCategories, m_pendingRecords, nullptr, nullptr)) {
            WriteLog("The deletions on the cloud service could not be taken before the upload");
            taken = false;
        }
    }
    if (taken && !CCloudUploader::WaitingIcons().isEmpty()) {
        // An icon made here goes up with these items, and another computer
        // may have given the service a picture of the same number since the
        // last download here: it moves off that number first, as in a
        // download, or its upload would put it over the other picture.
        if (!TakeServiceIcons(data)) {
            WriteLog("The icon archive of the cloud service did not come while icons made here wait to go up");
            taken = false;
        }
    }
    m_pendingTypes.DeleteAll();
    m_pendingCategories.DeleteAll();
    m_pendingRecords.DeleteAll();
    m_metForeignItems = false;
    m_metOtherKeyItems = false;
    m_linkedItemsNotHeld = false;
    return taken;
}

bool CCloudManager::ReplaceWithServiceData(const std::unique_lock<std::mutex>& sync, bool* underAnotherKey)
{
    if (sync.mutex() != &m_syncLock || !sync.owns_lock())
        return false;
    m_replaceUnderAnotherKey = false;
    const bool replaced = FetchAndMerge(true);
    if (underAnotherKey)
        *underAnotherKey = m_replaceUnderAnotherKey;
    m_replaceUnderAnotherKey = false;
    return replaced;
}

std::unique_lock<std::mutex> CCloudManager::TryLockSync()
{
    return std::unique_lock(m_syncLock, std::try_to_lock);
}

bool CCloudManager::DownloadBeforeTakeOver()
{
    // A change made here whose items have not all gone up yet: nothing comes
    // down before they did (DownloadChanges), so neither does this.
    if (CUtilities::GetInstance()->IsRekeyedUploadOwed())
        return false;
    std::lock_guard sync(m_syncLock);
    const bool done = FetchAndMerge(false, false);
    if (!done)
        WriteLog("The cloud service's changes did not all come before the wallet took the new master password over");
    return done;
}

bool CCloudManager::FetchAndMerge(bool replaceAll, bool tell)
{
    m_pendingTypes.DeleteAll();
    m_pendingCategories.DeleteAll();
    m_pendingRecords.DeleteAll();

    const auto manager = CAppPrefMgr::GetInstance();
    const auto prefs = manager->GetPrefs();
    const auto wallet = CDatabaseObj::GetInstance();
    const platform::PrivateTempDir staging = manager->MakeOperationTempFolder("download");
    if (!staging.IsValid()) {
        WriteLog("No private temporary folder: the cloud service's changes were not fetched");
        NoteDownloadCaughtUp(*prefs, false);
        return false;
    }

    cloud::SSyncQuery query = cloud::SSyncQuery::Current();
    if (replaceAll)
        query.lastSync = 0;  // everything the service holds
    // What the reply names as now is kept as it came; without one, the time
    // asked from stays.
    std::int32_t stamp = static_cast<std::int32_t>(query.lastSync);
    // The service keeps whole seconds: an item stored in the second the last
    // reply named may have come after it. So the diff is asked for from a
    // second earlier, whether the service compares with "after" or "from";
    // what comes again is merged as the same item.
    if (query.lastSync > 0)
        --query.lastSync;
    // Items passed by under another key may read since this wallet took
    // another key: they are asked for again, once, from where they were met.
    // So are they, once, after a record came that links to such an item.
    const auto key = GetDatabaseCipher();
    CSyncForeignNote note = CSyncForeignNote::Load(*prefs);
    const QString noteStored = note.Text();
    bool askedAgain = false;
    if (!replaceAll && (note.MadeUnderAnotherKey(*key) || note.AskAgain()) && note.Since() < query.lastSync) {
        query.lastSync = note.Since();
        askedAgain = true;
    }

    m_metForeignItems = false;
    m_metOtherKeyItems = false;
    m_linkedItemsNotHeld = false;
    CCloudSyncData data(QString::fromStdString(staging.Path()), query);
    const auto read = data.GetSyncDiff(m_pendingTypes, m_pendingCategories, m_pendingRecords, stamp);
    bool done = false;
    // Every change the service holds since the last sync is in the wallet:
    // what is unsent here may go up over the service's copies.
    bool caughtUp = false;
    // A replacement takes nothing but the whole of the service's data.
    if (replaceAll ? read == CCloudSyncData::EDiffRead::Complete : read != CCloudSyncData::EDiffRead::Nothing) {
        // Files still owed from earlier downloads come with the archive of
        // this one: it is asked for from the oldest sync time they are owed
        // since.
        CSyncOwedAttachments owed = CSyncOwedAttachments::Load(*prefs);
        data.GetAttachments(owed.OldestSince(static_cast<std::int32_t>(query.lastSync)));
        // Icons are not owed as files are: an archive that did not come keeps
        // the sync time where it is, so that they are asked for again.
        const bool iconsCame = TakeServiceIcons(data);
        // An icon made here that has not gone up may have the number of one
        // the service holds, which items of this diff may show: they wait
        // for the icon, so that only the icon made here moves off the number
        // (and the items showing it), and nothing here goes up meanwhile.
        const bool iconsWait = !replaceAll && !iconsCame && !CCloudUploader::WaitingIcons().isEmpty();
        if (iconsWait)
            WriteLog("The icon archive of the cloud service did not come while icons made here wait to go up: "
                     "the changes are asked for again");
        // Types and categories first, so that the records find them; all in
        // one transaction.
        const bool merged =
            !iconsWait && MergeDownload(m_pendingTypes, m_pendingCategories, m_pendingRecords, &data, &owed, replaceAll);
        caughtUp = read == CCloudSyncData::EDiffRead::Complete && merged;
        // The sync time moves past an item under another master password
        // too: a copy sent again under this one is stored anew and comes by
        // itself, and the note keeps where such items were met in case this
        // wallet takes another key. The note is stored before the time:
        // a process ending in between asks for the same diff again, where
        // the other way round it would have passed those items for good.
        if (read == CCloudSyncData::EDiffRead::Complete && merged && iconsCame) {
            done = true;
            const auto askedFrom = static_cast<std::int32_t>(query.lastSync);
            if (m_metForeignItems) {
                note.Met(askedFrom, *key);
                // Told once for the same items, and only when another key
                // is the reason.
                if (tell && m_metOtherKeyItems && !note.Told()) {
                    note.SetTold();
                    m_tellForeignItems = true;
                }
            } else if (!note.Empty() && askedFrom <= note.Since()) {
                note.Clear();  // nothing unreadable is left from there on
            }
            // What this download asked from the note's time for is not
            // asked again: an item it still did not take is another key's.
            note.SetAskAgain(m_linkedItemsNotHeld && !askedAgain);
            if (note.Text() != noteStored && !note.Save(*prefs)) {
                WriteLog("The note of items under another master password could not be stored: "
                         "the same changes are asked for again");
            } else {
                GetAppState()->m_nSyncTimeStamp = stamp;
                prefs->SetSyncTime(stamp, true);
            }
        }
    }

    // After the sync time: a process ending in between leaves the uploads
    // waiting for a download, which the next sync makes anyway.
    NoteDownloadCaughtUp(*prefs, caughtUp);
    if (caughtUp)
        m_toldDownloadOwed = false;

    m_pendingTypes.DeleteAll();
    m_pendingCategories.DeleteAll();
    m_pendingRecords.DeleteAll();
    const auto lock = wallet->LockItems();
    wallet->GetTypesList().Sort();
    wallet->GetCategoryList().Sort();
    return done;
}

// CCloudManager: the upload of local changes. Every category, type and
// record whose synced flag is clear goes up as one sync diff; the service's
// per-item answers then mark them synced or take them out of the wallet.
//
// The sync lock is held for the whole upload (and by the download), so the
// pending lists are never used by two at once. The wallet's item lock is held
// only while items are collected and encoded and while answers are applied,
// never across a request, so the user can edit meanwhile; an item edited
// while its upload was in flight is no longer what was sent and keeps its
// synced flag clear.
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "cloud/CloudManager.h"
#include "cloud/CloudMessages.h"
#include "cloud/CloudUploader.h"
#include "cloud/SyncCells.h"
#include "cloud/SyncItemState.h"
#include "cloud/SyncOwedAttachments.h"
#include "cloud/SyncRequest.h"
#include "core/AppPrefMgr.h"
#include "core/CategoryItem.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Log.h"
#include "core/Record.h"
#include "core/RecordLayout.h"
#include "core/TypeItem.h"
#include "core/Utilities.h"

namespace {

// Types and categories that only stand for "all" or "none" in the views.
bool IsPseudoName(const std::string& name, const char* all)
{
    return name == all || name == "Unfiled";
}

template <typename Item>
std::unordered_map<CUID, Item*, CUIDHash> ByUid(const CBaseList& list)
{
    std::unordered_map<CUID, Item*, CUIDHash> map;
    map.reserve(static_cast<std::size_t>(list.GetCount()));
    for (int i = 0; i < list.GetCount(); ++i)
        map.emplace(list.GetAt(i)->GetUID(), static_cast<Item*>(list.GetAt(i)));
    return map;
}

std::unordered_map<std::int32_t, CRecord*> ByRecordId(const CBaseList& list)
{
    std::unordered_map<std::int32_t, CRecord*> map;
    map.reserve(static_cast<std::size_t>(list.GetCount()));
    for (int i = 0; i < list.GetCount(); ++i) {
        auto* record = static_cast<CRecord*>(list.GetAt(i));
        map.emplace(record->GetDUID(), record);  // the first one, as a look-up by record id finds
    }
    return map;
}

// What the answers ask of the wallet, gathered before anything is written.
struct AnswerPlan
{
    std::vector<CRecord*> syncedRecords;
    std::vector<CRecord*> removedRecords;
    std::vector<CTypeItem*> syncedTypes, removedTypes;
    std::vector<CCategoryItem*> syncedCategories, removedCategories;
};

// The records of the list whose attachment file is still owed to this
// desktop.
std::set<std::uint32_t> OwedAmong(const CRecordList& records)
{
    const CSyncOwedAttachments owed = CSyncOwedAttachments::Load(*CAppPrefMgr::GetInstance()->GetPrefs());
    std::set<std::uint32_t> ids;
    if (owed.Empty())
        return ids;
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* record = static_cast<const CRecord*>(records.GetAt(i));
        if (owed.IsOwed(*record))
            ids.insert(static_cast<std::uint32_t>(record->GetDUID()));
    }
    return ids;
}

// Whether any item an upload would send still waits for the service.
bool HasItemsToSend(CDatabaseObj& wallet)
{
    const CRecordList& records = wallet.GetRecordList();
    for (int i = 0; i < records.GetCount(); ++i)
        if (!records.GetAt(i)->IsSynced())
            return true;
    const CTypesList& types = wallet.GetTypesList();
    for (int i = 0; i < types.GetCount(); ++i) {
        const auto* type = static_cast<const CTypeItem*>(types.GetAt(i));
        if (!type->IsSynced() && !IsPseudoName(type->GetName().GetText(), "All Types"))
            return true;
    }
    const CCategoryList& categories = wallet.GetCategoryList();
    for (int i = 0; i < categories.GetCount(); ++i) {
        const auto* category = static_cast<const CCategoryItem*>(categories.GetAt(i));
        if (!category->IsSynced() && !IsPseudoName(category->GetName().GetText(), "All Categories"))
            return true;
    }
    return false;
}

// What a password change leaves for the upload goes once it is reported:
// key39 (a change taken over from another computer, reported with the
// request) and this computer's own change, whose items under the new key
// were sent (or nothing is left to send). `sentRekeyed` says the upload's
// items were collected after the wallet took the new key. An item the
// service did not take stays unsynced and goes up with the next upload; it
// no longer holds the next downloads back.
void ClearReportedPasswordChange(bool reported, bool sentRekeyed)
{
    const auto wallet = CDatabaseObj::GetInstance();
    const auto lock = wallet->LockItems();
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    const bool allSent = !HasItemsToSend(*wallet);
    if (prefs->GetPasswordChanged() != 0 && (allSent || reported))
        prefs->SetPasswordChanged(0);
    if ((allSent || (reported && sentRekeyed)) && prefs->GetRekeyedUploadOwed() &&
        !prefs->SetRekeyedUploadOwed(false))
        WriteLog("The note that the items under the new master password are still to be sent could not be cleared");
}

}  // namespace

bool CCloudManager::HasUnsyncedItems()
{
    const auto wallet = CDatabaseObj::GetInstance();
    const auto lock = wallet->LockItems();
    for (const CBaseList* list :
         {static_cast<const CBaseList*>(&wallet->GetCategoryList()), static_cast<const CBaseList*>(&wallet->GetTypesList()),
          static_cast<const CBaseList*>(&wallet->GetRecordList())}) {
        for (int i = 0; i < list->GetCount(); ++i)
            if (!list->GetAt(i)->IsSynced())
                return true;
    }
    return false;
}

void CCloudManager::CollectChangedRecords(CRecordList& target)
{
    const auto wallet = CDatabaseObj::GetInstance();
    const auto lock = wallet->LockItems();
    const CRecordList& records = wallet->GetRecordList();
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* record = static_cast<const CRecord*>(records.GetAt(i));
        if (record->IsSynced())
            continue;
        auto copy = std::make_unique<CRecord>(*record);
        // A type or category that only stands for "all" or "none" never goes
        // up: a record under one goes as under none, with the type's labels,
        // mask and icon as its own, or it names an item no other computer
        // gets and shows none of them there.
        if (const CTypeItem* type = record->GetType(); type && IsPseudoName(type->GetName().GetText(), "All Types"))
            vk::LeaveType(*copy, type);
        if (const CCategoryItem* category = record->GetCategory();
            category && IsPseudoName(category->GetName().GetText(), "All Categories"))
            copy->SetCategoryUID(CUID());
        // The copy lives outside the wallet: no links into its lists.
        copy->SetCategoryLink(nullptr);
        copy->SetTypeLink(nullptr);
        // A record kept on this computer leaves the cloud.
        if (record->IsLocal())
            copy->SetDeleted(true);
        target.AddItem(copy.release());
    }
}

void CCloudManager::CollectChangedTypes(CTypesList& target)
{
    const auto wallet = CDatabaseObj::GetInstance();
    const auto lock = wallet->LockItems();
    const CTypesList& types = wallet->GetTypesList();
    for (int i = 0; i < types.GetCount(); ++i) {
        const auto* type = static_cast<const CTypeItem*>(types.GetAt(i));
        if (type->IsSynced() || IsPseudoName(type->GetName().GetText(), "All Types"))
            continue;
        target.AddItem(new CTypeItem(*type));
    }
}

void CCloudManager::CollectChangedCategories(CCategoryList& target)
{
    const auto wallet = CDatabaseObj::GetInstance();
    const auto lock = wallet->LockItems();
    const CCategoryList& categories = wallet->GetCategoryList();
    for (int i = 0; i < categories.GetCount(); ++i) {
        const auto* category = static_cast<const CCategoryItem*>(categories.GetAt(i));
        if (category->IsSynced() || IsPseudoName(category->GetName().GetText(), "All Categories"))
            continue;
        target.AddItem(new CCategoryItem(*category));
    }
}

void CCloudManager::UploadChanges()
{
    // Outside the sync lock: the interface thread may be waiting for it.
    if (UploadUnderSyncLock() == EUpload::WaitsForADownload && IsConnected() && !m_toldDownloadOwed.exchange(true))
        Show(cloud::kMsgServerError.id, cloud::kMsgServerError.text, ECloudMessageIcon::None);
}

CCloudManager::EUpload CCloudManager::UploadUnderSyncLock()
{
    std::lock_guard sync(m_syncLock);
    // Before any icon goes up: an id deleted here and given to a new picture
    // since must reach the service as deleted first.
    SendOwedIconDeletions();
    if (HasUnsyncedItems()) {
        // The service may hold newer states of what is unsent here, and a
        // copy sent over a deletion brings the item back on every computer.
        // What was deleted meanwhile is taken before the items under a new
        // password go up (the rest of the service's items are under the old
        // one until they did); any other upload waits until a download came
        // whole, which takes whatever the service holds newer.
        if (CUtilities::GetInstance()->IsRekeyedUploadOwed()) {
            if (!TakeServiceDeletions()) {
                WriteLog("The deletions on the cloud service did not come: the items under the new master "
                         "password were not sent");
                return EUpload::Done;  // the download that follows says they wait
            }
        } else if (CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncDownloadOwed()) {
            WriteLog("The last download from the cloud service did not complete: the local changes were not sent");
            return EUpload::WaitsForADownload;
        }
    }
    if (!HasUnsyncedItems()) {
        CUtilities::GetInstance()->IsRekeyedUploadOwed();  // notes a change stopped before it noted
        ClearReportedPasswordChange(false, false);
        SendWaitingIconsAlone();
        return EUpload::Done;
    }
    const platform::PrivateTempDir work = CAppPrefMgr::GetInstance()->MakeOperationTempFolder("upload");
    if (!work.IsValid()) {
        WriteLog("No private temporary folder: the local changes were not sent");
        return EUpload::Done;
    }
    m_pendingRecords.DeleteAll();
    m_pendingTypes.DeleteAll();
    m_pendingCategories.DeleteAll();

    CCloudUploader uploader(QString::fromStdString(work.Path()), cloud::SSyncQuery::Current());
    std::string body;
    bool rekeyed = false;
    {
        // The copies hold their texts as stored, under the wallet key; a
        // password change re-encrypts the items and switches the key under
        // this lock, so the copies are made and encoded in one hold of it.
        const auto wallet = CDatabaseObj::GetInstance();
        // An import's items are sent once they are written, not while they
        // are in memory only.
        const auto changes = wallet->LockChanges();
        const auto lock = wallet->LockItems();
        // The change switches the key under this lock, so what is collected
        // now is under the key this answers for.
        rekeyed = CUtilities::GetInstance()->IsRekeyedUploadOwed();
        CollectChangedRecords(m_pendingRecords);
        CollectChangedTypes(m_pendingTypes);
        CollectChangedCategories(m_pendingCategories);
        uploader.SetOwedAttachments(OwedAmong(m_pendingRecords));
        body = uploader.EncodeSyncDiff(m_pendingRecords, m_pendingTypes, m_pendingCategories);
    }
    std::vector<SyncResultEntry> entries;
    const int result = uploader.SendSyncDiff(body, m_pendingRecords, entries);
    if (result == 1 && !entries.empty())
        ApplyUploadResults(entries, uploader.UnsentAttachments());
    ClearReportedPasswordChange(result == 1 && !entries.empty(), rekeyed);

    m_pendingRecords.DeleteAll();
    m_pendingTypes.DeleteAll();
    m_pendingCategories.DeleteAll();
    return EUpload::Done;
}

void CCloudManager::SendWaitingIconsAlone()
{
    // The icons wait for the service to have taken the changes of this
    // wallet it may be behind on.
    if (CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncDownloadOwed())
        return;
    const QString folder = CAppPrefMgr::GetInstance()->GetIconsFolder() + QStringLiteral("/SyncIcons/");
    QStringList waiting = CCloudUploader::WaitingIcons();
    for (QString& name : waiting)
        name.prepend(folder);
    // An icon the service took the archive of and still did not confirm is
    // not sent alone again: it goes with the next upload of items.
    if (std::all_of(waiting.cbegin(), waiting.cend(), [&](const QString& path) { return m_iconsRefused.count(path); }))
        return;
    const platform::PrivateTempDir work = CAppPrefMgr::GetInstance()->MakeOperationTempFolder("upload");
    if (!work.IsValid()) {
        WriteLog("No private temporary folder: the waiting custom icons were not sent");
        return;
    }
    CCloudUploader uploader(QString::fromStdString(work.Path()), cloud::SSyncQuery::Current());
    if (!uploader.UploadCustomIcons())
        return;  // a failed exchange: the next upload tries again
    for (const QString& name : CCloudUploader::WaitingIcons())
        m_iconsRefused.insert(folder + name);
}

void CCloudManager::ApplyUploadResults(const std::vector<SyncResultEntry>& entries,
                                       const std::set<std::uint32_t>& unsentAttachments)
{
    const auto wallet = CDatabaseObj::GetInstance();
    // The rows rewritten here are never those of an import still merging.
    const auto changes = wallet->LockChanges();
    const auto lock = wallet->LockItems();

    auto records = ByRecordId(wallet->GetRecordList());
    auto types = ByUid<CTypeItem>(wallet->GetTypesList());
    auto categories = ByUid<CCategoryItem>(wallet->GetCategoryList());
    const auto sentRecords = ByRecordId(m_pendingRecords);
    const auto sentTypes = ByUid<CTypeItem>(m_pendingTypes);
    const auto sentCategories = ByUid<CCategoryItem>(m_pendingCategories);

    AnswerPlan plan;
    std::unordered_set<const CBaseItem*> planned;
    for (const SyncResultEntry& entry : entries) {
        if (!entry.Confirms())
            continue;
        if (entry.kind == SyncItemKind::Record) {
            std::uint32_t recordId = 0;
            if (!cloud::ReadLeadingUnsigned(entry.id, recordId))
                continue;
            const auto id = static_cast<std::int32_t>(recordId);
            const auto local = records.find(id);
            const auto sent = sentRecords.find(id);
            // An item deleted locally meanwhile, or edited again, is passed
            // over; so is one whose file did not reach the service.
            if (local == records.end() || sent == sentRecords.end() || unsentAttachments.count(recordId) ||
                !cloud::StillAsSent(*local->second, *sent->second) || !planned.insert(local->second).second)
                continue;
            if (entry.AsksDeletion() && !local->second->IsLocal()) {
                plan.removedRecords.push_back(local->second);
                records.erase(local);
            } else {
                plan.syncedRecords.push_back(local->second);
            }
        } else if (entry.kind == SyncItemKind::Type || entry.kind == SyncItemKind::Category) {
            CUID uid;
            if (!cloud::ReadUIDText(entry.id, uid))
                continue;
            if (entry.kind == SyncItemKind::Type) {
                const auto local = types.find(uid);
                const auto sent = sentTypes.find(uid);
                if (local == types.end() || sent == sentTypes.end() ||
                    !cloud::StillAsSent(*local->second, *sent->second) || !planned.insert(local->second).second)
                    continue;
                (entry.AsksDeletion() ? plan.removedTypes : plan.syncedTypes).push_back(local->second);
                if (entry.AsksDeletion())
                    types.erase(local);
            } else {
                const auto local = categories.find(uid);
                const auto sent = sentCategories.find(uid);
                if (local == categories.end() || sent == sentCategories.end() ||
                    !cloud::StillAsSent(*local->second, *sent->second) || !planned.insert(local->second).second)
                    continue;
                (entry.AsksDeletion() ? plan.removedCategories : plan.syncedCategories).push_back(local->second);
                if (entry.AsksDeletion())
                    categories.erase(local);
            }
        }
    }

    // The synced flags: rows first (as copies), memory once they are in.
    if (!plan.syncedRecords.empty()) {
        std::vector<std::unique_ptr<CRecord>> copies;
        std::vector<CRecord*> rows;
        for (CRecord* record : plan.syncedRecords) {
            copies.push_back(std::make_unique<CRecord>(*record));
            copies.back()->SetSynced(true);
            rows.push_back(copies.back().get());
        }
        if (wallet->UpdateRecords(rows)) {
            for (CRecord* record : plan.syncedRecords)
                record->SetSynced(true);
        } else {
            WriteLog("The records the cloud service confirmed could not be marked synced");
        }
    }
    for (CTypeItem* type : plan.syncedTypes) {
        CTypeItem copy(*type);
        copy.SetSynced(true);
        if (wallet->UpdateType(&copy))
            type->SetSynced(true);
    }
    for (CCategoryItem* category : plan.syncedCategories) {
        CCategoryItem copy(*category);
        copy.SetSynced(true);
        if (wallet->UpdateCategory(&copy))
            category->SetSynced(true);
    }

    // Removals the service asked for. Records that still point at a type or
    // category about to go are moved off it first.
    if (!plan.removedRecords.empty() && !wallet->RemoveRecords(plan.removedRecords))
        WriteLog("Records the cloud service removed could not be taken out of the wallet");
    for (CTypeItem* type : plan.removedTypes) {
        if (wallet->UnlinkRecordsFrom(type) && wallet->RemoveType(type))
            delete type;
    }
    for (CCategoryItem* category : plan.removedCategories) {
        if (wallet->UnlinkRecordsFrom(category) && wallet->RemoveCategory(category))
            delete category;
    }
}

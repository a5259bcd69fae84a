// CCloudManager: the download of the service's changes and their merge into
// the wallet. Types and categories are matched by identifier, records by
// record id; the newer side wins (the service on a tie), a deletion on the
// service removes, and a record kept on this computer is never touched.
//
// The download takes the sync lock, so it never fills the pending lists
// while an upload uses them. The last sync time (key38) and the
// password-changed flag (key39) move only after a whole diff was received
// and merged, so a failed or partial download is asked for again next time.
#include <unordered_map>
#include <unordered_set>

#include "cloud/CloudManager.h"
#include "cloud/CloudSyncData.h"
#include "cloud/SyncFileStore.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/AttachmentCipher.h"
#include "core/CategoryItem.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Log.h"
#include "core/Record.h"
#include "core/TypeItem.h"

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

// Points the record at the wallet's category and type of its identifiers;
// an identifier the wallet does not hold is cleared.
class CRecordLinker
{
public:
    explicit CRecordLinker(CDatabaseObj& wallet)
        : m_categories(ByUid<CCategoryItem>(wallet.GetCategoryList())), m_types(ByUid<CTypeItem>(wallet.GetTypesList()))
    {
    }

    void Link(CRecord& record) const
    {
        const auto category = Find(m_categories, record.GetCategoryUID());
        record.SetCategoryLink(category);
        if (!category)
            record.SetCategoryUID(CUID());
        const auto type = Find(m_types, record.GetTypeUID());
        record.SetTypeLink(type);
        if (!type)
            record.SetTypeUID(CUID());
    }

private:
    template <typename Item>
    static Item* Find(const std::unordered_map<CUID, Item*, CUIDHash>& map, const CUID& uid)
    {
        if (uid.IsNull())
            return nullptr;
        const auto it = map.find(uid);
        return it == map.end() ? nullptr : it->second;
    }

    std::unordered_map<CUID, CCategoryItem*, CUIDHash> m_categories;
    std::unordered_map<CUID, CTypeItem*, CUIDHash> m_types;
};

// MergeTypes and MergeCategories differ only in the wallet calls.
template <typename Item, typename Add, typename Update, typename Remove>
bool MergeNamedItems(CDatabaseObj& wallet, const CBaseList& walletList, const CBaseList& downloaded, Add add,
                     Update update, Remove remove)
{
    bool ok = true;
    auto local = ByUid<Item>(walletList);
    for (int i = 0; i < downloaded.GetCount(); ++i) {
        const auto& item = *static_cast<const Item*>(downloaded.GetAt(i));
        const auto found = local.find(item.GetUID());
        if (found == local.end()) {
            // New to this wallet; a deleted one is kept as deleted.
            auto* copy = new Item(item);
            if (add(copy)) {
                local.emplace(copy->GetUID(), copy);
            } else {
                delete copy;
                ok = false;
            }
        } else if (item.IsDeleted()) {
            // Deleted on the service: the records that point at it lose it
            // first, so none is left pointing at a destroyed item.
            Item* gone = found->second;
            if (wallet.UnlinkRecordsFrom(gone) && remove(gone)) {
                local.erase(found);
                delete gone;
            } else {
                ok = false;
            }
        } else if (found->second->GetTimeStamp() <= item.GetTimeStamp()) {
            Item copy(*found->second);
            copy.CopyFrom(item);
            if (update(&copy))
                found->second->CopyFrom(item);
            else
                ok = false;
        }
    }
    return ok;
}

}  // namespace

bool CCloudManager::MergeTypes(const CTypesList& downloaded)
{
    const auto wallet = CDatabaseObj::GetInstance();
    const auto lock = wallet->LockItems();
    return MergeNamedItems<CTypeItem>(
        *wallet, wallet->GetTypesList(), downloaded, [&](CTypeItem* t) { return wallet->AddType(t); },
        [&](CTypeItem* t) { return wallet->UpdateType(t); }, [&](CTypeItem* t) { return wallet->RemoveType(t); });
}

bool CCloudManager::MergeCategories(const CCategoryList& downloaded)
{
    const auto wallet = CDatabaseObj::GetInstance();
    const auto lock = wallet->LockItems();
    return MergeNamedItems<CCategoryItem>(
        *wallet, wallet->GetCategoryList(), downloaded, [&](CCategoryItem* c) { return wallet->AddCategory(c); },
        [&](CCategoryItem* c) { return wallet->UpdateCategory(c); },
        [&](CCategoryItem* c) { return wallet->RemoveCategory(c); });
}

bool CCloudManager::MergeRecords(CRecordList& downloaded, CCloudSyncData* staged)
{
    const auto wallet = CDatabaseObj::GetInstance();
    const auto lock = wallet->LockItems();
    auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    const CRecordLinker linker(*wallet);
    for (int i = 0; i < downloaded.GetCount(); ++i)
        linker.Link(*static_cast<CRecord*>(downloaded.GetAt(i)));

    // Before the first sync the downloaded records arrive in the order the
    // user sorts the list by; later ones find their sorted place.
    const bool firstSync = prefs->GetSyncTime(true) == 0;
    if (firstSync)
        downloaded.Sort(prefs->GetSortColumn(), prefs->GetSortDescending() != 0);

    CRecordList& records = wallet->GetRecordList();
    std::unordered_map<std::int32_t, CRecord*> local;
    local.reserve(static_cast<std::size_t>(records.GetCount()));
    for (int i = 0; i < records.GetCount(); ++i) {
        auto* record = static_cast<CRecord*>(records.GetAt(i));
        local.emplace(record->GetDUID(), record);
    }

    std::vector<std::unique_ptr<CRecord>> additions;
    std::unordered_map<std::int32_t, CRecord*> added;  // a record id twice in one diff
    std::vector<std::pair<CRecord*, std::unique_ptr<CRecord>>> updates;
    std::unordered_map<const CRecord*, std::size_t> updateOf;
    std::vector<CRecord*> removals;
    std::unordered_set<const CRecord*> removing;

    for (int i = 0; i < downloaded.GetCount(); ++i) {
        const auto& item = *static_cast<const CRecord*>(downloaded.GetAt(i));
        const auto found = local.find(item.GetDUID());
        CRecord* mine = found == local.end() ? nullptr : found->second;
        if (item.IsDeleted()) {
            // A deletion of a record this wallet does not know is ignored.
            if (mine && !mine->IsLocal() && removing.insert(mine).second)
                removals.push_back(mine);
            continue;
        }
        if (mine) {
            if (removing.count(mine) || mine->IsLocal() || mine->GetTimeStamp() > item.GetTimeStamp())
                continue;
            const auto pending = updateOf.find(mine);
            if (pending != updateOf.end()) {
                *updates[pending->second].second = item;
            } else {
                updateOf.emplace(mine, updates.size());
                updates.emplace_back(mine, std::make_unique<CRecord>(item));
            }
            continue;
        }
        const auto again = added.find(item.GetDUID());
        if (again != added.end()) {
            if (again->second->GetTimeStamp() <= item.GetTimeStamp())
                *again->second = item;
            continue;
        }
        additions.push_back(std::make_unique<CRecord>(item));
        added.emplace(item.GetDUID(), additions.back().get());
    }

    bool ok = true;
    std::unique_ptr<CSyncFileStore> files;
    if (staged || !additions.empty() || !updates.empty())
        files = std::make_unique<CSyncFileStore>(CAttachmentCipher::GetFilesFolder());
    // A record the download brings takes the file that came with it; one
    // without an attachment leaves none behind under its record id. A record
    // the merge keeps keeps its own file.
    const auto placeFile = [&](const CRecord& record) {
        const auto id = static_cast<std::uint32_t>(record.GetDUID());
        if (record.HasAttachment()) {
            if (staged && staged->HasStagedAttachment(id) && !staged->InstallAttachment(id, *files))
                WriteLog("A downloaded attachment file could not be put in place");
        } else if (!files->Remove(record.GetAttachmentFileName())) {
            WriteLog("An attachment file the download replaced could not be deleted");
        }
    };

    if (!additions.empty()) {
        std::vector<CRecord*> rows;
        for (auto& record : additions)
            rows.push_back(record.get());
        if (wallet->AddRecords(rows, true)) {
            for (auto& record : additions)
                placeFile(*record.release());
            // One sort in place of a sorted insert per record.
            if (!firstSync)
                records.Sort(records.GetSortKind(), records.IsSortDescending());
        } else {
            ok = false;
        }
    }
    if (!updates.empty()) {
        std::vector<CRecord*> rows;
        for (auto& [mine, state] : updates)
            rows.push_back(state.get());
        if (wallet->UpdateRecords(rows)) {
            for (auto& [mine, state] : updates) {
                *mine = *state;
                placeFile(*mine);
            }
        } else {
            ok = false;
        }
    }
    if (!removals.empty() && !wallet->RemoveRecords(removals))
        ok = false;
    if (!ok)
        WriteLog("The wallet could not take every change of the cloud service");
    return ok;
}

void CCloudManager::DownloadChanges()
{
    std::lock_guard sync(m_syncLock);
    m_pendingTypes.DeleteAll();
    m_pendingCategories.DeleteAll();
    m_pendingRecords.DeleteAll();

    const auto manager = CAppPrefMgr::GetInstance();
    const auto prefs = manager->GetPrefs();
    const auto wallet = CDatabaseObj::GetInstance();
    const platform::PrivateTempDir staging = manager->MakeOperationTempFolder("download");
    if (!staging.IsValid()) {
        WriteLog("No private temporary folder: the cloud service's changes were not fetched");
        return;
    }

    const cloud::SSyncQuery query = cloud::SSyncQuery::Current();
    CSyncDiffCodec::KnownIds known;
    {
        const auto lock = wallet->LockItems();
        for (int i = 0; i < wallet->GetCategoryList().GetCount(); ++i)
            known.categories.insert(wallet->GetCategoryList().GetAt(i)->GetUID());
        for (int i = 0; i < wallet->GetTypesList().GetCount(); ++i)
            known.types.insert(wallet->GetTypesList().GetAt(i)->GetUID());
    }

    CCloudSyncData data(QString::fromStdString(staging.Path()), query);
    std::int32_t stamp = static_cast<std::int32_t>(query.lastSync);
    const auto read = data.GetSyncDiff(m_pendingTypes, m_pendingCategories, m_pendingRecords, known, stamp);
    if (read != CCloudSyncData::EDiffRead::Nothing) {
        data.GetAttachments(m_pendingRecords);
        CSyncFileStore icons(manager->GetIconsFolder());
        if (!data.GetCustomIcons(icons).empty()) {
            if (const auto ui = Ui())
                ui->ReloadIconLists();
        }
        // Types and categories first, so that the records find them.
        const bool typesMerged = MergeTypes(m_pendingTypes);
        const bool categoriesMerged = MergeCategories(m_pendingCategories);
        const bool recordsMerged = MergeRecords(m_pendingRecords, &data);
        if (read == CCloudSyncData::EDiffRead::Complete && typesMerged && categoriesMerged && recordsMerged) {
            GetAppState()->m_nSyncTimeStamp = stamp;
            prefs->SetSyncTime(stamp, true);
            prefs->SetPasswordChanged(0);
        }
    }

    m_pendingTypes.DeleteAll();
    m_pendingCategories.DeleteAll();
    m_pendingRecords.DeleteAll();
    const auto lock = wallet->LockItems();
    wallet->GetTypesList().Sort();
    wallet->GetCategoryList().Sort();
}

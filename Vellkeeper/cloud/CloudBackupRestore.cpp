#include "cloud/CloudBackupRestore.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "cloud/CloudManager.h"
#include "cloud/SyncForeignNote.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/CategoryItem.h"
#include "core/DatabaseCipher.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Log.h"
#include "core/Record.h"
#include "core/SQLiteDBSession.h"
#include "core/TypeItem.h"
#include "core/Utilities.h"

namespace {

bool IsPseudoName(const std::string& name, const char* all)
{
    return name == all || name == "Unfiled";
}

template <typename Item>
int CountUnsynced(const CBaseList& list, const char* allName)
{
    int count = 0;
    for (int i = 0; i < list.GetCount(); ++i) {
        const auto* item = static_cast<const Item*>(list.GetAt(i));
        if (!item->IsSynced() && !IsPseudoName(item->GetName().GetText(), allName))
            ++count;
    }
    return count;
}

// The service's time of making the backup (seconds since 1970), from the
// list the backups page shows; none when the list does not name it readably.
std::optional<std::int64_t> BackupTime(const std::string& fileId)
{
    std::vector<std::string> ids, times, records;
    std::string locked;
    if (!CUtilities::GetInstance()->ParseBackupList(ids, times, records, locked))
        return std::nullopt;
    for (std::size_t i = 0; i < ids.size() && i < times.size(); ++i) {
        if (ids[i] != fileId)
            continue;
        QDateTime made =
            QDateTime::fromString(QString::fromStdString(times[i]), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!made.isValid())
            return std::nullopt;
        made.setTimeZone(QTimeZone::utc());
        return made.toSecsSinceEpoch();
    }
    return std::nullopt;
}

// Whether the backup was made before the account's master password was last
// set: its texts are under an earlier one. Only a backup surely older counts;
// one of the same second goes to the service, and the replacement finds out.
bool MadeBeforeThePassword(const std::string& fileId)
{
    const std::int64_t passwordTime =
        std::max<std::int64_t>(CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncTime(false),
                               GetAppState()->m_nPasswordTime.load());
    const std::optional<std::int64_t> made = BackupTime(fileId);
    return passwordTime > 0 && made && *made < passwordTime;
}

// The service now holds these items under another master password, where
// nobody can read them: this wallet's copies go up again in their place, with
// the next sync's upload (the uploads wait for its download first). Records
// kept here only never go up.
void SendAgainInPlaceOf(const CCloudManager::SUnreadableItems& unreadable)
{
    const auto wallet = CDatabaseObj::GetInstance();
    const auto lock = wallet->LockItems();
    std::vector<CTypeItem*> types;
    std::vector<CCategoryItem*> categories;
    std::vector<CRecord*> records;
    for (const CUID& uid : unreadable.types)
        if (auto* type = static_cast<CTypeItem*>(wallet->GetTypesList().FindByUID(uid)); type && type->IsSynced())
            types.push_back(type);
    for (const CUID& uid : unreadable.categories)
        if (auto* category = static_cast<CCategoryItem*>(wallet->GetCategoryList().FindByUID(uid));
            category && category->IsSynced())
            categories.push_back(category);
    const CRecordList& list = wallet->GetRecordList();
    for (int i = 0; i < list.GetCount(); ++i) {
        auto* record = static_cast<CRecord*>(list.GetAt(i));
        if (!record->IsLocal() && record->IsSynced() &&
            std::find(unreadable.records.begin(), unreadable.records.end(), record->GetDUID()) !=
                unreadable.records.end())
            records.push_back(record);
    }
    if (types.empty() && categories.empty() && records.empty())
        return;
    const auto unsent = [](auto* item) {
        auto copy = *item;
        copy.SetSynced(false);
        return copy;
    };
    const bool written = wallet->WriteBatch(
        [&](CSQLiteDBSession& session) {
            for (CTypeItem* type : types)
                if (auto copy = unsent(type); !session.ReplaceTypeRow(&copy))
                    return false;
            for (CCategoryItem* category : categories)
                if (auto copy = unsent(category); !session.ReplaceCategoryRow(&copy))
                    return false;
            for (CRecord* record : records)
                if (auto copy = unsent(record); !session.ReplaceRecordRow(&copy))
                    return false;
            return true;
        },
        [&] {
            for (CTypeItem* type : types)
                type->SetSynced(false);
            for (CCategoryItem* category : categories)
                category->SetSynced(false);
            for (CRecord* record : records)
                record->SetSynced(false);
        });
    if (!written)
        WriteLog("Cloud restore: the items the service holds under another master password could not be marked "
                 "to go up again");
}

// The restore tells the user of the items under another master password; the
// syncs that then pass them by do not tell again.
void NoteToldOfUnreadable()
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CSyncForeignNote note = CSyncForeignNote::Load(*prefs);
    const QString stored = note.Text();
    if (note.Empty())
        note.Met(prefs->GetSyncTime(true), *GetDatabaseCipher());
    note.SetTold();
    if (note.Text() != stored && !note.Save(*prefs))
        WriteLog("Cloud restore: the note of items under another master password could not be stored");
}

}  // namespace

CCloudBackupRestore::SWalletState CCloudBackupRestore::LookAtWallet()
{
    const auto wallet = CDatabaseObj::GetInstance();
    const auto lock = wallet->LockItems();
    SWalletState state;
    const CRecordList& records = wallet->GetRecordList();
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* record = static_cast<const CRecord*>(records.GetAt(i));
        if (record->IsLocal())
            ++state.keptLocalRecords;
        else if (!record->IsSynced())
            ++state.unsyncedChanges;
    }
    state.unsyncedChanges += CountUnsynced<CTypeItem>(wallet->GetTypesList(), "All Types");
    state.unsyncedChanges += CountUnsynced<CCategoryItem>(wallet->GetCategoryList(), "All Categories");
    return state;
}

CCloudBackupRestore::EResult CCloudBackupRestore::Run(const std::string& fileId, const Login& login)
{
    // The service would put texts back that no computer of the account can
    // read any more, over the items they can.
    if (MadeBeforeThePassword(fileId)) {
        WriteLog("Cloud restore: the backup was made under an earlier master password; nothing was restored");
        return EResult::MadeUnderAnotherPassword;
    }
    const auto wallet = CDatabaseObj::GetInstance();
    CCloudManager* cloud = CCloudManager::GetInstance();
    // From the copy until it is decided whether the copy goes back, nothing
    // else writes the wallet: put back, the copy would undo it. Writers wait
    // for the restore, or are refused; a sync or another road that holds the
    // wallet now refuses the restore instead.
    const auto sync = cloud->TryLockSync();
    std::unique_lock<std::recursive_timed_mutex> changes;
    if (sync.owns_lock())
        changes = wallet->TryLockChanges(std::chrono::milliseconds(250));
    if (!changes.owns_lock()) {
        WriteLog("Cloud restore: another task is changing the wallet; nothing was restored");
        return EResult::WalletBusy;
    }
    // Without the copy a failed restore could not be undone.
    if (!wallet->TakeTempBackup()) {
        WriteLog("Cloud restore: the wallet could not be copied first; nothing was restored");
        return EResult::NoCopy;
    }
    if (cloud->BackupRestore(fileId) < 1)
        return EResult::NothingChanged;

    const int status = login ? login() : cloud->Login(QString());
    CCloudManager::SUnreadableItems unreadable;
    if ((status == 1 || status == 13) && cloud->ReplaceWithServiceData(sync, &unreadable))
        return EResult::Restored;

    // The wallet only changes when the whole restored data went in, so it is
    // as it was; the copy goes back all the same, and memory follows the file.
    WriteLog("Cloud restore: the restored data did not arrive; the wallet was put back");
    // The service holds the restored items, deletions among them, that the
    // wallet does not: nothing goes up over them before a download took them.
    if (!CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncDownloadOwed() &&
        !CAppPrefMgr::GetInstance()->GetPrefs()->SetSyncDownloadOwed(true))
        WriteLog("Cloud restore: the note that the uploads wait for a whole download could not be stored");
    if (wallet->RestoreTempBackup())
        wallet->OpenDatabase(1);
    if (unreadable.Empty())
        return EResult::RestoredOnService;
    SendAgainInPlaceOf(unreadable);
    NoteToldOfUnreadable();
    return EResult::RestoredUnderAnotherPassword;
}

#include "cloud/CloudBackupRestore.h"

#include <QString>

#include <chrono>
#include <mutex>

#include "cloud/CloudManager.h"
#include "core/AppPrefMgr.h"
#include "core/CategoryItem.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Log.h"
#include "core/Record.h"
#include "core/TypeItem.h"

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
    if ((status == 1 || status == 13) && cloud->ReplaceWithServiceData(sync))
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
    return EResult::RestoredOnService;
}

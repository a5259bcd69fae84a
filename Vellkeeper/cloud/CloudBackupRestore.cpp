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
        // Read as UTC from the start: as local time, an hour a clock change
        // skips would not read.
        const QString text = QString::fromStdString(times[i]);
        const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        const QTime time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
        if (text.size() != 19 || text[10] != u' ' || !date.isValid() || !time.isValid())
            return std::nullopt;
        return QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch();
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
    bool underAnotherKey = false;
    if ((status == 1 || status == 13) && cloud->ReplaceWithServiceData(sync, &underAnotherKey))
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
    if (CCloudManager::AccountHasOtherPassword(status))
        return EResult::RestoredPasswordChangedElsewhere;
    if (!underAnotherKey)
        return EResult::RestoredOnService;
    // The next download passes those items by and sends this wallet's own
    // copies of them again in their place.
    NoteToldOfUnreadable();
    return EResult::RestoredUnderAnotherPassword;
}

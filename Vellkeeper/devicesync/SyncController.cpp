#include "devicesync/SyncController.h"

#include "core/AppPrefMgr.h"
#include "core/FolderHelpers.h"

bool CSyncController::BackupDataFolder(const QString& folder)
{
    const QString data = CAppPrefMgr::GetInstance()->GetDataFolder();
    return !data.isEmpty() && CopyFolderTree(data, folder) == 0;
}

// The frame's side of the handheld Wi-Fi sync beyond its messages: following
// the sync method, and the summary of a sync with its Restore.
#include "shell/MainFrame.h"

#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "controls/ModalRunner.h"
#include "devicesync/HandheldSyncController.h"
#include "devicesync/ui/SyncConfirmationDlg.h"
#include "res/Prompts.h"
#include "shell/AnchorPane.h"

namespace {

constexpr int kSyncWiFi = 2;

} // namespace

void CMainFrame::FollowSyncMethod()
{
    // Handhelds are served only while the sync method is local Wi-Fi.
    if (CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncMethod() != kSyncWiFi)
        m_wiFiSyncHost.StopAll();
}

void CMainFrame::ConfirmHandheldSync(const vk::msg::SSyncCounts& counts, int previousSyncTime)
{
    if (!CHandheldSyncController::HasRestorePoint())
        return;
    CSyncConfirmationDlg dialog(counts, [this] { return RestoreHandheldSync(); }, this);
    vk::RunModal(dialog);
    if (!dialog.IsRestored())
        return;
    // The sync was undone: the last sync is the one before it.
    CAppPrefMgr::GetInstance()->GetPrefs()->SetSyncTime(previousSyncTime, true);
    if (m_pNavigationPane)
        m_pNavigationPane->UpdateLastSyncTime();
}

bool CMainFrame::RestoreHandheldSync()
{
    if (!CHandheldSyncController::RestoreLastSync()) {
        vk::ShowText(QStringLiteral("Vellkeeper could not put back the records as they were before the sync."),
                     EPromptButtons::Ok, EPromptIcon::Warning);
        return false;
    }
    // The wallet file is the one from before the sync: read it again.
    CDatabaseObj::GetInstance()->OpenDatabase(1);
    RefreshRecordList();
    return true;
}

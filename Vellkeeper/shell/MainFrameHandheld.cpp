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
#include "controls/GuiCall.h"
#include "shell/AnchorPane.h"
#include "shell/FrameView.h"

#include <chrono>
#include <future>
#include <memory>

namespace {

constexpr int kSyncWiFi = 2;

} // namespace

void CMainFrame::FollowSyncMethod()
{
    // Handhelds are served only while the sync method is local Wi-Fi.
    if (CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncMethod() != kSyncWiFi)
        m_wiFiSyncHost.StopAll();
}

bool CMainFrame::SettleEditsForHandheldSync(const std::atomic<bool>& stop)
{
    auto settled = std::make_shared<std::promise<void>>();
    std::future<void> done = settled->get_future();
    // Dropped unrun when the frame goes first: the promise then breaks.
    vk::PostToGui(this, [this, settled] {
        SettleEdits();
        settled->set_value();
    });
    // The interface thread may itself be stopping the host and waiting for
    // this thread: the stop request ends the wait.
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        if (stop.load())
            return false;
    try {
        done.get();
    } catch (const std::future_error&) {
        return false;
    }
    return true;
}

void CMainFrame::SettleEdits()
{
    // No edit starts from here until the sync has finished.
    m_bHandheldSyncRunning = true;
    if (!m_view || !m_view->IsEditing())
        return;
    m_view->PromptSaveChanges();
    // Not saved (the user said no, or the save failed): the edit goes, as
    // with a switch of views, so it cannot be saved under the merge.
    if (m_view && m_view->IsEditing())
        m_view->HandleCommand(EFrameCommand::CancelEdit);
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

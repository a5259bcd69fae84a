// The frame's side of the handheld Wi-Fi sync beyond its messages: following
// the sync method, and the summary of a sync with its Restore.
#include "shell/MainFrame.h"

#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "core/HandheldSyncTurn.h"
#include "core/INIAppPrefs.h"
#include "controls/ModalRunner.h"
#include "devicesync/HandheldSyncController.h"
#include "devicesync/ui/HandheldSyncTexts.h"
#include "devicesync/ui/SyncConfirmationDlg.h"
#include "res/Prompts.h"
#include "controls/GuiCall.h"
#include "shell/AnchorPane.h"
#include "shell/FrameView.h"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>

namespace {

constexpr int kSyncWiFi = 2;

} // namespace

void CMainFrame::FollowSyncMethod()
{
    // Handhelds are served only while the sync method is local Wi-Fi. A
    // conversation that runs is not cut: the host stops when it has
    // finished (OnSyncFinished follows the method again).
    if (CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncMethod() != kSyncWiFi &&
        !m_wiFiSyncHost.IsConversationRunning())
        m_wiFiSyncHost.StopAll();
}

bool CMainFrame::SettleEditsForHandheldSync(const std::atomic<bool>& stop)
{
    auto settled = std::make_shared<std::promise<bool>>();
    std::future<bool> done = settled->get_future();
    // Dropped unrun when the frame goes first: the promise then breaks.
    vk::PostToGui(this, [this, settled] {
        // A question stands open over an edit: the offer to save it would
        // nest inside, and the handheld gives up long before a user away
        // from the computer answers. The sync is refused at once (the
        // handheld hears that it failed), and the user is told once the
        // question is answered.
        if (vk::IsPromptOpen() && m_view && m_view->IsEditing()) {
            settled->set_value(false);
            vk::WhenNoPromptOpen(this, [] {
                vk::ShowText(vk::HandheldSyncRefusedForQuestionText(), EPromptButtons::Ok, EPromptIcon::Information);
            });
            return;
        }
        SettleEdits();
        settled->set_value(true);
    });
    // The interface thread may itself be stopping the host and waiting for
    // this thread: the stop request ends the wait.
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        if (stop.load())
            return false;
    try {
        return done.get();
    } catch (const std::future_error&) {
        return false;
    }
}

bool CMainFrame::RereadWalletAfterHandheldSync(const std::atomic<bool>& stop)
{
    struct SReread
    {
        std::mutex lock;
        bool given_up = false;
        std::promise<void> done;
    };
    auto reread = std::make_shared<SReread>();
    std::future<void> done = reread->done.get_future();
    vk::PostToGui(this, [this, reread] {
        // Once the sync gave up waiting, it let go of its turn: another road
        // may be changing the lists, and the frame reads the file when it
        // hears the sync finished.
        std::lock_guard guard(reread->lock);
        if (reread->given_up)
            return;
        CDatabaseObj::GetInstance()->OpenDatabase(1);
        m_walletRereadForSync = true;
        reread->done.set_value();
    });
    // Bounded: an interface thread busy elsewhere must not keep the turn
    // from every other road for ever.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (stop.load() || std::chrono::steady_clock::now() >= until) {
            std::lock_guard guard(reread->lock);
            if (done.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                return true;
            reread->given_up = true;
            return false;
        }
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

void CMainFrame::ConfirmHandheldSync(const vk::msg::SSyncCounts& counts, qintptr flags,
                                     const vk::msg::SSyncOrigin& origin, int previousSyncTime)
{
    // Only a host that keeps the way back offers it; each summary restores
    // its own sync or says why it cannot.
    if (!m_wiFiSyncHost.KeepsRestorePoint() || origin.merge == 0)
        return;
    const bool handheldReplaced = (flags & vk::msg::kSyncHandheldReplaced) != 0;
    CSyncConfirmationDlg dialog(counts, vk::HandheldSyncName(origin), [this, origin, handheldReplaced] {
        return handheldReplaced ? AskHandheldPutBack(origin) : RestoreHandheldSync(origin);
    }, this);
    if (handheldReplaced)
        dialog.SayHandheldReplaced();
    vk::RunModal(dialog);
    // The handheld's records go back at its next sync: this computer's
    // last sync stays what it was.
    if (!dialog.IsRestored() || handheldReplaced)
        return;
    // The sync was undone: the last sync is the one before it.
    CAppPrefMgr::GetInstance()->GetPrefs()->SetSyncTime(previousSyncTime, true);
    if (m_pNavigationPane)
        m_pNavigationPane->UpdateLastSyncTime();
}

std::unique_lock<std::recursive_timed_mutex> CMainFrame::TakeWalletForPutBack()
{
    auto turn = CDatabaseObj::GetInstance()->TryLockChanges(std::chrono::milliseconds(250));
    if (!turn.owns_lock())
        vk::ShowText(CHandheldSyncTurn::IsTaken() ? HandheldSyncRunningMessage() : WalletBusyMessage(),
                     EPromptButtons::Ok, EPromptIcon::Information);
    return turn;
}

bool CMainFrame::RestoreHandheldSync(const vk::msg::SSyncOrigin& origin)
{
    const auto wallet = CDatabaseObj::GetInstance();
    const auto turn = TakeWalletForPutBack();
    if (!turn.owns_lock())
        return false;
    const auto result = CHandheldSyncController::RestoreSync(origin.merge);
    const bool restored = result == CHandheldSyncController::ERestoreResult::Restored;
    if (restored) {
        // The wallet file is the one from before the sync: read it again.
        wallet->OpenDatabase(1);
        RefreshRecordList();
    }
    vk::ShowText(vk::HandheldRestoreText(result, origin), EPromptButtons::Ok,
                 result == CHandheldSyncController::ERestoreResult::Failed ? EPromptIcon::Warning
                                                                            : EPromptIcon::Information);
    return restored;
}

bool CMainFrame::AskHandheldPutBack(const vk::msg::SSyncOrigin& origin)
{
    const vk::EHandheldAsk result = vk::CHandheldWayBack::Ask(origin.merge);
    vk::ShowText(vk::HandheldAskText(result, origin), EPromptButtons::Ok,
                 result == vk::EHandheldAsk::Failed ? EPromptIcon::Warning : EPromptIcon::Information);
    return result == vk::EHandheldAsk::Asked;
}

void CMainFrame::OnHandheldPutBack(int outcome, const vk::msg::SSyncOrigin& origin)
{
    const auto what = static_cast<vk::EHandheldPutBack>(outcome);
    vk::ShowText(vk::HandheldPutBackText(what, origin), EPromptButtons::Ok,
                 what == vk::EHandheldPutBack::PutBack ? EPromptIcon::Information : EPromptIcon::Warning);
}

void CMainFrame::OnHandheldSyncLetGo()
{
    // The sync goes on with the handheld, but no longer with the wallet: the
    // records may be edited again (WM_SYNC_FINISHED still ends the busy
    // state).
    m_bHandheldSyncRunning = false;
}

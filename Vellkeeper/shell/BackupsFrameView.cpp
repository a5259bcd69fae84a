/*
 * Fills a host structure with callbacks into the main frame and hands it to the cloud backups
 * page, the view's single pane. Activation and the end of a cloud sync are passed on to that page.
 */
#include "shell/BackupsFrameView.h"

#include "cloud/ui/BackupView.h"
#include "controls/ModalRunner.h"
#include "core/DatabaseObj.h"
#include "devicesync/ui/SyncConfirmationDlg.h"
#include "shell/MainFrame.h"
#include "shell/RestoreWayBack.h"

CBackupsFrameView::CBackupsFrameView(CMainFrame& frame)
{
    CBackupView::SHost host;
    // The frame outlives its views and waits for its workers when it closes.
    host.startWorker = [&frame](std::function<void()> work) { frame.StartWorker(std::move(work)); };
    host.isCloudSyncRunning = [&frame] { return frame.IsCloudSyncRunning(); };
    host.walletReplaced = [&frame] {
        frame.RefreshRecordList();
        frame.CloudLogin();
    };
    host.beforeRestore = [&frame] {
        // Taken now, while the wallet still has its old contents. The returned function shares
        // this census and takes a second one when it runs, so it must be called after the restore.
        auto before = std::make_shared<vk::SWalletCensus>(vk::TakeWalletCensus(*CDatabaseObj::GetInstance()));
        return std::function<void()>([&frame, before] {
            CSyncConfirmationDlg summary({}, {}, &frame);
            summary.SayRestoreFromBackup(vk::CountRestore(*before, vk::TakeWalletCensus(*CDatabaseObj::GetInstance())));
            summary.SayRestoredInAccount();
            vk::RunModal(summary);
        });
    };
    // Created without a parent: the splitter owns the page once the frame inserts it, so this
    // pointer is not deleted here.
    m_page = new CBackupView(std::move(host));
}

QWidget* CBackupsFrameView::LeftPane() { return m_page; }

void CBackupsFrameView::Activated() { m_page->OnInitialUpdate(); }

void CBackupsFrameView::CloudSyncDone() { m_page->OnCloudSyncDone(); }

void CBackupsFrameView::Register()
{
    RegisterFrameView(kViewBackups, {[](CMainFrame& frame, int) -> std::unique_ptr<IFrameView> {
                                         return std::make_unique<CBackupsFrameView>(frame);
                                     },
                                     {}, QStringLiteral("  Add Record ")});
}

#include "shell/BackupsFrameView.h"

#include "cloud/ui/BackupView.h"
#include "shell/MainFrame.h"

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

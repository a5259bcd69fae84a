/*
 * Connects the dashboard widget to the main frame: its signals switch views, and its work runs on
 * the frame's workers. Activated decides whether the first load waits for a running sync, and
 * RefreshAfterSync starts the fetch that such a wait relies on.
 */
#include "shell/DashboardFrameView.h"

#include "cloud/ui/Dashboard.h"
#include "core/AppState.h"
#include "core/DatabaseObj.h"
#include "shell/MainFrame.h"

namespace {

CDashboard::WorkerStarter FrameWorkers(CMainFrame& frame)
{
    // Holds the frame by reference, so the frame must outlive the starter.
    return [&frame](std::function<void()> work) { frame.StartWorker(std::move(work)); };
}

} // namespace

CDashboardFrameView::CDashboardFrameView(CMainFrame& frame, std::shared_ptr<CDatabaseObj> wallet)
    : m_frame(frame)
    , m_dashboard(new CDashboard(std::move(wallet), FrameWorkers(frame)))
{
    // The dashboard is also the context object, so these connections end with it.
    QObject::connect(m_dashboard, &CDashboard::viewAndFixRequested, m_dashboard,
                     [&frame](int mode) { frame.ShowRecordsView(mode); });
    QObject::connect(m_dashboard, &CDashboard::backupsRequested, m_dashboard,
                     [&frame] { frame.ShowBackupsView(true); });
}

QWidget* CDashboardFrameView::LeftPane() { return m_dashboard; }

void CDashboardFrameView::Activated()
{
    // While the post-login sync runs, the frame fetches the statistics
    // when it ends.
    const bool deferred = GetAppState()->m_bRefreshCloudViews.load() && m_frame.IsCloudSyncRunning();
    m_dashboard->OnInitialUpdate(deferred);
}

void CDashboardFrameView::RefreshContents()
{
    // Before the first initial update there is no shown analysis to renew.
    if (m_dashboard->IsInitialised())
        m_dashboard->StartAnalysis();
}

void CDashboardFrameView::Register()
{
    RegisterFrameView(kViewDashboard, {[](CMainFrame& frame, int) -> std::unique_ptr<IFrameView> {
                                           return std::make_unique<CDashboardFrameView>(
                                               frame, CDatabaseObj::GetInstance());
                                       },
                                       {}, QStringLiteral("  Add Record ")});
}

void CDashboardFrameView::RefreshAfterSync(CMainFrame& frame)
{
    // Stays null unless the dashboard is on screen. The cast is checked because another factory
    // may be registered under this number.
    CDashboard* shown = nullptr;
    if (frame.GetActiveView() == kViewDashboard)
        if (auto* view = dynamic_cast<CDashboardFrameView*>(frame.CurrentView()))
            shown = view->Dashboard();
    CDashboard::StartBackupListThread(FrameWorkers(frame), shown);
}

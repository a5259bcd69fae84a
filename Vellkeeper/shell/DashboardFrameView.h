// The dashboard in the main frame: one pane that fills the row. Its buttons
// switch the frame to the records view's security lists and to the backups
// view; its workers run as the frame's workers, so closing waits for them.
#pragma once

#include "shell/FrameView.h"

#include <memory>

class CDashboard;
class CDatabaseObj;
class CMainFrame;

class CDashboardFrameView : public IFrameView {
public:
    CDashboardFrameView(CMainFrame& frame, std::shared_ptr<CDatabaseObj> wallet);

    QWidget* LeftPane() override;
    bool UsesListWidth() const override { return false; }
    void Activated() override;
    void RefreshContents() override;

    CDashboard* Dashboard() const { return m_dashboard; }

    // Registers the view as number 1.
    static void Register();
    // After the post-login sync: the statistics worker, with the dashboard
    // while it is shown, else only to keep the reply for its next display.
    static void RefreshAfterSync(CMainFrame& frame);

private:
    CMainFrame& m_frame;
    CDashboard* m_dashboard;
};

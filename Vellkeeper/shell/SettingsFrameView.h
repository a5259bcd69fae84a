// The settings view of the main frame: the settings list in the list column
// and the pane of the entry picked in the details column. A pane is made
// anew each time it is shown, so it always reads the preferences again.
#pragma once

#include "shell/FrameView.h"

#include <functional>

class CMainFrame;
class CSettingsListPane;
class QWidget;

class CSettingsFrameView : public IFrameView {
public:
    // Makes the pane of entry `n` (0 general, 1 sync, 2 account).
    using PaneFactory = std::function<QWidget*(CMainFrame& frame, int n)>;

    CSettingsFrameView(CMainFrame& frame, int pane);

    QWidget* LeftPane() override;
    QWidget* RightPane() override;

    // Replaces the details pane with pane `n` and marks its entry.
    void ShowSettingsPane(int n);
    int ShownPane() const { return m_nPane; }
    QWidget* CurrentPane() const { return m_pane; }
    CSettingsListPane* ListPane() const { return m_list; }

    // Replaces the pane of entry `n` (tests; an empty factory restores it).
    static void SetPaneFactory(int n, PaneFactory factory);
    static void Register();

private:
    QWidget* MakePane(int n);

    CMainFrame& m_frame;
    CSettingsListPane* m_list;
    QWidget* m_right;
    QWidget* m_pane = nullptr;
    int m_nPane = -1;
};

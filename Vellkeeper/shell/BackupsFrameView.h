// The cloud backups page as the main frame's view number 2: the page fills
// the row of the inner splitter.
#pragma once

#include "shell/FrameView.h"

class CBackupView;

class CBackupsFrameView : public IFrameView {
public:
    explicit CBackupsFrameView(CMainFrame& frame);

    QWidget* LeftPane() override;
    bool UsesListWidth() const override { return false; }
    void Activated() override;
    void CloudSyncDone() override;

    CBackupView* Page() const { return m_page; }

    // Registers the view as number 2 (the frame does it when nothing else
    // registered that number first).
    static void Register();

private:
    CBackupView* m_page;
};

// What the core asks of the desktop, done with Qt: folder and file pickers,
// the application font, opening files and addresses, the core's own messages
// and the wait cursor.
#pragma once

#include "core/GuiServices.h"

#include <atomic>

class CQtGuiServices : public IGuiServices
{
public:
    // `programFolder` holds "OpenSans-Regular.ttf"; empty: the running
    // program's folder.
    explicit CQtGuiServices(QString programFolder = QString());

    // File and folder pickers open in the folder the caller names, else in
    // the folder used last, else in the user's home.
    bool BrowseForFolder(QObject* owner, const QString& title, QString& path) override;
    bool ShowFileDialog(bool open, QObject* parent, const QString& title, const QString& filter, QString& path,
                        const QString& initialFolder) override;
    bool IsFontInstalled() override;
    bool InstallAppFont() override;
    // Hands the file or address to the desktop's opener; when it finds no
    // program (or no browser) for it, the user is told.
    void OpenWithShell(const QString& fileOrAddress) override;
    // Through the prompts service, which carries it over from a worker and
    // holds it while the program is locked.
    void ShowMessage(const QString& text) override;
    // On the interface thread only: a worker must not touch the cursor.
    void BeginWaitCursor() override;
    void EndWaitCursor() override;

    // The desktop's opener program (tests use their own); empty: xdg-open.
    void SetOpener(const QString& program) { m_opener = program; }
    // Openers started and not yet finished.
    int PendingOpens() const { return m_pendingOpens->load(); }

private:
    QString StartFolder(const QString& wanted) const;
    void RememberFolder(const QString& chosen) const;

    QString m_programFolder;
    QString m_opener;
    std::shared_ptr<std::atomic<int>> m_pendingOpens = std::make_shared<std::atomic<int>>(0);
};

// The application object: the start-up road (one instance, the program's
// prerequisites, the first run, the account check, the password update or
// the unlock, two-factor, migration, the wallet opened, the icon lists, the
// main window), the event filter that feeds the auto-lock timer, and the
// steps of the exit.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QString>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "controls/ResourceImageList.h"


class CSingleInstance;

class CVellkeeperApp : public QObject {
    Q_OBJECT
public:
    static constexpr int kBuiltInIconMinimum = 330;

    struct Options {
        // Holds "icons/48px", "icons/64px" and the font; empty: the program's folder.
        QString programFolder;
        // The single-instance rendezvous; empty: the per-user default.
        QString instanceName;
        bool singleInstance = true;
        // The SQLite library the wallet loads; empty: the wallet's own choice.
        std::string sqliteLibrary;
        // Makes the main window (null when it could not be made: start-up
        // ends); empty: a plain window.
        std::function<QWidget*()> makeFrame;
        // Runs once the main window is shown (first record, login, timers).
        std::function<void(QWidget*)> frameStarted;
        // The backup routine run at exit; empty: no exit backup.
        std::function<void()> exitBackup;
        // Imports the built-in sample records; empty: none are offered.
        std::function<bool()> importSamples;
        // Waits for the frame's background workers; run first at exit.
        std::function<void()> stopWorkers;
    };

    CVellkeeperApp();
    explicit CVellkeeperApp(Options options);
    ~CVellkeeperApp() override;

    static CVellkeeperApp* GetInstance();

    // The start-up road; false ends the program (no window is left).
    bool InitInstance();
    // The exit steps. started: InitInstance answered true.
    int ExitInstance(bool started = true);

    QWidget* MainWindow() const { return m_mainWindow; }
    bool LoadIconLists();
    CResourceImageList& IconList48() { return m_IconList48; }
    CResourceImageList& IconList64() { return m_IconList64; }
    int BuiltInIconCount() const { return m_nBuiltInIconCount; }
    QString ProgramFolder() const;

    std::mutex m_csAnalysis;
    std::mutex m_csUpload;

    // Restarts the auto-lock timer on user activity (set by the frame).
    void SetActivityHandler(std::function<void()> handler) { m_activity = std::move(handler); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool CheckSqliteLibrary() const;
    bool RunFirstRun(bool previousVersion, bool& newAccount);
    bool UnlockRoad();
    bool AfterFirstUnlock(bool previousVersion, bool& keepFirstRun);
    bool MigrateVersion7();
    // Starts reading the icon lists on worker threads, to be taken by the
    // next LoadIconLists (the start-up's), which waits for it.
    void StartIconPreload();
    // Loads the wallet; tells the user why when it cannot be used.
    bool OpenWallet();
    void BringToFront();

    Options m_options;
    std::unique_ptr<CSingleInstance> m_instance;
    QPointer<QWidget> m_mainWindow;
    CResourceImageList m_IconList48{48};
    CResourceImageList m_IconList64{64};
    int m_nBuiltInIconCount = 0;
    // The icon lists read ahead, with the folders they were read from.
    struct IconPreload
    {
        QString folder48;
        QString folder64;
        QString userFolder;  // empty: not a folder when the reading began
        std::vector<CResourceImageList::DecodedIcon> builtIn48;
        std::vector<CResourceImageList::DecodedIcon> builtIn64;
        std::vector<CResourceImageList::DecodedIcon> user48;
        std::vector<CResourceImageList::DecodedIcon> user64;
    };
    std::future<IconPreload> m_iconPreload;
    std::function<void()> m_activity;
    // This process is the one running instance (or needs none).
    bool m_bOwnsInstance = false;
    bool m_bWatchesMount = false;
};

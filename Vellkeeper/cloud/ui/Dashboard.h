// The security dashboard: the account statistics the cloud service keeps
// (counts and a graph of records per month), the analysis of the wallet's
// web logins (repeated, weak and old passwords, each a ring with a "View &
// Fix" button) and a summary of the cloud backups. The statistics come from a
// worker running the dashboard request, the analysis from a second worker;
// both hand their results to the interface thread. In limited mode (no cloud
// sync) only the analysis is shown.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CColorBGButton;
class CDatabaseObj;
class CGraphCtrl;
class CPercentIndicator;
class QFrame;
class QLabel;

// What one analysis of the web logins found.
struct SDashboardAnalysis {
    int webLogins = 0;
    int repeated = 0;
    int weak = 0;
    int old = 0;
};

// The statistics reply as the dashboard shows it.
struct SDashboardStatistics {
    QString records, categories, types;
    std::vector<int> counts;          // records per month, oldest month first
    std::vector<std::string> labels;  // "Jan" .. "Dec", one per count
};

class CDashboard : public QWidget {
    Q_OBJECT
public:
    // Runs a job on a worker thread that its owner waits for at exit.
    using WorkerStarter = std::function<void(std::function<void()>)>;

    // The security modes of the records view each "View & Fix" asks for.
    static constexpr int kRepeatedMode = 1;
    static constexpr int kWeakMode = 2;
    static constexpr int kOldMode = 3;

    CDashboard(std::shared_ptr<CDatabaseObj> wallet, WorkerStarter startWorker, QWidget* parent = nullptr);
    ~CDashboard() override;

    // The first display (later calls do nothing): the limited layout and the
    // analysis, or the statistics, the analysis and, unless the main window
    // will fetch them after its running sync, the statistics worker.
    void OnInitialUpdate(bool statisticsDeferred);
    bool IsInitialised() const { return m_bInitialised; }
    bool IsLimited() const { return m_bLimited; }

    // Starts the statistics worker unless one runs (one in the process):
    // the dashboard request, then, when it succeeded and `view` is still the
    // active view, the view shows the new statistics. False when one runs.
    static bool StartBackupListThread(const WorkerStarter& startWorker, CDashboard* view);
    static bool IsStatisticsWorkerRunning();

    // Shows the stored statistics and backups, then starts the analysis.
    void ShowStatistics();
    // Runs the web-login analysis on a worker; the rings follow when done.
    void StartAnalysis();

    // The parts of the display, pure for tests.
    static bool ReadStatistics(const QString& reply, SDashboardStatistics& statistics);
    static int Percentage(int count, int total);
    static QString ResultLine(int count, int total);
    // A backup's time text (UTC) as a local date "%B %d, %Y"; a text that is
    // not a date is shown as it came.
    static QString BackupDate(const std::string& timeText);

signals:
    // "View & Fix": the records view in security mode 1, 2 or 3.
    void viewAndFixRequested(int securityMode);
    // "View": the backups view.
    void backupsRequested();
    void statisticsShown();
    void analysisShown();

private:
    void BuildLayout();
    void ApplyLimitedLayout();
    void ShowBackups();
    void OnStatisticsReady();
    void OnAnalysisReady(const SDashboardAnalysis& figures);
    static bool IsActiveView();

    std::shared_ptr<CDatabaseObj> m_wallet;
    WorkerStarter m_startWorker;
    bool m_bInitialised = false;
    bool m_bLimited = false;

    QFrame* m_statsPanel = nullptr;
    QFrame* m_analysisPanel = nullptr;
    QFrame* m_backupPanel = nullptr;
    CGraphCtrl* m_graph = nullptr;
    QLabel* m_categories = nullptr;
    QLabel* m_types = nullptr;
    QLabel* m_records = nullptr;
    CPercentIndicator* m_rings[3] = {};
    QLabel* m_lines[3] = {};
    CColorBGButton* m_fix[3] = {};
    QLabel* m_masterTitle = nullptr;
    QLabel* m_masterDate = nullptr;
    QLabel* m_backupHeading = nullptr;
    QLabel* m_backupList = nullptr;
    CColorBGButton* m_viewBackups = nullptr;
};

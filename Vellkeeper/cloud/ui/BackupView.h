// The cloud backups page: the backups the service keeps of the account's
// wallet, fetched on a worker while the page is shown, and the commands to
// download one, make one the master backup (or release it), make the current
// data the master backup, and restore the wallet from one.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class CBackupListBox;
class CColorBGButton;
class QLabel;
struct SBackupViewLink;

class CBackupView : public QWidget
{
    Q_OBJECT
public:
    // What the page asks of the window it lives in.
    struct SHost
    {
        // Runs work on a worker thread the window waits for when it closes;
        // empty: on the calling thread.
        std::function<void(std::function<void()>)> startWorker;
        // The window's post-login cloud sync is running.
        std::function<bool()> isCloudSyncRunning;
        // The wallet took a restored backup: the record views refill and the
        // window syncs with the service.
        std::function<void()> walletReplaced;
        // A restore is about to replace the wallet: answers what to call
        // once it did, which tells what it changed (empty: nothing is told).
        std::function<std::function<void()>()> beforeRestore;
    };

    explicit CBackupView(SHost host, QWidget* parent = nullptr);
    ~CBackupView() override;

    // The first call fills the list from the stored reply and fetches a new
    // one, or leaves that to the end of a running cloud sync; later calls do
    // nothing.
    void OnInitialUpdate();
    // The window's cloud sync ended: the list is fetched again.
    void OnCloudSyncDone();

    // Starts the list worker for the view (none: only the stored reply is
    // renewed) unless one runs already. False when one was running.
    static bool StartBackupThread(CBackupView* view, const std::function<void(std::function<void()>)>& startWorker);
    static bool IsBackupThreadRunning();

    // The list from the stored reply.
    void FillList();
    // The display form of a backup's time as the service writes it (UTC
    // "yyyy-MM-dd HH:mm:ss"): local time, "MMMM dd, yyyy at hh:mm AP". Any
    // other text is shown as it came.
    static QString DateText(const std::string& serviceTime);

    // The commands.
    void OnDownload();
    void OnMakeMaster();
    void OnMakeCurrentMaster();
    void OnRestore();

    CBackupListBox* List() const { return m_list; }
    CColorBGButton* DownloadButton() const { return m_download; }
    CColorBGButton* MakeMasterButton() const { return m_makeMaster; }
    CColorBGButton* RestoreButton() const { return m_restore; }
    CColorBGButton* CurrentMasterButton() const { return m_currentMaster; }
    QLabel* Heading() const { return m_heading; }
    QLabel* LoadingText() const { return m_loading; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnLoading();
    void OnListReady();
    void OnSelectionChanged();
    void Layout();

    SHost m_host;
    std::shared_ptr<SBackupViewLink> m_link;
    bool m_bInitialized = false;
    QLabel* m_heading;
    QLabel* m_loading;
    CColorBGButton* m_currentMaster;
    CBackupListBox* m_list;
    CColorBGButton* m_download;
    CColorBGButton* m_makeMaster;
    CColorBGButton* m_restore;
};

// The program's main window: the bar with the round application button and
// its menu, the caption bar, and two splitters holding the navigation pane
// and the right-hand view. Workers and other windows talk to it through its
// private messages, which run on the user-interface thread. It also owns the
// auto-lock timer and the handheld sync host.
#pragma once

#include "devicesync/WiFiSyncHost.h"
#include "shell/FrameMessages.h"
#include "shell/FrameView.h"
#include "views/RecordViewHost.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class GetShareInfoDlg;

class CAnchorPane;
class CBrandIconTable;
class CRecord;
class CRecordsFrameView;
class CResourceImageList;
class CInfoBar;
class CVellRibbonBar;
class CVellSplitterWnd;
class IFrameTimer;
class QAction;
class QKeySequence;
class QMenu;

// Command ids of the application menu and the accelerators.
namespace vk::cmd {
constexpr int ID_FILE_IMPORT = 332;
constexpr int ID_FILE_EXPORT = 331;
constexpr int ID_FILE_EXPORT_VKX = 32805;
constexpr int ID_FILE_EXPORT_CSV = 32806;
constexpr int ID_BTN_DEDUPE = 32783;
constexpr int ID_FETCH_SHARED_RECORDS = 32795;
constexpr int ID_BTN_BACKUP = 32811;
constexpr int ID_BTN_RESTORE = 32817;
constexpr int ID_FILE_PRINT = 57607;
constexpr int ID_SHOW_ALL_PASSWORDS = 339;
constexpr int ID_CHECK_UPDATE = 337;
constexpr int ID_APP_ABOUT = 57664;
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_NEW_RECORD = 32796;
constexpr int ID_SYNC_NOW = 32797;
constexpr int ID_DELETE = 32798;
constexpr int ID_FIND = 32801;
constexpr int ID_SELECT_ALL = 32807;
constexpr int ID_CAPTION_BUTTON = 364;
constexpr int ID_EDIT_UNDO = 57643;
constexpr int ID_NEXT_PANE = 57680;
constexpr int ID_PREV_PANE = 57681;
} // namespace vk::cmd

class CMainFrame : public QMainWindow, public IRecordViewHost, public ISyncNotifyTarget
{
    Q_OBJECT
public:
    static constexpr int kAutoLockTimerId = 1000;
    static constexpr int kShortLockRetryMs = 10000;

    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The one main window while it exists (workers look it up here).
    static CMainFrame* GetMainFrame();

    // Builds the bar, the caption bar, the splitters and the panes, and shows
    // the records view. False (after the message box) when a pane could not
    // be made.
    bool LoadFrame();

    // ---- start-up, lock and front
    void ShowFirstRecord();
    bool CloudLogin();
    bool SyncNow() { return CloudLogin(); }
    // Makes cloud sync the account's sync method (the service first), then
    // logs in and uploads everything. False when the method stayed.
    bool SwitchToCloudSync();
    // "Received Records": the shares waiting for this account, to import or
    // refuse.
    void OnFetchSharedRecords();
    void StartWiFiSync();
    // Stops the handheld sync host when the sync method is no longer local
    // Wi-Fi (the settings, the account check and the offers to switch to
    // cloud change it); a conversation that runs ends first, and the host
    // stops when the frame hears it finished.
    void FollowSyncMethod();
    void StartAutoLockTimer();
    void RestartAutoLockTimerShort();
    void LockNow();
    // The wallet is to be set aside at the program's restart: the window
    // closes (an unsaved edit asked about first; kept, the request goes).
    void CloseForWalletAside();
    void LockFromNavigation();
    void BringAppToFront();
    bool IsLocked() const { return m_bLocked; }
    bool IsBusy() const { return m_nBusy.load() > 0; }
    // A handheld sync runs: the records stay as they are until it ends.
    bool IsRecordsReadOnly() const override { return m_bHandheldSyncRunning.load(); }
    int BusyCount() const { return m_nBusy.load(); }
    // Tests drive time through their own timer.
    void SetAutoLockTimer(std::unique_ptr<IFrameTimer> timer);
    IFrameTimer* AutoLockTimer() const { return m_autoLockTimer.get(); }
    // The auto-lock timer fired (the timer calls it; tests may too).
    void OnAutoLockTimer();
    // Input restarts a running timer with the interval it was armed with.
    void RestartUserIdleTimer();

    // ---- messages: Post queues the call on the user-interface thread;
    // Send runs it there and waits (directly when already on it).
    void PostFrameMessage(unsigned message, qintptr wParam = 0, qintptr lParam = 0);
    void SendFrameMessage(unsigned message, qintptr wParam = 0, qintptr lParam = 0);
    // The handheld syncs' messages, posted from their threads.
    void PostSyncMessage(unsigned message, qintptr wParam, qintptr lParam) override
    {
        PostFrameMessage(message, wParam, lParam);
    }
    void OnOpenLink(const QString& link);

    // ---- views
    void SetActiveView(int view);
    int GetActiveView() const;
    bool ShowRecordsView(int securityMode = 0);
    bool ShowDashboard();
    bool ShowBackupsView(bool selectEntry = false);
    bool ShowSettingsView(int pane = 0);
    bool ShowTypesView();
    void EditCategories();
    void ShowSecurityCaption(int securityMode);
    IFrameView* CurrentView() const { return m_view.get(); }
    CAnchorPane* NavigationPane() const { return m_pNavigationPane; }
    CInfoBar* CaptionBar() const { return m_wndCaptionBar; }
    CVellSplitterWnd* OuterSplitter() const { return m_wndOuterSplitter; }
    CVellSplitterWnd* InnerSplitter() const { return m_wndInnerSplitter; }
    int GetDetailsPaneWidth() const override;
    int NavigationWidth() const { return m_nNavigationWidth; }
    int ListWidth() const { return m_nListWidth; }
    void SetListWidth(int width) override;
    // The records view while it is shown, else null.
    CRecordsFrameView* RecordsView() const;
    // The record icons: 48 pixels for the list, 64 for the details form (the
    // program's icon lists unless a test gives its own).
    const CResourceImageList* RecordIcons(int size = 48) const;
    void SetRecordIcons(const CResourceImageList* icons48, const CResourceImageList* icons64 = nullptr)
    {
        m_recordIcons = icons48;
        m_recordIcons64 = icons64;
    }

    // ---- IRecordViewHost: what the record views ask of the frame
    bool ShowRecord(const CUID& record) override;
    std::optional<CUID> ListCurrentRecord() const override;
    void ShowPendingRecord() override;
    bool IsFormEditing() const override;
    void RefreshRecordList(const CUID& select) override;
    void ShareCheckedRecords() override;
    void DeleteCheckedRecords() override;
    void FocusRecordList() override;
    void OnToggleMakeLocal() override;
    void OnDuplicateRecord() override;
    void ShareCurrentRecord() override;
    void OnTrash() override;
    void OnCancelEdit() override;
    void OnToolbarSave() override;
    void AutofillWebLogin() override;
    void OpenLink(const QString& url) override;
    const CBrandIconTable* GetBrandIconTable() const override;

    // ---- file commands
    // Import (restore false) or Restore: file dialog, unpacking of a zip,
    // then the import worker. False when nothing was started.
    bool ImportOrRestore(bool restore);
    // Export as vKX (true) or CSV: the checked records of the records view,
    // else every record. True when the file was written.
    bool ExportRecords(bool vkx);
    // DeDupe Items: the duplicate removal on a worker.
    void StartDeDupe();
    // Finds duplicates, asks, marks the confirmed ones deleted (any thread).
    void RemoveDuplicates(bool refresh);
    // The backup routine: one vKX backup of the wallet under the master
    // password in the backup folder. True when the new file is in place.
    // Needs no window, so exit may run it after the frame is gone.
    // whileWriting, when given, runs on the calling thread once the wallet
    // is copied and before the copy is written. cutTexts, when given,
    // receives the texts the backup holds cut (too long for the file,
    // CVkxWriter::CutTexts).
    static bool CreateBackup(const std::function<void()>& whileWriting = {}, QStringList* cutTexts = nullptr);
    // The same for the automatic backups (after a password change, when
    // turned on): nobody watches them, so a failure or a cut text is shown
    // to the user (TellAutomaticBackup).
    static bool CreateAutomaticBackup();
    // Any thread: shows an automatic backup's failure, or the texts it cut,
    // on the interface thread once the program is not locked; nothing when
    // it was written whole.
    static void TellAutomaticBackup(bool ok, const QStringList& cutTexts);
    void StartBackupThread();
    // Check for update: reads the update feed on a worker and tells the
    // result.
    void StartUpdateCheck();
    // Runs `alert` now, or right after the unlock while the window is locked.
    void ShowWhenUnlocked(std::function<void()> alert);
    // Log out: warns about records the service does not have, asks, wipes
    // the user's data and quits. False when the user stayed.
    bool LogOut();
    // Records never uploaded (not synced, not deleted) or kept local.
    static int CountRecordsOnlyHere();

    // ---- application menu
    QMenu* ApplicationMenu() const { return m_appMenu; }
    QAction* MenuAction(int id) const;
    // The ids of the menu's items in order (separators left out).
    std::vector<int> MenuItemIds() const;
    void ShowBackupRestoreItems();
    void HideBackupRestoreItems();
    // Runs a command by id as the menu, the keys or the caption button would.
    void OnCommand(int id);

    // ---- work
    void StartBackgroundSync() override;
    void RefreshRecordList() { RefreshRecordList(CUID()); }
    // Runs `work` on a worker thread; closing the window waits for it.
    void StartWorker(std::function<void()> work);
    int RunningWorkers() const { return m_nWorkers.load(); }
    // Waits until every worker has ended, serving their requests to this
    // thread meanwhile (exit and log-out call it).
    void WaitForWorkers();
    bool IsCloudSyncRunning() const { return m_bCloudSyncRunning.load(); }
    CWiFiSyncHost& WiFiSyncHost() { return m_wiFiSyncHost; }

    // Closing without the save question and without waiting on the user
    // (Cancel on the lock sheet).
    void CloseWithoutPrompt();

signals:
    // The frame was locked (true) or unlocked (false).
    void lockChanged(bool locked);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // A menu item's text with its key in the shortcut column.
    static QString MenuText(const QString& text, const QKeySequence& keys);

private:
    void CreateApplicationMenu();
    void SetApplicationButtonImage();
    bool CreateCaptionBar();
    bool OnCreateClient();
    void UpdateMinimumSize();
    // The details column's least width.
    static int DetailsMinimumWidth();
    void HandleMessage(unsigned message, qintptr wParam, qintptr lParam);
    bool SwitchView(int number, int argument);
    bool OfferToSave();
    void OnNavigationEntry(int entry);
    void OnCloudSyncDone();
    void OnAccountChecked();
    void OnSetBusy(bool busy);
    // Marks these records deleted and writes them in one transaction once the
    // wallet's write turn comes; any thread but the interface's. `marked` runs
    // once they are marked in memory. False (and nothing changed) when not
    // written.
    static bool MarkDeleted(const std::vector<CUID>& records, const std::function<void()>& marked);
    void OnSyncStarted();
    void OnSyncPasswordMismatch();
    // flags: the WM_SYNC_FINISHED bits (kSyncWalletChanged and the rest).
    void OnSyncFinished(const vk::msg::SSyncCounts& counts, qintptr flags, const vk::msg::SSyncOrigin& origin);
    // After a handheld sync that changed the wallet: what it changed, with
    // which handheld, and the Restore of that sync.
    // After "Desktop Overwrites Device" (flags carry kSyncHandheldReplaced)
    // the counts are the handheld's and the Restore asks for the
    // handheld's own file to go back at its next sync.
    void ConfirmHandheldSync(const vk::msg::SSyncCounts& counts, qintptr flags, const vk::msg::SSyncOrigin& origin,
                             int previousSyncTime);
    // Puts back the data folder as it was before that sync, or says why not;
    // true when it did.
    bool RestoreHandheldSync(const vk::msg::SSyncOrigin& origin);
    // Asks for the handheld's file from before that overwrite to go back at
    // its next sync, and says so or why not; true when asked.
    bool AskHandheldPutBack(const vk::msg::SSyncOrigin& origin);
    // What became of that put-back, told by the handheld's conversation.
    void OnHandheldPutBack(int outcome, const vk::msg::SSyncOrigin& origin);
public:
    // The wallet's change lock for a copy put back over the wallet file, not
    // under another road's write; when another holds it the user is told
    // why, and the lock is empty.
    static std::unique_lock<std::recursive_timed_mutex> TakeWalletForPutBack();
private:
    // The sync let go of the wallet before its end: records may be edited.
    void OnHandheldSyncLetGo();
    // On the sync's thread: has the interface thread settle an open edit
    // (saved or dropped, as the user says) and keep the records read-only;
    // false when the stop came first or the frame went.
    bool SettleEditsForHandheldSync(const std::atomic<bool>& stop);
    // On the sync's thread: the interface thread reads the wallet file again;
    // false when the stop or a time limit came first.
    bool RereadWalletAfterHandheldSync(const std::atomic<bool>& stop);
    void SettleEdits();
    void OnRecordsChanged();
    void ShowPendingAlerts();

    // command handlers
    void OnNewRecord();
    void OnDeleteCommand();
    void OnFind();
    void OnSelectAll();
    void OnCaptionBarButton();
    void OnShowAllPasswords();
    void OnAppAbout();
    void OnUndo();
    // F6 and Shift+F6: the focus goes to the next or previous pane (the
    // navigation pane, then the view's columns), to the control that last
    // had it there.
    void CyclePane(bool forward);
    void OnFileCommand(int id);
    void OnFilePrint();
    void OnBackupCommand();
    // False (after telling the user) while another file job runs.
    bool BeginFileJob();
    // Sends the records, one group each, to the receiver the dialog names:
    // they are prepared on a worker and sent once ready.
    void SendShare(const std::vector<CUID>& records, const GetShareInfoDlg& info);
    // True, the user told, while an earlier share's records are prepared.
    bool ShareStillPrepared();
    // In offline mode the service is asked about the account (the password
    // may have been reset elsewhere); false when the user did not go on.
    bool CheckAccountWhenOffline();
    void ImportWorker(QString path, bool restore, std::shared_ptr<void> keepAlive);
    // Delete in the records view: search list, check mode or trash.
    bool RouteRecordDelete();
    // The record the records view's commands act on: the stored record the
    // details form shows, read-only or edited; null for a new record not
    // saved yet, for none, and outside the records view.
    CUID ShownRecord();

    CVellRibbonBar* m_wndRibbonBar = nullptr;
    QMenu* m_appMenu = nullptr;
    CInfoBar* m_wndCaptionBar = nullptr;
    CVellSplitterWnd* m_wndOuterSplitter = nullptr;
    CVellSplitterWnd* m_wndInnerSplitter = nullptr;
    CAnchorPane* m_pNavigationPane = nullptr;
    QAction* m_pBackupItem = nullptr;
    QAction* m_pRestoreItem = nullptr;
    QAction* m_pPrintItem = nullptr;
    QAction* m_pShowAllItem = nullptr;
    std::unique_ptr<IFrameView> m_view;
    const CResourceImageList* m_recordIcons = nullptr;
    const CResourceImageList* m_recordIcons64 = nullptr;
    std::unique_ptr<CBrandIconTable> m_brandIcons;
    int m_nNavigationWidth = 0;
    int m_nListWidth = 0;
    // The inner splitter's width when the list last reported its own: a
    // report under another width comes from the window's resize.
    int m_nInnerWidthSeen = -1;
    bool m_bSplittersReady = false;
    // The records view shows a dashboard list (1-3) or every record (0).
    int m_nSecurityMode = 0;

    std::unique_ptr<IFrameTimer> m_autoLockTimer;
    int m_nAutoLockMs = 0;
    std::atomic<int> m_nBusy{0};
    std::atomic<bool> m_bHandheldSyncRunning{false};
    // The wallet was read again after the running sync wrote it.
    bool m_walletRereadForSync = false;
    bool m_bLocked = false;
    // "Lock Now" came while busy: lock when the work is done.
    bool m_bLockWhenIdle = false;
    bool m_bClosing = false;
    bool m_bQuitWithoutPrompt = false;
    bool m_bSharedAlertPending = false;
    // The Delete command is passing its key on: a key that comes back to the
    // window's shortcut must not run the command again.
    bool m_bPassingDeleteKey = false;
    std::vector<QPointer<QWidget>> m_hiddenByLock;
    // The control that had the focus in each pane when F6 left it.
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> m_paneFocus;

    std::atomic<bool> m_bCloudSyncRunning{false};
    // A refill of the record list that came while a prompt was open waits
    // for its answer (one for all that came), then selects this.
    bool m_bRefillWaiting = false;
    CUID m_refillSelect;
    // An import, restore or duplicate removal is running; another waits.
    std::atomic<bool> m_bFileJobRunning{false};
    // A check-mode delete is being written (on a worker).
    std::atomic<bool> m_bDeletingChecked{false};
    // Records to share are being prepared (on a worker) or sent.
    std::atomic<bool> m_bSharing{false};
    std::atomic<int> m_nWorkers{0};
    std::mutex m_threadsLock;
    struct SWorker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<SWorker> m_threads;

    CWiFiSyncHost m_wiFiSyncHost;
};

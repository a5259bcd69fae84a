// The frame's background work, private messages and auto-lock.
#include "shell/MainFrame.h"
#include "controls/ProgramEnd.h"
#include "views/UpdatePasswordDialog.h"

#include "cloud/CloudManager.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/ItemChanges.h"
#include "core/Log.h"
#include "core/SyncModePrefs.h"
#include "core/SystemHelpers.h"
#include "core/Utilities.h"
#include "devicesync/ui/HandheldSyncTexts.h"
#include "res/Prompts.h"
#include "shell/AnchorPane.h"
#include "shell/FrameHooks.h"
#include "shell/FrameTimer.h"
#include "controls/GuiCall.h"
#include "controls/LinkPolicy.h"
#include "controls/DialogPlacement.h"
#include "controls/UnlockGate.h"
#include "shell/LockSound.h"
#include "shell/RecordsFrameView.h"
#include "views/RecordDetailsForm.h"
#include "views/RecordListPane.h"
#include "views/AttachmentTempFiles.h"

#include <utility>
#include <QApplication>
#include <QDateTime>
#include <QThread>

namespace {

std::shared_ptr<CINIAppPrefs> Prefs() { return CAppPrefMgr::GetInstance()->GetPrefs(); }

bool ReadyToSync(int status) { return status == 1 || status == 13; }

bool PasswordChangedElsewhere(int status) { return CCloudManager::AccountHasOtherPassword(status); }

constexpr int kSyncCloud = 1;

} // namespace

// ---- messages

void CMainFrame::PostFrameMessage(unsigned message, qintptr wParam, qintptr lParam)
{
    vk::PostToGui(this, [this, message, wParam, lParam] { HandleMessage(message, wParam, lParam); });
}

void CMainFrame::SendFrameMessage(unsigned message, qintptr wParam, qintptr lParam)
{
    if (QThread::currentThread() == thread())
        HandleMessage(message, wParam, lParam);
    else
        vk::CallOnGui(this, [this, message, wParam, lParam] { HandleMessage(message, wParam, lParam); });
}

// Each message's parameters are read here, where the message table puts them.
void CMainFrame::HandleMessage(unsigned message, qintptr wParam, qintptr lParam)
{
    using namespace vk::msg;
    switch (message) {
    case WM_CLOUD_SYNC_DONE: OnCloudSyncDone(); break;
    case WM_RECORDS_CHANGED: OnRecordsChanged(); break;
    case WM_ACCOUNT_CHECKED: OnAccountChecked(); break;
    case WM_SET_BUSY: OnSetBusy(wParam != 0); break;
    case WM_ACCOUNT_INFO_CHANGED:
        // The account's sync method may have changed on another device.
        FollowSyncMethod();
        if (m_pNavigationPane)
            m_pNavigationPane->UpdateAccountInfo();
        break;
    case WM_SYNC_STARTED: OnSyncStarted(); break;
    case WM_SYNC_STATUS:
        if (wParam == SYNC_STATUS_PASSWORD_MISMATCH)
            OnSyncPasswordMismatch();
        break;
    case WM_SYNC_FINISHED:
        OnSyncFinished(SyncCountsOf(wParam), lParam, SyncOriginOf(lParam));
        break;
    case WM_HANDHELD_PUT_BACK: OnHandheldPutBack(static_cast<int>(wParam), SyncOriginOf(lParam)); break;
    case WM_HANDHELD_FILE_REFUSED:
        vk::ShowText(vk::HandheldFileRefusedText(wParam, (lParam & kSyncWalletChanged) != 0, SyncOriginOf(lParam)),
                     EPromptButtons::Ok, EPromptIcon::Warning);
        break;
    default: break;
    }
}

void CMainFrame::OnOpenLink(const QString& link)
{
    if (const auto url = vk::SafeLinkUrl(link))
        OpenWithShell(url->toString());
}

void CMainFrame::OnSetBusy(bool busy)
{
    // A counter: an import that ends while a handheld sync runs must not
    // let the lock in.
    if (busy) {
        ++m_nBusy;
        return;
    }
    int value = m_nBusy.load();
    while (value > 0 && !m_nBusy.compare_exchange_weak(value, value - 1)) {
    }
    // "Lock Now" waited for the work: it locks as soon as the work is done.
    if (value == 1 && m_bLockWhenIdle)
        vk::PostToGui(this, [this] {
            if (m_bLockWhenIdle && !IsBusy())
                LockNow();
        });
}

void CMainFrame::OnRecordsChanged()
{
    GetAppState()->m_bRefillFormCombos = true;
    RefreshRecordList();
}

void CMainFrame::OnSyncPasswordMismatch()
{
    // One notice at a time: a handheld that tries again meanwhile adds none.
    static bool showing = false;
    if (showing)
        return;
    showing = true;
    vk::ShowText(vk::HandheldPasswordMismatchText(), EPromptButtons::Ok, EPromptIcon::Warning);
    showing = false;
}

void CMainFrame::OnSyncStarted()
{
    m_bHandheldSyncRunning = true;
    OnSetBusy(true);
    m_wiFiSyncHost.StopDiscovery();
    if (m_pNavigationPane)
        m_pNavigationPane->ShowSynchronizing();
}

void CMainFrame::OnSyncFinished(const vk::msg::SSyncCounts& counts, qintptr flags, const vk::msg::SSyncOrigin& origin)
{
    const bool walletChanged = (flags & vk::msg::kSyncWalletChanged) != 0;
    const bool iconsWritten = (flags & vk::msg::kSyncIconsWritten) != 0;
    const bool completed = (flags & vk::msg::kSyncCompleted) != 0;
    // Icons the handheld brought show without a restart.
    if (iconsWritten && FrameHooks().reloadIconLists)
        FrameHooks().reloadIconLists();
    m_wiFiSyncHost.SetNotifyWindow(this);
    m_wiFiSyncHost.StartDiscovery();
    const int previousSyncTime = Prefs()->GetSyncTime(true);
    // A sync that failed is no last sync, and the direction chosen for the
    // next one still waits for it.
    if (completed)
        Prefs()->SetSyncTime(static_cast<int>(QDateTime::currentSecsSinceEpoch()), true);
    if (walletChanged) {
        // The sync wrote the wallet file through a wallet object of its own:
        // the lists in memory are stale until read again, and a later save of
        // them would undo the sync. They were read while the sync held its
        // turn, unless that could not wait: then now, between the writes of
        // other roads.
        if (!std::exchange(m_walletRereadForSync, false)) {
            const auto wallet = CDatabaseObj::GetInstance();
            const auto turn = wallet->LockChanges();
            wallet->OpenDatabase(1);
        }
        // The records and types views refill as after a cloud sync: an open
        // edit outlives it, and it waits for a question open meanwhile.
        const int active = GetActiveView();
        if (active == kViewRecords || active == kViewTypes)
            RefreshRecordList();
        else if (m_view)
            m_view->RefreshContents();
    }
    if (m_pNavigationPane)
        m_pNavigationPane->UpdateLastSyncTime();
    if (completed)
        CSyncModePrefs().ResetNextSyncMode();
    m_bHandheldSyncRunning = false;
    OnSetBusy(false);
    // The method may have left Wi-Fi sync while the handheld synced.
    FollowSyncMethod();
    // What became of a sync that did not end as it should, and the summary
    // with the way back, once this message is handled.
    if (walletChanged && (flags & (vk::msg::kSyncUnanswered | vk::msg::kSyncStopKept)))
        vk::PostToGui(this, [flags, origin] {
            vk::ShowText(vk::HandheldSyncEndText(flags, origin), EPromptButtons::Ok, EPromptIcon::Information);
        });
    // The summary follows a sync that completed and changed records, and one
    // whose put-back could not be made: its merge stayed.
    if (walletChanged && ((counts != vk::msg::SSyncCounts{} && completed) || vk::msg::PutBackFailed(flags)))
        vk::PostToGui(this, [this, counts, flags, origin, previousSyncTime] {
            ConfirmHandheldSync(counts, flags, origin, previousSyncTime);
        });
}

// ---- workers

void CMainFrame::StartWorker(std::function<void()> work)
{
    std::lock_guard<std::mutex> guard(m_threadsLock);
    // Join the threads that have ended, so the list stays short.
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
    ++m_nWorkers;
    auto done = std::make_shared<std::atomic<bool>>(false);
    m_threads.push_back({std::thread([this, done, work = std::move(work)] {
                             work();
                             done->store(true);
                             --m_nWorkers;
                         }),
                         done});
}

void CMainFrame::WaitForWorkers()
{
    // Workers may wait on this thread (a dialog, a sent message), so keep
    // handling events while they finish. Questions that wait for an unlock
    // that will not come (the program ends while locked) are dropped.
    const bool gui = QThread::currentThread() == thread();
    while (m_nWorkers.load() > 0) {
        if (gui) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (m_bLocked)
                vk::DropWaitingForUnlock();
        }
        QThread::msleep(2);
    }
    std::vector<SWorker> threads;
    {
        std::lock_guard<std::mutex> guard(m_threadsLock);
        threads.swap(m_threads);
    }
    for (SWorker& worker : threads)
        if (worker.thread.joinable())
            worker.thread.join();
}

// ---- cloud

bool CMainFrame::CloudLogin()
{
    auto prefs = Prefs();
    if (!CUtilities::GetInstance()->IsInternetConnected()) {
        PostFrameMessage(vk::msg::WM_RECORDS_CHANGED);
        return false;
    }
    if (prefs->GetOfflineMode() != 0)
        return false;
    if (m_bCloudSyncRunning.load())
        return true;

    auto manager = CAppPrefMgr::GetInstance();
    // Once: a later login asks again.
    const bool declined = GetAppState()->m_bPasswordUpdateDeclined.exchange(false);
    int status = 0;
    for (;;) {
        status = CCloudManager::GetInstance()->Login(QString());
        // The wallet's own password refused: the account's was changed on
        // another device, whatever the service answers for an older one.
        if (PasswordChangedElsewhere(status)) {
            // The unlock just opened the wallet unsynced at the user's word.
            if (declined) {
                manager->m_nLastLoginStatus = status;
                return false;
            }
            const auto& update = FrameHooks().runUpdatePassword;
            if (!update) {
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
                return false;
            }
            if (!update(this)) {
                // The wallet stays open with the password it uses; it does
                // not sync until it takes the account's. Set aside, the
                // program closes to do it.
                manager->m_nLastLoginStatus = status;
                if (!vk::IsProgramEnding() && !vk::WalletAsideRequested())
                    vk::ShowText(QStringLiteral("Your wallet was not brought up to date with your account's new "
                                                "master password, so it does not sync. Sync Now asks for it again."),
                                 EPromptButtons::Ok, EPromptIcon::Information);
                return false;
            }
            continue;
        }
        if (status == 10 && FrameHooks().runActivateAccount)
            FrameHooks().runActivateAccount(this);
        break;
    }
    manager->m_nLastLoginStatus = status;

    if (prefs->GetCloudSetupPending() != 0) {
        // Everything goes up on the first sync of a new cloud set-up.
        prefs->SetSyncTime(0, true);
        if (FrameHooks().markAllForUpload)
            FrameHooks().markAllForUpload();
        prefs->SetCloudSetupPending(0);
    }

    if (ReadyToSync(status)) {
        if (m_pNavigationPane)
            m_pNavigationPane->ShowSynchronizing();
        m_bCloudSyncRunning = true;
        StartWorker([this] {
            auto mgr = CAppPrefMgr::GetInstance();
            if (mgr->m_nLastLoginStatus.load() > 0 && mgr->GetPrefs()->GetSyncMethod() == 1) {
                const std::uint64_t before = vk::ItemsChangeMark();
                if (FrameHooks().downloadChanges)
                    FrameHooks().downloadChanges();
                // What the merge changed shows now, not after the upload: an
                // edit of a record it changed or deleted is asked about before
                // Save can write into it, and no command acts on a record the
                // list still shows after it went.
                if (vk::ItemsChangeMark() != before)
                    PostFrameMessage(vk::msg::WM_RECORDS_CHANGED);
                if (FrameHooks().uploadChanges)
                    FrameHooks().uploadChanges();
            }
            PostFrameMessage(vk::msg::WM_CLOUD_SYNC_DONE, 1);
        });
        return true;
    }
    if (m_pNavigationPane)
        m_pNavigationPane->UpdateLastSyncTime();
    return false;
}

bool CMainFrame::SwitchToCloudSync()
{
    if (!CUtilities::GetInstance()->IsInternetConnected()) {
        vk::ShowMessage(32787, EPromptButtons::Ok, EPromptIcon::Warning);
        return false;
    }
    auto prefs = Prefs();
    int answer = 0;
    for (;;) {
        answer = CCloudManager::GetInstance()->SaveSyncMethod(kSyncCloud);
        if (answer != 8 && answer != 2)
            break;
        // The master password was changed on another device.
        const auto& update = FrameHooks().runUpdatePassword;
        if (!update) {
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            return false;
        }
        if (!update(this)) {
            // Declined: the wallet stays open with its own password, where the
            // user was, and the method stays as it was.
            if (!vk::IsProgramEnding() && !vk::WalletAsideRequested())
                vk::ShowText(CUpdatePasswordDialog::DeclinedText(), EPromptButtons::Ok, EPromptIcon::Information);
            return false;
        }
        prefs->SetPasswordChanged(0);
    }
    if (answer < 1) {
        // The service kept the old method; the user must not think otherwise.
        vk::ShowText(QStringLiteral("Vellkeeper could not switch to cloud sync. Please try again later."),
                     EPromptButtons::Ok, EPromptIcon::Warning);
        return false;
    }
    prefs->SetCachedBackupList(QString());
    prefs->SetCachedDashboardRecords(QString());
    // Cloud sync and offline mode exclude each other.
    prefs->SetOfflineMode(0);
    prefs->SetSyncMethod(kSyncCloud);
    FollowSyncMethod();
    prefs->SetSyncTime(0, true);
    // Everything goes up with the first sync.
    prefs->SetCloudSetupPending(1);
    GetAppState()->m_bRefreshCloudViews = true;
    // Backup and Restore belong to local and no sync only.
    HideBackupRestoreItems();
    if (m_pNavigationPane)
        m_pNavigationPane->UpdateAccountInfo();
    CloudLogin();
    return true;
}

void CMainFrame::OnCloudSyncDone()
{
    m_bCloudSyncRunning = false;
    if (m_pNavigationPane)
        m_pNavigationPane->UpdateLastSyncTime();
    RefreshRecordList();
    const bool refreshCloudViews = GetAppState()->m_bRefreshCloudViews.exchange(false);
    if (m_view)
        m_view->CloudSyncDone();
    if (refreshCloudViews && FrameHooks().refreshCloudViews)
        FrameHooks().refreshCloudViews(this);
    StartWorker([this] {
        int resetPassword = 0, syncMethod = 0;
        CCloudManager::GetInstance()->CheckUser(resetPassword, syncMethod);
        if (CMainFrame::GetMainFrame() == this)
            PostFrameMessage(vk::msg::WM_ACCOUNT_CHECKED, 1);
    });
}

void CMainFrame::OnAccountChecked()
{
    if (GetAppState()->m_bSharedRecordsWaiting.load()) {
        // Alerts wait while the window is locked.
        if (m_bLocked)
            m_bSharedAlertPending = true;
        else
            ShowPendingAlerts();
    }
    if (m_pNavigationPane)
        m_pNavigationPane->UpdateAccountInfo();
    SetApplicationButtonImage();
}

void CMainFrame::ShowPendingAlerts()
{
    m_bSharedAlertPending = false;
    if (!GetAppState()->m_bSharedRecordsWaiting.exchange(false))
        return;
    const int method = Prefs()->GetSyncMethod();
    if (method == 1) {
        if (FrameHooks().runSharedRecordsAlert)
            FrameHooks().runSharedRecordsAlert();
    } else if (method == 2 || method == 3) {
        vk::ShowMessage(251, EPromptButtons::Ok, EPromptIcon::Information);
    }
}

void CMainFrame::StartBackgroundSync()
{
    if (Prefs()->GetSyncMethod() != 1 || !CUtilities::GetInstance()->IsInternetConnected())
        return;
    GetAppState()->m_bDashboardStale = true;
    if (!ReadyToSync(CAppPrefMgr::GetInstance()->m_nLastLoginStatus.load()))
        return;
    // Only a login the service accepts for sync uploads: after an answer that
    // the master password was changed on another device (8, 2) this wallet's
    // texts are under a key the account no longer uses, and would reach the
    // other devices as garbage; so after any refusal of the wallet's own
    // password. The next login takes the new password over.
    StartWorker([] {
        const int status = CCloudManager::GetInstance()->Login(QString());
        if (status > 0 && !PasswordChangedElsewhere(status) && FrameHooks().uploadChanges)
            FrameHooks().uploadChanges();
    });
}

void CMainFrame::StartWiFiSync()
{
    if (m_wiFiSyncHost.IsServerRunning())
        return;
    m_wiFiSyncHost.SetNotifyWindow(this);
    // The host logged why; the user must know handhelds cannot reach us.
    if (!m_wiFiSyncHost.StartServers())
        vk::ShowText(QStringLiteral("Vellkeeper cannot sync with handhelds over Wi-Fi:\n%1\n\n"
                                    "Close the program that uses the port, then choose Local Wi-Fi sync again.")
                         .arg(QString::fromStdString(m_wiFiSyncHost.LastError())),
                     EPromptButtons::Ok, EPromptIcon::Warning);
}


// ---- auto-lock

void CMainFrame::SetAutoLockTimer(std::unique_ptr<IFrameTimer> timer)
{
    if (m_autoLockTimer)
        m_autoLockTimer->Stop();
    m_autoLockTimer = std::move(timer);
}

void CMainFrame::StartAutoLockTimer()
{
    m_autoLockTimer->Stop();
    if (m_bLocked)
        return;
    auto prefs = Prefs();
    if (!prefs->GetAutoLockEnabled())
        return;
    m_nAutoLockMs = prefs->GetAutoLockMinutes() * 60000;
    m_autoLockTimer->Start(m_nAutoLockMs, [this] { OnAutoLockTimer(); });
}

void CMainFrame::RestartUserIdleTimer()
{
    // Input only restarts a running timer, with the interval it was armed
    // with, so moving the mouse reads no file.
    if (m_bLocked || m_bClosing || !m_autoLockTimer->IsActive() || m_nAutoLockMs <= 0)
        return;
    m_autoLockTimer->Start(m_nAutoLockMs, [this] { OnAutoLockTimer(); });
}

void CMainFrame::RestartAutoLockTimerShort()
{
    m_autoLockTimer->Stop();
    if (m_bLocked)
        return;
    m_autoLockTimer->Start(kShortLockRetryMs, [this] { OnAutoLockTimer(); });
}

void CMainFrame::CloseForWalletAside()
{
    // At a lock the sheet ends and LockNow closes.
    if (!vk::WalletAsideRequested() || m_bLocked || m_bClosing)
        return;
    if (!OfferToSave()) {
        vk::CancelWalletAsideRequest();
        vk::ShowText(QStringLiteral("The wallet on this computer was not set aside: it stays as it is, with the "
                                    "edit you kept."),
                     EPromptButtons::Ok, EPromptIcon::Information);
        return;
    }
    CloseWithoutPrompt();
}

void CMainFrame::OnAutoLockTimer()
{
    if (IsBusy())
        RestartAutoLockTimerShort();
    else
        LockNow();
}

void CMainFrame::LockFromNavigation()
{
    if (!OfferToSave())
        return;
    // As for the timer: an import, a duplicate removal or a handheld sync is
    // not interrupted; the lock follows as soon as it is done.
    if (IsBusy()) {
        m_bLockWhenIdle = true;
        RestartAutoLockTimerShort();
        return;
    }
    LockNow();
}

void CMainFrame::LockNow()
{
    if (m_bLocked || m_bClosing)
        return;
    const auto sheet = FrameHooks().runLockSheet;
    if (!sheet) {
        WriteLog("Lock: no unlock sheet in this build; the window stays open.");
        return;
    }
    m_autoLockTimer->Stop();
    m_bLocked = true;
    m_bLockWhenIdle = false;
    // From here on, windows that workers ask for wait for the unlock.
    vk::SetInterfaceLocked(true);
    emit lockChanged(true);
    // No decrypted attachment copy, nor the list's search copy of the
    // records, nor the titles kept for sorting, outlives the unlocked session.
    vk::RemoveDecryptedAttachments();
    if (CRecordsFrameView* view = RecordsView()) {
        view->ListPane()->ForgetSearchTexts();
        view->Form()->ForgetEarlierTexts();
    }
    {
        const auto wallet = CDatabaseObj::GetInstance();
        auto items = wallet->LockItems();
        wallet->GetRecordList().ForgetSortKeys();
    }
    const bool sound = Prefs()->GetPlayLockSound();
    if (sound)
        CLockSound::Play();
    // The unlock sheet stands where the window is now, and the window comes
    // back there after the unlock.
    SaveMainWindowPlacement(this);
    const bool wasMaximized = isMaximized();
    const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    const QMargins frameMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                                outer.right() - inner.right(), outer.bottom() - inner.bottom());
    // Nothing of the program stays on screen while it is locked.
    m_hiddenByLock.clear();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget != this && widget->isVisible()) {
            m_hiddenByLock.emplace_back(widget);
            widget->hide();
        }
    }
    hide();

    bool unlocked = sheet(this);
    while (!unlocked && vk::WalletAsideRequested()) {
        // The wallet is set aside once the program closed it: an edit the
        // lock kept is asked about first, as at any close; kept, the wallet
        // stays where it is and the sheet comes back.
        if (OfferToSave()) {
            m_hiddenByLock.clear();
            vk::DropWaitingForUnlock();
            CloseWithoutPrompt();
            return;
        }
        vk::CancelWalletAsideRequest();
        unlocked = sheet(this);
    }
    if (!unlocked) {
        // The lock-cancel road quits without any question; what waited for
        // the unlock is dropped.
        m_hiddenByLock.clear();
        vk::DropWaitingForUnlock();
        CloseWithoutPrompt();
        return;
    }
    ShowWindowAt(this, normal, frameMargins, wasMaximized);
    for (const QPointer<QWidget>& widget : m_hiddenByLock)
        if (widget)
            widget->show();
    m_hiddenByLock.clear();
    if (sound)
        CLockSound::Play();
    RefreshRecordList();
    if (Prefs()->GetSyncMethod() == 1)
        SyncNow();
    m_bLocked = false;
    vk::SetInterfaceLocked(false);
    emit lockChanged(false);
    StartAutoLockTimer();
    if (m_bSharedAlertPending)
        ShowPendingAlerts();
}

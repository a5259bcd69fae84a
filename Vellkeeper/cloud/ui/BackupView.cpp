/*
 * Shows the cloud backups and lets the user download, lock or restore the selected one. The list
 * comes in two steps: a worker has the cloud manager fetch it, then FillList reads it through
 * ParseBackupList and rebuilds the rows. The worker carries no data to the page, only calls posted
 * through SBackupViewLink. The button handlers call the cloud manager directly and refill the list
 * after a change. A restore first makes sure that no sync is running and asks the user, and the
 * result of CCloudBackupRestore::Run decides what is refreshed and said.
 */
#include "cloud/ui/BackupView.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "cloud/CloudBackupRestore.h"
#include "cloud/CloudHelpers.h"
#include "cloud/CloudManager.h"
#include "cloud/ui/BackupListBox.h"
#include "controls/AppMetrics.h"
#include "controls/ColorBGButton.h"
#include "controls/GuiCall.h"
#include "core/HandheldSyncTurn.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Utilities.h"
#include "res/Prompts.h"

// The worker's only way to the view. The view clears it when it goes, under
// the same lock the worker holds while it queues a call, so the worker never
// holds a pointer to a view that is gone; a queued call is dropped when its
// view goes before its turn.
struct SBackupViewLink
{
    std::mutex mutex;
    CBackupView* view = nullptr;
};

namespace {

constexpr int kBackupsView = 2;  // key65 while the page is shown

// One list worker at a time, for the page and the window alike.
std::atomic<bool> g_workerRunning{false};

void PostToView(const std::shared_ptr<SBackupViewLink>& link, void (CBackupView::*handler)())
{
    // A fetch started without a view has no link; it still runs, and its notices end here.
    if (!link)
        return;
    std::lock_guard lock(link->mutex);
    // Nothing goes to a page that is no longer the one shown.
    if (!link->view || CAppPrefMgr::GetInstance()->GetPrefs()->GetActiveView() != kBackupsView)
        return;
    CBackupView* view = link->view;
    // The view is passed twice: as the receiver whose end drops the queued call, and into the
    // lambda, which uses the pointer without testing it again.
    vk::PostToGui(view, [view, handler] { (view->*handler)(); });
}

// The loading notice is queued before the request, which may take long. The ready notice follows
// only a positive answer, so after a failed fetch FillList is not called from here.
void RunListWorker(const std::shared_ptr<SBackupViewLink>& link, void (CBackupView::*loading)(),
                   void (CBackupView::*ready)())
{
    PostToView(link, loading);
    if (CCloudManager::GetInstance()->GetBackupList() > 0)
        PostToView(link, ready);
    // Cleared last, so a second worker cannot queue its loading notice between the two of this
    // one. StartBackupThread set the flag and nothing else clears it: an early return added above
    // would block all later fetches.
    g_workerRunning = false;
}

// The button starts hidden; FillList shows it once there is a list to act on.
CColorBGButton* MakeButton(const QString& text, QColor background, QColor foreground, QWidget* parent)
{
    auto* button = new CColorBGButton(background, foreground, parent);
    button->setText(text);
    button->hide();
    return button;
}

// The warnings follow the wallet's state at the moment of asking. With 3 unsynced changes and no
// kept records, the text gains the paragraph about the 3 changes and leaves out the other.
QString RestoreQuestion(const QString& date)
{
    const CCloudBackupRestore::SWalletState state = CCloudBackupRestore::LookAtWallet();
    QString text = QStringLiteral("Restore your records from the backup of %1?\n\nThe records of the backup take the "
                                  "place of the records in your cloud account and on this computer.")
                       .arg(date);
    if (state.unsyncedChanges > 0)
        text += QStringLiteral("\n\n%1 change(s) made on this computer have not been synced yet and will be lost.")
                    .arg(state.unsyncedChanges);
    if (state.keptLocalRecords > 0)
        text += QStringLiteral("\n\n%1 record(s) kept on this computer only stay as they are.")
                    .arg(state.keptLocalRecords);
    return text;
}

}  // namespace

// The loading label is the one child not hidden here, so the page opens with it until FillList
// decides what to show. The children sit in no Qt layout, which is why the constructor ends with a
// call of Layout.
CBackupView::CBackupView(SHost host, QWidget* parent)
    : QWidget(parent)
    , m_host(std::move(host))
    , m_link(std::make_shared<SBackupViewLink>())
    , m_heading(new QLabel(this))
    , m_loading(new QLabel(QStringLiteral("Loading data from server..."), this))
    , m_currentMaster(MakeButton(QStringLiteral("Make my current database the master backup"),
                                 QColor(0x66, 0xAF, 0xFF), Qt::white, this))
    , m_list(new CBackupListBox(this))
    , m_download(MakeButton(QStringLiteral("DOWNLOAD"), QColor(0xE1, 0xE1, 0xE1), QColor(0x64, 0x64, 0x64), this))
    , m_makeMaster(
          MakeButton(QStringLiteral("MAKE MASTER"), QColor(0xE1, 0xE1, 0xE1), QColor(0x64, 0x64, 0x64), this))
    , m_restore(MakeButton(QStringLiteral("RESTORE"), QColor(0xE1, 0xE1, 0xE1), QColor(0x64, 0x64, 0x64), this))
{
    setObjectName(QStringLiteral("BackupView"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // Set without the lock, as no worker has the link before StartBackupThread hands it over.
    m_link->view = this;
    m_heading->setObjectName(QStringLiteral("BackupHeading"));
    m_heading->setTextFormat(Qt::PlainText);
    CAppMetrics::UseAppFont(m_heading, 14, QFont::DemiBold);
    m_heading->hide();
    m_loading->setObjectName(QStringLiteral("BackupLoading"));
    m_loading->setTextFormat(Qt::PlainText);
    m_list->hide();
    m_currentMaster->setObjectName(QStringLiteral("BackupCurrentMaster"));
    m_download->setObjectName(QStringLiteral("BackupDownload"));
    m_makeMaster->setObjectName(QStringLiteral("BackupMakeMaster"));
    m_restore->setObjectName(QStringLiteral("BackupRestore"));
    connect(m_list, &QListWidget::itemSelectionChanged, this, &CBackupView::OnSelectionChanged);
    connect(m_download, &QPushButton::clicked, this, &CBackupView::OnDownload);
    connect(m_makeMaster, &QPushButton::clicked, this, &CBackupView::OnMakeMaster);
    connect(m_currentMaster, &QPushButton::clicked, this, &CBackupView::OnMakeCurrentMaster);
    connect(m_restore, &QPushButton::clicked, this, &CBackupView::OnRestore);
    Layout();
}

CBackupView::~CBackupView()
{
    // Waits for a worker that is just queueing a call. The link itself outlives the view as long
    // as the worker holds its copy of the shared pointer.
    std::lock_guard lock(m_link->mutex);
    m_link->view = nullptr;
}

bool CBackupView::StartBackupThread(CBackupView* view,
                                    const std::function<void(std::function<void()>)>& startWorker)
{
    // exchange sets the flag and returns its old value in one step, so of two simultaneous calls
    // only one goes on. The other returns false and fetches nothing.
    if (g_workerRunning.exchange(true))
        return false;
    std::shared_ptr<SBackupViewLink> link = view ? view->m_link : nullptr;
    // The work captures the link and not the view, which may be destroyed while the request runs.
    auto work = [link] { RunListWorker(link, &CBackupView::OnLoading, &CBackupView::OnListReady); };
    // Without a starter the fetch runs inside this call, which then returns only when the fetch is
    // over.
    if (startWorker)
        startWorker(std::move(work));
    else
        work();
    return true;
}

bool CBackupView::IsBackupThreadRunning()
{
    return g_workerRunning.load();
}

void CBackupView::OnInitialUpdate()
{
    if (m_bInitialized)
        return;
    // Runs before any fetch, so a list that can already be read appears without waiting for the
    // service.
    FillList();
    if (m_host.isCloudSyncRunning && m_host.isCloudSyncRunning())
        GetAppState()->m_bRefreshCloudViews = true;  // fetched once the sync is done
    else
        StartBackupThread(this, m_host.startWorker);
    // Keeps a second call from starting over, and lets OnCloudSyncDone fetch from now on; before
    // this point that method does nothing.
    m_bInitialized = true;
}

void CBackupView::OnCloudSyncDone()
{
    if (m_bInitialized)
        StartBackupThread(this, m_host.startWorker);
}

void CBackupView::OnLoading()
{
    // The buttons go together with the list, so no action can be started on an entry while a new
    // list is being fetched.
    m_loading->show();
    m_currentMaster->hide();
    m_download->hide();
    m_makeMaster->hide();
    m_restore->hide();
    m_list->hide();
}

void CBackupView::OnListReady()
{
    FillList();
}

// Turns the service's time, taken as UTC, into local time for display: "2024-05-01 14:30:00" on a
// computer two hours ahead of UTC becomes "May 01, 2024 at 04:30 PM". The C locale keeps the month
// names English whatever the system language. A text of another form is shown as it came, and an
// empty one as "Unknown date".
QString CBackupView::DateText(const std::string& serviceTime)
{
    const QString text = cloud::FromAnsi(serviceTime);
    QDateTime utc = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!utc.isValid())
        return text.isEmpty() ? QStringLiteral("Unknown date") : text;
    // Keeps the clock digits and only declares them to be UTC; the conversion happens in
    // toLocalTime below.
    utc.setTimeZone(QTimeZone::utc());
    return QLocale::c().toString(utc.toLocalTime(), QStringLiteral("MMMM dd, yyyy 'at' hh:mm AP"));
}

void CBackupView::FillList()
{
    // Ends every pointer taken from SelectedEntry, so a handler must be done with its entry before
    // it calls FillList.
    m_list->SetEntries({});
    m_loading->hide();
    std::vector<std::string> ids, times, records;
    std::string locked;
    // False means there is no list to read, and the loading text stays. An empty list is a
    // different case: it reads as true and leads to "No backups yet".
    if (!CUtilities::GetInstance()->ParseBackupList(ids, times, records, locked)) {
        m_loading->show();
        return;
    }
    // Shown for an empty list too, since a backup of the current records needs no earlier one.
    m_currentMaster->show();
    m_heading->show();
    if (ids.empty()) {
        m_download->hide();
        m_makeMaster->hide();
        m_restore->hide();
        m_list->hide();
        m_heading->setText(QStringLiteral("No backups yet"));
        return;
    }
    m_heading->setText(QStringLiteral("Recent Backups"));
    std::vector<SBackupEntry> entries;
    entries.reserve(ids.size());
    // times and records are read at the indexes of ids, so this relies on ParseBackupList filling
    // all three to the same length. The entry whose id equals locked is the master.
    for (std::size_t i = 0; i < ids.size(); ++i)
        entries.push_back(SBackupEntry{cloud::FromAnsi(ids[i]), DateText(times[i]), cloud::FromAnsi(records[i]),
                                       ids[i] == locked});
    m_list->SetEntries(std::move(entries));
    for (QWidget* w : {static_cast<QWidget*>(m_download), static_cast<QWidget*>(m_makeMaster),
                       static_cast<QWidget*>(m_restore), static_cast<QWidget*>(m_list)})
        w->show();
    // Called directly because the new rows start unselected and the buttons would otherwise keep
    // the state they had for the previous list.
    OnSelectionChanged();
}

void CBackupView::OnSelectionChanged()
{
    const SBackupEntry* entry = m_list->SelectedEntry();
    for (QPushButton* button : {static_cast<QPushButton*>(m_download), static_cast<QPushButton*>(m_makeMaster),
                                static_cast<QPushButton*>(m_restore)})
        button->setEnabled(entry != nullptr);
    // Without a selection the button keeps its last text; it is disabled then.
    if (entry)
        m_makeMaster->setText(entry->master ? QStringLiteral("UNLOCK") : QStringLiteral("MAKE MASTER"));
}

void CBackupView::OnDownload()
{
    const SBackupEntry* entry = m_list->SelectedEntry();
    if (!entry)
        return;
    // Copied before the folder dialog opens: while that is up, a queued OnListReady may replace
    // the entries and leave the entry pointer dangling.
    const std::string fileId = cloud::ToAnsi(entry->fileId);
    QString folder;
    if (!CUtilities::GetInstance()->BrowseForFolder(this, QStringLiteral("Select location to save the backup"),
                                                    folder))
        return;
    const QString password = CDatabaseObj::GetInstance()->GetPassword();
    // Only success is reported from here.
    if (CCloudManager::GetInstance()->BackupDownload(fileId, password, folder) > 0)
        vk::ShowMessage(4, EPromptButtons::Ok, EPromptIcon::Information);
}

void CBackupView::OnMakeMaster()
{
    const SBackupEntry* entry = m_list->SelectedEntry();
    if (!entry)
        return;
    // A master backup is released; any other becomes the master.
    CCloudManager* cloud = CCloudManager::GetInstance();
    // The second argument is 0 to release a master and 1 to make one, matching the UNLOCK and MAKE
    // MASTER texts of the button. The entry is not used after this call, as FillList replaces it.
    if (cloud->BackupLock(cloud::ToAnsi(entry->fileId), entry->master ? 0 : 1) > 0) {
        // A direct call and not the worker, so the fetch is over before FillList reads the list.
        cloud->GetBackupList();
        FillList();
    }
}

void CBackupView::OnMakeCurrentMaster()
{
    CCloudManager* cloud = CCloudManager::GetInstance();
    // The result has three ranges: above zero the backup was made, zero gets a message here, and a
    // negative value ends without one.
    const int made = cloud->BackupRecords();
    if (made > 0) {
        cloud->GetBackupList();
        FillList();
        vk::ShowText(QStringLiteral("A backup of the records in your cloud account was made; it is now your master "
                                    "backup."),
                     EPromptButtons::Ok, EPromptIcon::Information);
    } else if (made == 0) {
        // Offline, or the service declined: the request itself said nothing.
        vk::ShowText(QStringLiteral("The master backup could not be made. Please check your internet connection "
                                    "and try again."),
                     EPromptButtons::Ok, EPromptIcon::Warning);
    }
}

void CBackupView::OnRestore()
{
    const SBackupEntry* entry = m_list->SelectedEntry();
    if (!entry)
        return;
    // The restore replaces the wallet; it waits for a sync that is writing it.
    if (m_host.isCloudSyncRunning && m_host.isCloudSyncRunning()) {
        // Both refusals come before the question, so the user is not asked to confirm a restore
        // that could not start.
        vk::ShowText(QStringLiteral("Your records are being synced. Please restore the backup when the sync has "
                                    "finished."),
                     EPromptButtons::Ok, EPromptIcon::Information);
        return;
    }
    // A handheld sync between its read of the wallet and its write would
    // write its merge over the restored items: refused, not queued.
    if (CHandheldSyncTurn::IsTaken()) {
        vk::ShowText(HandheldSyncRunningMessage(), EPromptButtons::Ok, EPromptIcon::Information);
        return;
    }
    // Copied before the question is shown, for the same reason as in OnDownload: the list may be
    // refilled while the box is open.
    const std::string fileId = cloud::ToAnsi(entry->fileId);
    if (vk::ShowText(RestoreQuestion(entry->dateText), EPromptButtons::YesNo, EPromptIcon::Question) != kPromptYes)
        return;
    // Has to be called before Run, while the wallet still holds its old records. The function it
    // returns is kept for the Restored case and dropped in the others; if the host gives none, a
    // general message takes its place.
    const std::function<void()> tellRestored = m_host.beforeRestore ? m_host.beforeRestore() : nullptr;
    switch (CCloudBackupRestore::Run(fileId)) {
    case CCloudBackupRestore::EResult::Restored:
        // Both flags are set before walletReplaced is called, so whatever the host refreshes there
        // finds them set.
        GetAppState()->m_bRefreshCloudViews = true;
        GetAppState()->m_bDashboardStale = true;
        if (m_host.walletReplaced)
            m_host.walletReplaced();
        // What it restored, removed and kept, as a local restore tells it.
        if (tellRestored)
            tellRestored();
        else
            vk::ShowMessage(5, EPromptButtons::Ok, EPromptIcon::Information);
        break;
    // In this case and those below the wallet here keeps its records, so the refresh flags stay as
    // they are and walletReplaced is not called.
    case CCloudBackupRestore::EResult::RestoredOnService:
        vk::ShowText(QStringLiteral("The backup was restored in your cloud account, but its records could not be "
                                    "brought to this computer. Your records here were not changed. Please restore "
                                    "the backup again when the connection is back."),
                     EPromptButtons::Ok, EPromptIcon::Warning);
        break;
    case CCloudBackupRestore::EResult::RestoredPasswordChangedElsewhere:
        vk::ShowText(QStringLiteral("The backup was restored in your cloud account, but your master password was "
                                    "changed elsewhere since this computer signed in, so its records could not be "
                                    "brought here. Your records here were not changed; once you sign in with the new "
                                    "master password, the next sync brings the restored records."),
                     EPromptButtons::Ok, EPromptIcon::Warning);
        break;
    // Unlike the password cases on either side of it, this one leaves the cloud account unchanged
    // too, so the user can simply choose another backup.
    case CCloudBackupRestore::EResult::MadeUnderAnotherPassword:
        vk::ShowText(QStringLiteral("This backup was made under an earlier master password, so its records cannot "
                                    "be read with your master password now and nothing was restored; please choose "
                                    "a backup made since your master password was last changed."),
                     EPromptButtons::Ok, EPromptIcon::Warning);
        break;
    // Here the cloud account already has the restored records, and the text says what the next
    // sync will do with them.
    case CCloudBackupRestore::EResult::RestoredUnderAnotherPassword:
        vk::ShowText(QStringLiteral("The backup was restored in your cloud account, but some of its records are "
                                    "under an earlier master password and cannot be read on this computer. Your "
                                    "records here were not changed; the next sync brings the restored records that "
                                    "can be read and sends your copies of the others again."),
                     EPromptButtons::Ok, EPromptIcon::Warning);
        break;
    // Reached although the checks above passed, for example when another task took the wallet
    // while the question was open. The turn is asked again to choose the message that fits now.
    case CCloudBackupRestore::EResult::WalletBusy:
        vk::ShowText(CHandheldSyncTurn::IsTaken() ? HandheldSyncRunningMessage() : WalletBusyMessage(),
                     EPromptButtons::Ok, EPromptIcon::Information);
        break;
    case CCloudBackupRestore::EResult::NoCopy:
        vk::ShowText(QStringLiteral("The wallet could not be copied before the restore, so nothing was changed."),
                     EPromptButtons::Ok, EPromptIcon::Warning);
        break;
    case CCloudBackupRestore::EResult::NothingChanged:
        break;  // the request told the user what went wrong
    }
}

void CBackupView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

// Places the children by hand from the scaled sizes. At scale 1 and 800 by 600: full is 760, the
// master button starts at 60, the list at 110, and the bottom buttons at 600 - 20 - 32 = 548,
// which leaves the list 548 - 10 - 110 = 428 high.
void CBackupView::Layout()
{
    const int a = CAppMetrics::ScaledX(20);
    const int top = CAppMetrics::ScaledY(20);
    const int gap = CAppMetrics::ScaledY(10);
    const int w = CAppMetrics::ScaledX(130);
    const int buttonHeight = CAppMetrics::ScaledY(32);
    const int right = width();
    // A page narrower than its two margins would give a negative width, so it stops at 0.
    const int full = std::max(0, right - 2 * a);

    m_loading->setGeometry(a, top, full, CAppMetrics::ScaledY(30));
    m_heading->setGeometry(a, top, full, CAppMetrics::ScaledY(30));
    const int masterTop = top + CAppMetrics::ScaledY(30) + gap;
    m_currentMaster->setGeometry(a, masterTop, full, CAppMetrics::ScaledY(40));
    const int listTop = masterTop + CAppMetrics::ScaledY(40) + gap;
    // On a low page the buttons stop at the top of the list and do not move over the master
    // button. At height 100 the sum gives 48, so 110 is taken and the list gets height 0.
    const int buttonTop = std::max(listTop, height() - top - buttonHeight);
    m_list->setGeometry(a, listTop, full, std::max(0, buttonTop - gap - listTop));
    // From the right edge: RESTORE, MAKE MASTER, DOWNLOAD.
    m_restore->setGeometry(right - (w + a), buttonTop, w, buttonHeight);
    // Each step to the left is a button width and a margin: at width 800 the three start at 650,
    // 500 and 350.
    m_makeMaster->setGeometry(right - 2 * (w + a), buttonTop, w, buttonHeight);
    m_download->setGeometry(right - 3 * (w + a), buttonTop, w, buttonHeight);
}

#include "shell/MainFrame.h"

#include <utility>

#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/INIAppPrefs.h"
#include "core/Log.h"
#include "core/SystemHelpers.h"
#include "core/Utilities.h"
#include "shell/FrameHooks.h"
#include "controls/SupportSettings.h"
#include "res/Prompts.h"
#include "res/StringTable.h"
#include "shell/AnchorPane.h"
#include "controls/AppMetrics.h"
#include "controls/DisplayFonts.h"
#include "controls/DialogPlacement.h"
#include "controls/GuiCall.h"
#include "controls/UnlockGate.h"
#include "shell/FrameTimer.h"
#include "shell/InfoBar.h"
#include "shell/VellRibbonBar.h"
#include "shell/VellSplitterWnd.h"
#include "shell/RecordsFrameView.h"
#include "shell/SettingsFrameView.h"
#include "controls/ProgramEnd.h"
#include "controls/ResourceImage.h"
#include "exchange/ImportUi.h"
#include "exchange/ui/ImportDialogUi.h"
#include "devicesync/ui/SyncInfoView.h"
#include "devicesync/ui/WiFiSyncProgressDlg.h"
#include "views/BrandIconTable.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QThread>
#include <QVBoxLayout>

namespace {

std::atomic<CMainFrame*> g_mainFrame{nullptr};

std::shared_ptr<CINIAppPrefs> Prefs() { return CAppPrefMgr::GetInstance()->GetPrefs(); }

const QKeySequence kPrintKeys(Qt::CTRL | Qt::Key_P);
// The answers of the switch-to-cloud dialog.
constexpr int kSwitchToCloud = 1098;
constexpr int kStayLocal = 1092;
const QKeySequence kShowAllKeys(Qt::CTRL | Qt::Key_H);

} // namespace

CMainFrame::CMainFrame(QWidget* parent)
    : QMainWindow(parent)
    , m_brandIcons(std::make_unique<CBrandIconTable>())
    , m_autoLockTimer(std::make_unique<CQtFrameTimer>())
{
    setObjectName(QStringLiteral("MainFrame"));
    m_brandIcons->LoadBuiltIn();
    // The records view is view 0 unless something else took that number.
    if (!FindFrameView(kViewRecords))
        CRecordsFrameView::Register();
    if (!FindFrameView(kViewSettings))
        CSettingsFrameView::Register();
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Every handheld sync shows its progress window over the frame.
    m_wiFiSyncHost.SetProgressWindowFactory([this] { return CSyncProgressWindow::Make(this); });
    // The summary after a sync offers the way back.
    m_wiFiSyncHost.SetKeepRestorePoint(true);
    // A handheld merges into the wallet file: an edit open in the window is
    // settled first, or its save would be lost under the merged wallet.
    m_wiFiSyncHost.SetBeforeMerge([this](const std::atomic<bool>& stop) { return SettleEditsForHandheldSync(stop); });
    // The sync wrote the file through a wallet object of its own: the lists
    // are read again while the sync still keeps every other writer out.
    m_wiFiSyncHost.SetAfterWalletWritten([this](const std::atomic<bool>& stop) { return RereadWalletAfterHandheldSync(stop); });
    // The handheld took the merged file: the user may edit while it reads.
    m_wiFiSyncHost.SetTurnLetGo([this] { vk::PostToGui(this, [this] { OnHandheldSyncLetGo(); }); });
    g_mainFrame.store(this);
}

CMainFrame::~CMainFrame()
{
    qApp->removeEventFilter(this);
    CUtilities::GetInstance()->SetVolumeRemovedHandler({});
    if (m_bLocked) {
        vk::DropWaitingForUnlock();
        vk::SetInterfaceLocked(false);
    }
    m_autoLockTimer->Stop();
    m_wiFiSyncHost.StopAll();
    WaitForWorkers();
    m_view.reset();
    if (auto ui = std::dynamic_pointer_cast<CImportDialogUi>(GetImportUi()); ui && ui->Owner() == this)
        SetImportUi(nullptr);
    CMainFrame* self = this;
    g_mainFrame.compare_exchange_strong(self, nullptr);
}

CMainFrame* CMainFrame::GetMainFrame() { return g_mainFrame.load(); }

bool CMainFrame::LoadFrame()
{
    setWindowTitle(vk::PromptCaption());
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_wndRibbonBar = new CVellRibbonBar(central);
    m_wndRibbonBar->SetApplicationDescription(QStringLiteral("Click here to see everything you can do with Vellkeep"));
    layout->addWidget(m_wndRibbonBar);
    CreateApplicationMenu();
    m_wndRibbonBar->SetApplicationMenu(m_appMenu);
    SetApplicationButtonImage();

    if (!CreateCaptionBar())
        return false;
    layout->addWidget(m_wndCaptionBar);
    setCentralWidget(central);

    if (!OnCreateClient()) {
        vk::ShowText(QStringLiteral("Error setting up splitter frames!"), EPromptButtons::Ok, EPromptIcon::Error);
        return false;
    }
    layout->addWidget(m_wndOuterSplitter, 1);
    // Every key press, mouse move and click of the program restarts the
    // auto-lock timer, so the timer measures inactivity.
    qApp->installEventFilter(this);
    // The import drivers ask for passwords and show progress through the
    // frame's dialogs (a test may have installed its own).
    if (!GetImportUi())
        SetImportUi(std::make_shared<CImportDialogUi>(this));
    // Where and how large the window was when it last closed.
    RestoreMainWindowPlacement(this);
    // Run from a removable drive, the program ends when the drive goes: the
    // window closes without questions (its wallet is gone with the drive),
    // and the program ends with its window.
    CUtilities* utilities = CUtilities::GetInstance();
    utilities->SetVolumeRemovedHandler([this] { CloseWithoutPrompt(); });
    utilities->RegisterDeviceNotify(this);
    return true;
}

void CMainFrame::CreateApplicationMenu()
{
    using namespace vk::cmd;
    m_appMenu = new QMenu(this);
    m_appMenu->setObjectName(QStringLiteral("ApplicationMenu"));
    auto add = [this](int id, const QString& text, const QString& tip = QString()) {
        QAction* action = new QAction(text, this);
        action->setData(id);
        if (!tip.isEmpty())
            action->setToolTip(tip), action->setStatusTip(tip);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        return action;
    };
    // The record commands the window has keys for, with their keys shown.
    const QKeySequence newKeys(Qt::CTRL | Qt::Key_N);
    const QKeySequence findKeys(Qt::CTRL | Qt::Key_F);
    const QKeySequence deleteKeys(Qt::Key_Delete);
    const QKeySequence syncKeys(Qt::Key_F5);
    m_appMenu->addAction(add(ID_NEW_RECORD, MenuText(QStringLiteral("New Record"), newKeys)));
    m_appMenu->addAction(add(ID_FIND, MenuText(QStringLiteral("Find"), findKeys)));
    m_appMenu->addAction(add(ID_DELETE, MenuText(QStringLiteral("Delete"), deleteKeys)));
    m_appMenu->addAction(add(ID_SYNC_NOW, MenuText(QStringLiteral("Sync Now"), syncKeys)));
    m_appMenu->addSeparator();
    m_appMenu->addAction(add(ID_FILE_IMPORT, QStringLiteral("Import"),
                             QStringLiteral("Import Vellkeep files(vkx, vkx.zip, csv")));
    QMenu* exportMenu = new QMenu(QStringLiteral("Export"), m_appMenu);
    exportMenu->menuAction()->setData(ID_FILE_EXPORT);
    exportMenu->addSection(QStringLiteral("Export as"));
    exportMenu->addAction(add(ID_FILE_EXPORT_VKX, QStringLiteral("Export as VKX")));
    exportMenu->addAction(add(ID_FILE_EXPORT_CSV, QStringLiteral("Export as CSV")));
    m_appMenu->addMenu(exportMenu);
    m_appMenu->addAction(add(ID_BTN_DEDUPE, QStringLiteral("DeDupe Items"), QStringLiteral("Delete duplicate records")));
    m_appMenu->addAction(add(ID_FETCH_SHARED_RECORDS, QStringLiteral("Received Records"), CStringTable::Get(253)));
    m_pBackupItem = add(ID_BTN_BACKUP, QStringLiteral("Backup"));
    m_pRestoreItem = add(ID_BTN_RESTORE, QStringLiteral("Restore"));
    m_pPrintItem =
        add(ID_FILE_PRINT, MenuText(QStringLiteral("Print"), kPrintKeys), QStringLiteral("Ctrl+P"));
    m_appMenu->addAction(m_pPrintItem);
    m_pShowAllItem = add(ID_SHOW_ALL_PASSWORDS, MenuText(QStringLiteral("Show All Passwords"), kShowAllKeys),
                         QStringLiteral("Ctrl+H"));
    m_appMenu->addAction(m_pShowAllItem);
    m_appMenu->addAction(add(ID_CHECK_UPDATE, QStringLiteral("Check for update")));
    m_appMenu->addAction(add(ID_APP_ABOUT, QStringLiteral("&About")));
    m_appMenu->addSeparator();
    m_appMenu->addAction(add(ID_APP_EXIT, QStringLiteral("Exit")));
    const int method = Prefs()->GetSyncMethod();
    if (method == 2 || method == 3)
        ShowBackupRestoreItems();

    // The accelerator table: shortcuts of the window, so the focused control
    // still gets copy, cut, paste and undo.
    struct SKey {
        QKeySequence keys;
        int id;
    };
    const SKey keys[] = {
        {kPrintKeys, ID_FILE_PRINT},
        {findKeys, ID_FIND},
        {newKeys, ID_NEW_RECORD},
        {deleteKeys, ID_DELETE},
        {syncKeys, ID_SYNC_NOW},
        {QKeySequence(Qt::CTRL | Qt::Key_A), ID_SELECT_ALL},
        {kShowAllKeys, ID_SHOW_ALL_PASSWORDS},
        {QKeySequence(Qt::Key_F6), ID_NEXT_PANE},
        {QKeySequence(Qt::SHIFT | Qt::Key_F6), ID_PREV_PANE},
        // Ctrl+Z is the controls' own; this desktop does not know the other undo key.
        {QKeySequence(Qt::ALT | Qt::Key_Backspace), ID_EDIT_UNDO},
    };
    for (const SKey& key : keys) {
        QAction* action = new QAction(this);
        action->setObjectName(QStringLiteral("Accel%1").arg(key.id));
        action->setShortcut(key.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setData(key.id);
        const int id = key.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        addAction(action);
    }
}

void CMainFrame::SetApplicationButtonImage()
{
    CResourceImage image;
    if (image.LoadFromResource(QStringLiteral("app-button"), 0, 45))
        m_wndRibbonBar->SetApplicationImage(image.GetImage());
    CResourceImage icon;
    if (icon.LoadFromResource(QStringLiteral("app-icon"), 0, 256))
        setWindowIcon(QIcon(QPixmap::fromImage(icon.GetImage())));
}

QString CMainFrame::MenuText(const QString& text, const QKeySequence& keys)
{
    // The menu shows the key in its shortcut column; the key itself belongs
    // to the window's accelerator, so it works with the menu closed.
    return text + u'\t' + keys.toString(QKeySequence::NativeText);
}

bool CMainFrame::CreateCaptionBar()
{
    m_wndCaptionBar = new CInfoBar(this);
    m_wndCaptionBar->setObjectName(QStringLiteral("CaptionBar"));
    CAppMetrics::UseAppFont(m_wndCaptionBar, 10);
    m_wndCaptionBar->SetButtonText(QStringLiteral("  Add Record "));
    connect(m_wndCaptionBar, &CInfoBar::buttonClicked, this, [this] { OnCommand(vk::cmd::ID_CAPTION_BUTTON); });
    return true;
}

bool CMainFrame::OnCreateClient()
{
    m_wndOuterSplitter = new CVellSplitterWnd(Qt::Horizontal, this);
    m_wndOuterSplitter->setObjectName(QStringLiteral("OuterSplitter"));
    m_wndInnerSplitter = new CVellSplitterWnd(Qt::Horizontal);
    m_wndInnerSplitter->setObjectName(QStringLiteral("InnerSplitter"));
    m_pNavigationPane = new CAnchorPane;
    m_wndOuterSplitter->addWidget(m_pNavigationPane);
    m_wndOuterSplitter->addWidget(m_wndInnerSplitter);
    m_wndOuterSplitter->setChildrenCollapsible(false);
    m_wndInnerSplitter->setChildrenCollapsible(false);
    // The navigation and list columns keep their widths; the right-most
    // pane takes every change of the window's size.
    m_wndOuterSplitter->setStretchFactor(0, 0);
    m_wndOuterSplitter->setStretchFactor(1, 1);
    m_bSplittersReady = true;
    m_pNavigationPane->InitEntries();
    connect(m_pNavigationPane, &CAnchorPane::entryActivated, this, &CMainFrame::OnNavigationEntry);
    connect(m_pNavigationPane->SyncInfoPage(), &CSyncInfoView::syncNowRequested, this, [this] { SyncNow(); });
    // The minimum size follows the two columns' widths.
    connect(m_pNavigationPane, &CAnchorPane::widthChanged, this, [this](int width) {
        if (m_bSplittersReady) {
            m_nNavigationWidth = width;
            UpdateMinimumSize();
        }
    });
    connect(m_wndInnerSplitter, &QSplitter::splitterMoved, this, [this](int, int) {
        if (m_view && m_view->RightPane() && m_view->UsesListWidth() && m_wndInnerSplitter->count() > 1) {
            m_nListWidth = m_wndInnerSplitter->sizes().first();
            UpdateMinimumSize();
        }
    });

    // A new display font widens or narrows every column's texts: the
    // minimum follows once the panes measured themselves again.
    connect(&CDisplayFonts::Instance(), &CDisplayFonts::changed, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (m_bSplittersReady && !m_bClosing)
                UpdateMinimumSize();
        });
    });

    int navigation = 0, list = 0;
    Prefs()->GetSplitterWidths(navigation, list);
    const QFontMetrics metrics(CAppMetrics::AppFont(10));
    // Dialog units: a quarter of the average character width.
    const int dialogUnit = std::max(1, metrics.averageCharWidth());
    m_nNavigationWidth = navigation > 0 ? navigation : 130 * dialogUnit / 4;
    m_nListWidth = list > 0 ? list : 201 * dialogUnit / 4;
    m_wndOuterSplitter->setSizes({m_nNavigationWidth, 2000});

    if (!ShowRecordsView(0))
        return false;
    UpdateMinimumSize();
    return true;
}

void CMainFrame::SetListWidth(int width)
{
    // The list takes its share of every change of the window's width; the
    // width kept is the one the user gave it, or every start would widen it
    // again by its share of the placement.
    const int inner = m_wndInnerSplitter ? m_wndInnerSplitter->width() : 0;
    if (inner != std::exchange(m_nInnerWidthSeen, inner))
        return;
    m_nListWidth = width;
    if (m_bSplittersReady && m_pNavigationPane)
        UpdateMinimumSize();
}

void CMainFrame::UpdateMinimumSize()
{
    if (!m_pNavigationPane || !m_wndRibbonBar || !m_wndCaptionBar)
        return;
    // Each column gives way down to its own minimum, whatever widths were
    // stored or dragged: the navigation and the list to what keeps their
    // texts whole, the details to their 500 pixels; so the window fits a
    // small screen.
    int list = 0;
    if (m_view && m_view->UsesListWidth() && m_view->LeftPane() && m_view->RightPane())
        list = m_view->LeftPane()->minimumSizeHint().width() + m_wndInnerSplitter->handleWidth();
    m_pNavigationPane->setMinimumWidth(m_pNavigationPane->GetMinWidth());
    const int navigation = m_pNavigationPane->minimumWidth() + m_wndOuterSplitter->handleWidth();
    const int width = navigation + list + DetailsMinimumWidth();
    int height = m_pNavigationPane->GetMinHeight() + m_wndRibbonBar->sizeHint().height() +
                 m_wndCaptionBar->sizeHint().height();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        height = std::min(height, screen->availableGeometry().height());
    setMinimumSize(width, height);
}

int CMainFrame::DetailsMinimumWidth() { return CAppMetrics::ScaledX(500); }

int CMainFrame::GetDetailsPaneWidth() const
{
    const QList<int> sizes = m_wndInnerSplitter ? m_wndInnerSplitter->sizes() : QList<int>();
    return sizes.size() > 1 ? sizes.at(1) : 0;
}

QAction* CMainFrame::MenuAction(int id) const
{
    for (QAction* action : findChildren<QAction*>())
        if (action->data().toInt() == id && action->shortcut().isEmpty())
            return action;
    return nullptr;
}

std::vector<int> CMainFrame::MenuItemIds() const
{
    std::vector<int> ids;
    for (QAction* action : m_appMenu->actions())
        if (!action->isSeparator())
            ids.push_back(action->data().toInt());
    return ids;
}

void CMainFrame::ShowBackupRestoreItems()
{
    // Backup and Restore stand between Received Records and Print.
    const QList<QAction*> actions = m_appMenu->actions();
    if (!actions.contains(m_pBackupItem))
        m_appMenu->insertAction(m_pPrintItem, m_pBackupItem);
    if (!m_appMenu->actions().contains(m_pRestoreItem))
        m_appMenu->insertAction(m_pPrintItem, m_pRestoreItem);
}

void CMainFrame::HideBackupRestoreItems()
{
    m_appMenu->removeAction(m_pBackupItem);
    m_appMenu->removeAction(m_pRestoreItem);
}

void CMainFrame::BringAppToFront()
{
    // While locked the unlock sheet is what comes to the front.
    if (m_bLocked) {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            modal->raise();
            modal->activateWindow();
        }
        return;
    }
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

void CMainFrame::CloseWithoutPrompt()
{
    m_bQuitWithoutPrompt = true;
    close();
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (m_bClosing) {
        event->accept();
        return;
    }
    if (!m_bQuitWithoutPrompt && !OfferToSave()) {
        event->ignore();
        return;
    }
    m_bClosing = true;
    m_autoLockTimer->Stop();
    // Workers may still ask this thread for a dialog; let them finish
    // before anything they use goes away.
    WaitForWorkers();
    m_wiFiSyncHost.StopAll();
    // After a wipe nothing of the user's may be written again.
    if (!vk::IsProgramEnding()) {
        Prefs()->SetSplitterWidths(m_nNavigationWidth, m_nListWidth);
        SaveMainWindowPlacement(this);
    }
    event->accept();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
        RestartUserIdleTimer();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- views

void CMainFrame::SetActiveView(int view)
{
    m_pNavigationPane->SetCurrentView(view);
    // The highlight always names the view shown, whoever switched it (the
    // account panel, the caption button, a dashboard list).
    m_pNavigationPane->SelectCurrentView();
    Prefs()->SetActiveView(view);
}

int CMainFrame::GetActiveView() const { return m_pNavigationPane ? m_pNavigationPane->GetCurrentView() : 0; }

bool CMainFrame::OfferToSave() { return !m_view || m_view->PromptSaveChanges(); }

bool CMainFrame::SwitchView(int number, int argument)
{
    const SFrameViewEntry* entry = FindFrameView(number);
    if (entry && entry->gate && !entry->gate(*this))
        return false;
    std::unique_ptr<IFrameView> view;
    if (entry && entry->factory)
        view = entry->factory(*this, argument);
    // Every view the program shows is registered at start-up; a number
    // without one keeps the view shown.
    if (!view)
        return false;

    // The old panes go with the old view; pointers to them end here.
    m_view.reset();
    QWidget* left = view->LeftPane();
    QWidget* right = view->RightPane();
    const int splitterWidth = m_wndInnerSplitter->width();
    m_wndInnerSplitter->ReplaceView(0, left, right && view->UsesListWidth() ? m_nListWidth : splitterWidth + 2000);
    if (right) {
        right->setMinimumWidth(DetailsMinimumWidth());
        m_wndInnerSplitter->ReplaceView(1, right, DetailsMinimumWidth());
        // A wider window widens the list with the details, each by its share,
        // so that names cut in a narrow list come whole; a narrower one takes
        // from both down to their minimums.
        m_wndInnerSplitter->setStretchFactor(0, 1);
        m_wndInnerSplitter->setStretchFactor(1, 1);
        m_wndInnerSplitter->setSizes({m_nListWidth, std::max(DetailsMinimumWidth(), splitterWidth - m_nListWidth)});
    } else {
        while (m_wndInnerSplitter->count() > 1) {
            QWidget* extra = m_wndInnerSplitter->widget(1);
            extra->hide();
            extra->setParent(nullptr);
            extra->deleteLater();
        }
        m_wndInnerSplitter->setStretchFactor(0, 1);
    }
    m_view = std::move(view);
    SetActiveView(number);
    m_wndCaptionBar->SetButtonText(entry ? entry->captionButton : QStringLiteral("  Add Record "));
    m_wndCaptionBar->SetMessage(QString());
    m_view->Activated();
    UpdateMinimumSize();
    return true;
}

bool CMainFrame::ShowRecordsView(int securityMode)
{
    if (m_view && GetActiveView() != kViewRecords && !OfferToSave())
        return false;
    if (!SwitchView(kViewRecords, securityMode))
        return false;
    m_nSecurityMode = securityMode;
    ShowSecurityCaption(securityMode);
    return true;
}

bool CMainFrame::ShowDashboard()
{
    if (!OfferToSave())
        return false;
    // With local or no sync the dashboard offers the move to cloud sync.
    const int method = Prefs()->GetSyncMethod();
    if (method == 2 || method == 3) {
        const auto& ask = FrameHooks().runSwitchToCloudDialog;
        const int answer = ask ? ask(this) : kStayLocal;
        if (answer == kSwitchToCloud) {
            GetAppState()->m_bDashboardLocalOnly = false;
            SwitchToCloudSync();
        } else if (answer == kStayLocal) {
            GetAppState()->m_bDashboardLocalOnly = true;
        } else {
            return false;
        }
    } else {
        GetAppState()->m_bDashboardLocalOnly = false;
    }
    return SwitchView(kViewDashboard, 0);
}

bool CMainFrame::ShowBackupsView(bool selectEntry)
{
    if (!OfferToSave())
        return false;
    // Cloud backups need cloud sync.
    const int method = Prefs()->GetSyncMethod();
    if (method == 2 || method == 3) {
        if (vk::ShowMessage(16, EPromptButtons::YesNo, EPromptIcon::Question) != kPromptYes)
            return false;
        // A failed switch has told the user; the view still shows.
        SwitchToCloudSync();
    }
    if (!SwitchView(kViewBackups, 0))
        return false;
    if (selectEntry)
        m_pNavigationPane->SelectCurrentView();
    return true;
}

bool CMainFrame::ShowSettingsView(int pane) { return OfferToSave() && SwitchView(kViewSettings, pane); }

bool CMainFrame::ShowTypesView() { return OfferToSave() && SwitchView(kViewTypes, 0); }

void CMainFrame::ShowSecurityCaption(int securityMode)
{
    static const char* const kTexts[] = {
        "",
        "You are viewing list of web logins with repeated password. Click Vellkeeper to view all your records",
        "You are viewing list of web logins with weak password. Click Vellkeeper to view all your records",
        "You are viewing list of web logins with old password. Click Vellkeeper to view all your records",
    };
    if (securityMode < 0 || securityMode > 3)
        securityMode = 0;
    m_wndCaptionBar->SetMessage(QString::fromLatin1(kTexts[securityMode]));
    m_wndCaptionBar->repaint();
}

void CMainFrame::EditCategories()
{
    if (!OfferToSave())
        return;
    const auto& run = FrameHooks().runEditCategories;
    if (run && run(this) && m_view && GetActiveView() == kViewRecords)
        m_view->RefreshContents();
}

void CMainFrame::OnNavigationEntry(int entry)
{
    // A click on the entry of the view shown keeps that view as it is; only
    // the records entry leaves a dashboard list for the whole list.
    if (entry == GetActiveView() && !(entry == kViewRecords && m_nSecurityMode != 0))
        return;
    switch (entry) {
    case CAnchorPane::kEntryRecords: ShowRecordsView(0); break;
    case CAnchorPane::kEntryDashboard: ShowDashboard(); break;
    case CAnchorPane::kEntryBackups: ShowBackupsView(false); break;
    case CAnchorPane::kEntrySettings: ShowSettingsView(0); break;
    case CAnchorPane::kEntryEditCategories: EditCategories(); break;
    case CAnchorPane::kEntryEditTypes: ShowTypesView(); break;
    case CAnchorPane::kEntryHelp: OpenWithShell(vk::SupportPageUrl().toString()); break;
    case CAnchorPane::kEntryLock: LockFromNavigation(); break;
    default: break;
    }
}

void CMainFrame::ShowFirstRecord()
{
    if (!m_view)
        return;
    m_view->HandleCommand(EFrameCommand::Redisplay);
    m_view->HandleCommand(EFrameCommand::Find);
}

#include "shell/ProgramWiring.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>

#include <thread>
#include <vector>

#include "cloud/CloudManager.h"
#include "cloud/ui/AccountDialogs.h"
#include "cloud/ui/AccountInfoView.h"
#include "cloud/ui/ShareDialogs.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/BaseItem.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Utilities.h"
#include "core/WalletSetAside.h"
#include "res/Prompts.h"
#include "shell/AnchorPane.h"
#include "shell/AppServices.h"
#include "shell/BackupsFrameView.h"
#include "shell/DashboardFrameView.h"
#include "shell/FrameHooks.h"
#include "shell/MainFrame.h"
#include "controls/ModalRunner.h"
#include "controls/ProgressDlg.h"
#include "controls/ProgramEnd.h"
#include "shell/TypesFrameView.h"
#include "shell/VellkeeperApp.h"
#include "views/ChangePwdDialog.h"
#include "views/ChooseIconDlg.h"
#include "views/EditItemsDlg.h"
#include "views/UnlockDlg.h"
#include "views/UpdatePasswordDialog.h"

namespace {

constexpr int kSyncWiFi = 2;

CMainFrame* Frame(QWidget* window)
{
    return qobject_cast<CMainFrame*>(window);
}

// After a password change: the backup is written on the frame's worker, so
// the window goes on meanwhile; without a frame, here.
void RunPasswordChangeBackup()
{
    if (CMainFrame* frame = CMainFrame::GetMainFrame())
        frame->StartBackupThread();
    else
        CMainFrame::CreateAutomaticBackup();
}

// At exit, once the window is gone: the backup is complete before the
// process ends, and a progress window says why it is still running. The
// write goes on another thread so that the progress window is drawn; what
// it cut, or that it failed, is told once it is done.
void RunExitBackup()
{
    if (!QCoreApplication::instance()) {
        CMainFrame::CreateBackup();
        return;
    }
    QEventLoop wait;
    bool ok = false;
    QStringList cutTexts;
    std::thread backup([&] {
        {
            auto progress = CProgressHandle::Start(nullptr);
            progress->SetText(QStringLiteral("Creating a backup..."));
            ok = CMainFrame::CreateBackup({}, &cutTexts);
        }
        QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
    });
    wait.exec();
    backup.join();
    CMainFrame::TellAutomaticBackup(ok, cutTexts);
}

SFrameHooks ProgramFrameHooks()
{
    SFrameHooks hooks;
    // The frame is hidden while locked, so the sheet stands on its own.
    hooks.runLockSheet = [](QWidget*) {
        CUnlockDlg sheet(nullptr, 0);
        sheet.SetLockSheet(true);
        return vk::RunModal(sheet) == QDialog::Accepted;
    };
    hooks.runUpdatePassword = [](QWidget* frame) {
        CUpdatePasswordDialog update(frame);
        return vk::RunModal(update) == QDialog::Accepted;
    };
    hooks.runActivateAccount = [](QWidget* frame) {
        CActivateDlg activate(frame);
        vk::RunModal(activate);
    };
    hooks.runSharedRecordsAlert = &vk::CProgramWiring::RunSharedRecordsAlert;
    hooks.runEditCategories = [](QWidget* frame) {
        CEditItemsDlg edit(CDatabaseObj::GetInstance(), CBaseItem::kListCategories, frame);
        edit.SetStartSync([] {
            if (CMainFrame* main = CMainFrame::GetMainFrame())
                main->StartBackgroundSync();
        });
        vk::RunModal(edit);
        return edit.Changed();
    };
    hooks.runSwitchToCloudDialog = [](QWidget* frame) {
        CSwitchToCloudDlg ask(frame);
        return vk::RunModal(ask);
    };
    hooks.refreshCloudViews = [](QWidget* window) {
        if (CMainFrame* frame = Frame(window))
            CDashboardFrameView::RefreshAfterSync(*frame);
    };
    hooks.markAllForUpload = [] { vk::CProgramWiring::MarkAllForUpload(); };
    hooks.downloadChanges = [] { CCloudManager::GetInstance()->DownloadChanges(); };
    hooks.uploadChanges = [] { CCloudManager::GetInstance()->UploadChanges(); };
    hooks.reloadIconLists = [] {
        if (CVellkeeperApp* app = CVellkeeperApp::GetInstance())
            app->LoadIconLists();
    };
    return hooks;
}

// The account panel of the navigation pane; a click on it opens the
// account's settings.
QWidget* MakeAccountPage(QWidget* parent)
{
    auto* page = new CAccountInfoView(parent);
    QObject::connect(page, &CAccountInfoView::settingsRequested, page, [](int pane) {
        if (CMainFrame* frame = CMainFrame::GetMainFrame())
            frame->ShowSettingsView(pane);
    });
    return page;
}

} // namespace

namespace vk {

CProgramWiring::CProgramWiring(bool windowed)
{
    InstallAppServices(windowed);
    FrameHooks() = ProgramFrameHooks();
    CDashboardFrameView::Register();
    CAnchorPane::SetAccountPageFactory(&MakeAccountPage);
    CTypesFrameView::Register();
    CBackupsFrameView::Register();
    CChooseIconDlg::SetProgramIcons({[](int size) -> const CResourceImageList* {
                                         CVellkeeperApp* app = CVellkeeperApp::GetInstance();
                                         if (!app)
                                             return nullptr;
                                         return size == 64 ? &app->IconList64() : &app->IconList48();
                                     },
                                     [] {
                                         if (CVellkeeperApp* app = CVellkeeperApp::GetInstance())
                                             app->LoadIconLists();
                                     }});
    CChangePwdDialog::SetBackupRoutine(&RunPasswordChangeBackup);
    CActivateDlg::SetCloudLogin([] {
        if (CMainFrame* frame = CMainFrame::GetMainFrame())
            frame->CloudLogin();
    });
    // A wipe ends the program at once; the frame's workers go first.
    AddProgramEndHook(&CProgramWiring::StopFrameWorkers);
    // The wallet set aside at the restart: the main window closes first.
    SetWalletAsideHandler([] {
        if (CMainFrame* frame = CMainFrame::GetMainFrame())
            frame->CloseForWalletAside();
    });
}

CProgramWiring::~CProgramWiring()
{
    SetWalletAsideHandler({});
    CActivateDlg::SetCloudLogin({});
    CChangePwdDialog::SetBackupRoutine({});
    CAnchorPane::SetAccountPageFactory({});
    CChooseIconDlg::SetProgramIcons({});
    UnregisterFrameView(kViewTypes);
    UnregisterFrameView(kViewBackups);
    UnregisterFrameView(kViewDashboard);
    FrameHooks() = SFrameHooks();
    RemoveAppServices();
}

CVellkeeperApp::Options CProgramWiring::AppOptions()
{
    CVellkeeperApp::Options options;
    options.makeFrame = []() -> QWidget* {
        auto* frame = new CMainFrame;
        if (!frame->LoadFrame()) {
            delete frame;
            return nullptr;
        }
        return frame;
    };
    options.frameStarted = [](QWidget* window) {
        CMainFrame* frame = Frame(window);
        if (!frame)
            return;
        frame->ShowFirstRecord();
        GetAppState()->m_bDashboardStale = true;
        frame->CloudLogin();
        if (CAppPrefMgr::GetInstance()->GetPrefs()->GetSyncMethod() == kSyncWiFi)
            frame->StartWiFiSync();
        frame->StartAutoLockTimer();
    };
    // No activity handler: the frame watches the program's input itself and
    // restarts its auto-lock timer, so a second restart per event is saved.
    options.exitBackup = &RunExitBackup;
    options.importSamples = [] { return CUtilities::GetInstance()->ImportSampleData(); };
    options.stopWorkers = &CProgramWiring::StopFrameWorkers;
    return options;
}

void CProgramWiring::RunSharedRecordsAlert()
{
    CMainFrame* frame = CMainFrame::GetMainFrame();
    if (!frame)
        return;
    CSharedRecordsAlert alert(frame);
    // "Import now" opens the waiting shares once the alert is gone.
    if (vk::RunModal(alert) == QDialog::Accepted && CMainFrame::GetMainFrame() == frame)
        frame->OnFetchSharedRecords();
}

bool CProgramWiring::MarkAllForUpload()
{
    const auto wallet = CDatabaseObj::GetInstance();
    // Not between another road's merge and its write (an import's): the
    // save below would write its items half-way. Taken before the item lock.
    const auto changes = wallet->TryLockChanges(std::chrono::seconds(10));
    if (!changes.owns_lock())
        return false;
    auto lock = wallet->LockItems();
    CBaseList* lists[] = {&wallet->GetCategoryList(), &wallet->GetTypesList(), &wallet->GetRecordList()};
    std::vector<std::pair<CBaseItem*, bool>> before;
    for (CBaseList* list : lists) {
        for (int i = 0; i < list->GetCount(); ++i) {
            CBaseItem* item = list->GetAt(i);
            before.emplace_back(item, item->IsSynced());
        }
        list->SetChangedMarks(true);
    }
    if (wallet->Save())
        return true;
    for (const auto& [item, synced] : before)
        item->SetSynced(synced);
    return false;
}

void CProgramWiring::StopFrameWorkers()
{
    CMainFrame* frame = CMainFrame::GetMainFrame();
    if (!frame)
        return;
    frame->WiFiSyncHost().StopAll();
    frame->WaitForWorkers();
}

int RunProgram(bool windowed, const std::function<void(CVellkeeperApp::Options&)>& adjust)
{
    CProgramWiring wiring(windowed);
    CVellkeeperApp::Options options = CProgramWiring::AppOptions();
    if (adjust)
        adjust(options);
    // The program ends with its main window (CVellkeeperApp sees it close),
    // not with the last visible window: the frame is hidden while the unlock
    // sheet and its messages come and go.
    QApplication::setQuitOnLastWindowClosed(false);
    int result = 0;
    for (;;) {
        {
            CVellkeeperApp app(options);
            const bool started = app.InitInstance();
            if (started)
                result = QApplication::exec();
            app.ExitInstance(started);
        }
        CDatabaseObj::ReleaseInstance();
        // The wallet was to be set aside while the program had it open: it is
        // closed now, and the program starts again over the new one.
        QString accountPassword;
        if (IsProgramEnding() || !TakeWalletAsideRequest(accountPassword))
            return result;
        const SWalletSetAside aside = SetWalletAside(accountPassword);
        accountPassword.fill(QChar(0));
        CDatabaseObj::ReleaseInstance();
        if (aside.done)
            ShowText(QStringLiteral("Your records are now taken from your Vellkeep account. The earlier wallet of "
                                    "this computer, its attachments and its backups were kept in:\n%1\n\nVellkeeper "
                                    "starts again: enter your account's current password.")
                         .arg(QDir::toNativeSeparators(aside.folder)),
                     EPromptButtons::Ok, EPromptIcon::Information);
        else
            ShowText(QStringLiteral("The wallet on this computer could not be set aside, so nothing was changed. "
                                    "Please check that its folder can be written. Vellkeeper starts again."),
                     EPromptButtons::Ok, EPromptIcon::Error);
    }
}

} // namespace vk

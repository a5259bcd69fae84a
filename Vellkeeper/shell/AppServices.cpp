/*
 * Small adapters let the cloud client and the core call each other through interfaces: the cloud
 * client gets the wallet's credentials and a way to reach the user, the core gets the cloud
 * password change. InstallAppServices registers them and RemoveAppServices withdraws them. The
 * adapters have no fields and look up their target on each call. Since calls may come from
 * workers, cursor changes are guarded by a thread check and the icon reload is posted.
 */
#include "shell/AppServices.h"

#include <QApplication>
#include <QThread>

#include <memory>

#include "cloud/CloudManager.h"
#include "controls/GuiCall.h"
#include "core/CloudAccountService.h"
#include "core/DatabaseObj.h"
#include "core/GuiServices.h"
#include "core/Log.h"
#include "core/SQLiteDBWrapper.h"
#include "res/Prompts.h"
#include "shell/MainFrame.h"
#include "shell/MessageBoxPrompts.h"
#include "shell/QtGuiServices.h"
#include "shell/VellkeeperApp.h"

namespace {

bool OnGuiThread()
{
    // The cast gives null both without an application object and with a plain QCoreApplication, so
    // a run without widgets never counts as the GUI thread.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

class CWalletForCloud : public ICloudWallet {
public:
    QString GetPassword() const override { return CDatabaseObj::GetInstance()->GetPassword(); }
    void SetKey1(const QString& email) override { CDatabaseObj::GetInstance()->SetKey1(email); }
    std::string GetKey1() const override { return CDatabaseObj::GetInstance()->GetKey1Email(); }
};

class CCloudMessages : public ICloudUserInterface {
public:
    // The prompts service carries a message from a worker to the GUI thread.
    void ShowMessage(int /*id*/, const QString& text, ECloudMessageIcon icon) override
    {
        // Any icon other than Information is shown as no icon.
        vk::ShowText(text, EPromptButtons::Ok,
                     icon == ECloudMessageIcon::Information ? EPromptIcon::Information : EPromptIcon::None);
    }
    // Requests also run on workers, where the cursor must not be touched.
    void BeginWaitCursor() override
    {
        // Override cursors form a stack, so begin and end must run on the same thread: a begin
        // skipped on a worker but ended on the GUI thread would pop a cursor set elsewhere.
        if (OnGuiThread())
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    void EndWaitCursor() override
    {
        if (OnGuiThread())
            QApplication::restoreOverrideCursor();
    }
    void PostAccountInfoChanged() override
    {
        // With no main frame there is nothing to refresh, and the notice is dropped rather than
        // kept for later.
        if (CMainFrame* frame = CMainFrame::GetMainFrame())
            frame->PostFrameMessage(vk::msg::WM_ACCOUNT_INFO_CHANGED);
    }
    void ReloadIconLists() override
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        vk::PostToGui(app, [] {
            // Looked up when the posted call runs, not when it is queued, since the program object
            // may have gone in between.
            if (CVellkeeperApp* program = CVellkeeperApp::GetInstance())
                program->LoadIconLists();
        });
    }
};

class CCloudAccountForCore : public ICloudAccountService {
public:
    int SavePassword(const QString& current, const QString& next, const QString& hint) override
    {
        return CCloudManager::GetInstance()->SavePassword(current, next, hint);
    }
    int SavePasswordOffline(const QString& current, const QString& next, const QString& hint) override
    {
        return CCloudManager::GetInstance()->SavePasswordOffline(current, next, hint);
    }
    void UploadChanges() override { CCloudManager::GetInstance()->UploadChanges(); }
    void DownloadChanges() override { CCloudManager::GetInstance()->DownloadChanges(); }
};

// The wallet could not load its database library: the user is told (the
// prompts service carries it over from a worker), and it is logged.
void ShowLibraryLoadFailure(const char* text, const char* /*caption*/)
{
    WriteLog(text);
    vk::ShowText(QString::fromUtf8(text), EPromptButtons::Ok, EPromptIcon::Error);
}

// Owns the prompts object, as SetPrompts is given only a raw pointer. Being non-null also records
// that the windowed services were installed.
std::unique_ptr<CMessageBoxPrompts> g_prompts;

} // namespace

namespace vk {

void InstallAppServices(bool windowed)
{
    CCloudManager::SetWallet(std::make_shared<CWalletForCloud>());
    CCloudManager::SetUserInterface(std::make_shared<CCloudMessages>());
    SetCloudAccountService(std::make_shared<CCloudAccountForCore>());
    CSQLiteDBWrapper::SetLoadFailureHandler(&ShowLibraryLoadFailure);
    if (windowed) {
        SetGuiServices(std::make_shared<CQtGuiServices>());
        g_prompts = std::make_unique<CMessageBoxPrompts>();
        SetPrompts(g_prompts.get());
    }
}

void RemoveAppServices()
{
    CCloudManager::SetWallet(nullptr);
    CCloudManager::SetUserInterface(nullptr);
    SetCloudAccountService(nullptr);
    CSQLiteDBWrapper::SetLoadFailureHandler(nullptr);
    // After a non-windowed install this is empty, so a prompts service set by the caller stays in
    // place. The pointer is withdrawn before the object is destroyed, or the registered one would
    // dangle.
    if (g_prompts) {
        SetPrompts(nullptr);
        g_prompts.reset();
        SetGuiServices(nullptr);
    }
}

} // namespace vk

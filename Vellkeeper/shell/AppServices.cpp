#include "shell/AppServices.h"

#include <QApplication>

#include <memory>

#include "cloud/CloudManager.h"
#include "core/CloudAccountService.h"
#include "core/DatabaseObj.h"
#include "core/GuiServices.h"
#include "res/Prompts.h"
#include "shell/MessageBoxPrompts.h"
#include "shell/QtGuiServices.h"

namespace {

class CWalletForCloud : public ICloudWallet {
public:
    QString GetPassword() const override { return CDatabaseObj::GetInstance()->GetPassword(); }
    void SetKey1(const QString& email) override { CDatabaseObj::GetInstance()->SetKey1(email); }
};

class CCloudMessages : public ICloudUserInterface {
public:
    void ShowMessage(int /*id*/, const QString& text, ECloudMessageIcon icon) override
    {
        vk::ShowText(text, EPromptButtons::Ok,
                     icon == ECloudMessageIcon::Information ? EPromptIcon::Information : EPromptIcon::None);
    }
    void BeginWaitCursor() override
    {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    void EndWaitCursor() override
    {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            QApplication::restoreOverrideCursor();
    }
    void PostAccountInfoChanged() override {}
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
    // The change reaches the other devices with the next sync.
    void UploadChanges() override {}
    void DownloadChanges() override {}
};

std::unique_ptr<CMessageBoxPrompts> g_prompts;

} // namespace

namespace vk {

void InstallAppServices(bool windowed)
{
    CCloudManager::SetWallet(std::make_shared<CWalletForCloud>());
    CCloudManager::SetUserInterface(std::make_shared<CCloudMessages>());
    SetCloudAccountService(std::make_shared<CCloudAccountForCore>());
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
    if (g_prompts) {
        SetPrompts(nullptr);
        g_prompts.reset();
    }
}

} // namespace vk

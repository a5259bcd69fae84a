// The world of a start-up or unlock test: a throw-away home (so the real
// wallet lives in a temporary data folder), fresh preferences, the fake cloud
// service over HTTPS on 127.0.0.1, a switchable connectivity answer, scripted
// prompts and dialogs, and the program's services plugged together.
#pragma once

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "FakeCloudCodec.h"
#include "FakeCloudService.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudSettings.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Utilities.h"
#include "res/Prompts.h"
#include "core/GuiServices.h"
#include "shell/AppServices.h"
#include "shell/QtGuiServices.h"
#include "controls/ProgramEnd.h"
#include "support/ScriptedDialogs.h"
#include "support/TempHome.h"
#include "views/UnlockAttempt.h"
#include "views/UpdatePasswordDialog.h"

namespace vktest {

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CAppPrefMgr::Options options;
        options.isRemovable = [](const QString&) { return false; };
        CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
        CDatabaseObj::ReleaseInstance();
        online = true;
        CUtilities::SetConnectivityProbe([this] { return online.load(); });
        GetAppState()->SetSessionCookie("");
        GetAppState()->m_nPasswordTime = 0;
        CAppPrefMgr::GetInstance()->m_nLastLoginStatus = 0;
        CUnlockAttempt::ResetFailedCount();
        CUpdatePasswordDialog::ResetFailedCount();
        vk::ResetProgramEnd();

        service.Start();
        CCloudSettings settings;
        settings.baseAddress = service.BaseAddress();
        settings.caFile = service.WriteCaFile(home.Base() + "/ca.pem");
        settings.connectTimeoutSeconds = 5;
        SetCloudSettings(settings);
        vk::InstallAppServices(false);
        SetGuiServices(std::make_shared<CQtGuiServices>(QStringLiteral(VK_TEST_BINARY_DIR "/bin")));
    }

    void TearDown() override
    {
        vk::RemoveAppServices();
        SetGuiServices(nullptr);
        CDatabaseObj::ReleaseInstance();
        CUtilities::SetConnectivityProbe({});
        service.Stop();
        // A table of cases runs TearDown and SetUp between rows: each row
        // starts on an empty data folder.
        QDir(CAppPrefMgr::GetInstance()->GetRootFolder()).removeRecursively();
        CAppPrefMgr::SetInstance(nullptr);
        vk::ResetProgramEnd();
    }

public:
    static std::shared_ptr<CINIAppPrefs> Prefs() { return CAppPrefMgr::GetInstance()->GetPrefs(); }
    static std::shared_ptr<CDatabaseObj> Wallet() { return CDatabaseObj::GetInstance(); }

    // An account of the fake service.
    peers::FakeAccount AddAccount(const std::string& email, const std::string& password, int syncMethod = 1)
    {
        peers::FakeAccount account;
        account.email = email;
        account.passwordHash = peers::HashPassword(password);
        account.uuid = "uuid-" + email;
        account.syncMethod = syncMethod;
        account.passwordTime = 1700000000;
        service.Accounts().Put(account);
        return account;
    }

    // This computer already unlocked the account once with the password.
    void SetUpKnownComputer(const std::string& email, const QString& password)
    {
        CAppPrefMgr::GetInstance()->SetAccountEmail(QString::fromStdString(email));
        Wallet()->SetKey1(QString::fromStdString(email));
        ASSERT_TRUE(Wallet()->SetPassword(password));
        Prefs()->SetLocalPasswordCheck();
        Prefs()->SetSyncMethod(1);
    }

    static peers::FakeReply Json(const std::string& body) { return peers::FakeReply{200, body, {}}; }

    TempHome home;
    peers::FakeCloudService service;
    std::atomic<bool> online{true};
    CScriptedPrompts prompts;
};

} // namespace vktest

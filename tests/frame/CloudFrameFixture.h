// The fake cloud service on loopback for the frame tests: one account,
// named by the open wallet and holding the wallet's password, that the cloud
// client has signed in to (others may be added); its messages reach the
// scripted prompts.
#pragma once

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FakeCloudCodec.h"
#include "FakeCloudService.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudSettings.h"
#include "cloud/CloudUserInterface.h"
#include "cloud/CloudWallet.h"
#include "cloud/SyncCells.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/UID.h"
#include "core/Bytes.h"
#include "core/Utilities.h"
#include "res/Prompts.h"

namespace frametest {

// The open wallet's master password, as the program hands it to the client.
class CWalletForCloud : public ICloudWallet {
public:
    QString GetPassword() const override { return CDatabaseObj::GetInstance()->GetPassword(); }
    void SetKey1(const QString&) override {}
    std::string GetKey1() const override { return CDatabaseObj::GetInstance()->GetKey1Email(); }
};

// Cloud messages reach the prompts, as in the program.
class CPromptCloudUi : public ICloudUserInterface {
public:
    void ShowMessage(int, const QString& text, ECloudMessageIcon icon) override
    {
        vk::ShowText(text, EPromptButtons::Ok,
                     icon == ECloudMessageIcon::Information ? EPromptIcon::Information : EPromptIcon::None);
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void PostAccountInfoChanged() override {}
    void ReloadIconLists() override {}
};

class CFrameCloud {
public:
    static inline const QString kEmail = QStringLiteral("ada@example.org");

    // After the records fixture's set-up: the wallet's folder and password.
    void Start(const std::string& folder, const QString& password)
    {
        CUtilities::SetConnectivityProbe([] { return true; });
        GetAppState()->SetSessionCookie("");
        service.SetClock([this] { return clock.load(); });
        service.Start();
        started = true;
        CCloudSettings settings;
        settings.baseAddress = service.BaseAddress();
        settings.caFile = service.WriteCaFile(folder + "/ca.pem");
        settings.connectTimeoutSeconds = 5;
        SetCloudSettings(settings);
        AddAccount(kEmail, password);
        // The wallet names its account; backups and synced items belong to it.
        ASSERT_TRUE(CDatabaseObj::GetInstance()->SetKey1(kEmail));
        CCloudManager::SetWallet(std::make_shared<CWalletForCloud>());
        CCloudManager::SetUserInterface(std::make_shared<CPromptCloudUi>());
        CAppPrefMgr::GetInstance()->SetAccountEmail(kEmail);
        CAppPrefMgr::GetInstance()->GetPrefs()->SetSyncMethod(1);
        ASSERT_EQ(CCloudManager::GetInstance()->Login(QString()), 1);
    }
    // Before the records fixture's tear-down, once the frame is gone.
    void Stop()
    {
        if (!started)
            return;
        service.Sync().SetScriptHook(nullptr);
        CCloudManager::SetWallet(nullptr);
        CCloudManager::SetUserInterface(nullptr);
        GetAppState()->SetSessionCookie("");
        service.Stop();
        started = false;
    }

    // An account of the service on the cloud method, with its password.
    void AddAccount(const QString& email, const QString& password)
    {
        peers::FakeAccount account;
        account.email = email.toStdString();
        account.passwordHash = peers::HashPassword(password.toStdString());
        account.uuid = "uuid-" + account.email.substr(0, account.email.find('@'));
        account.syncMethod = 1;
        service.Accounts().Put(account);
    }

    // A backup of what the service holds now, an hour after the last one.
    std::string MakeBackup(bool lock = false)
    {
        clock += 3600;
        const std::string id =
            service.Backups().Make(kEmail.toStdString(), service.Sync().Get(kEmail.toStdString()), clock.load());
        if (lock)
            service.Backups().Lock(kEmail.toStdString(), id, true);
        return id;
    }

    // A record another computer sent: its title and notes under the wallet's
    // key, in a type and category the wallet has.
    void PutRecord(std::uint32_t recordId, const CUID& uid, const QString& title, const CUID& type,
                   const CUID& category)
    {
        const auto cipher = [](const QString& text) { return cloud::EncodeCell(UserBytes(text)); };
        std::vector<std::string> cells = {cloud::EncodeCell(CUID::FormatHex(uid)),
                                          cloud::EncodeCell(std::to_string(recordId)),
                                          cloud::EncodeCell(CUID::FormatHex(category)),
                                          cloud::EncodeCell(CUID::FormatHex(type)), cipher(title)};
        for (int i = 2; i <= 9; ++i)
            cells.push_back(cipher(QString()));
        cells.push_back(cipher(QStringLiteral("2013-05-01 10:20:30 +0200")));
        cells.push_back(cipher(title + QStringLiteral(" notes")));
        for (const char* cell : {"0", "0", "1601", "0"})
            cells.push_back(cloud::EncodeCell(std::string(cell)));
        const long now = clock.load();
        service.Sync().Update(kEmail.toStdString(), [&](peers::FakeSyncAccount& account) {
            account.records[recordId] = {cells, std::vector<std::string>(12), false, now};
        });
    }

    peers::FakeCloudService service;
    std::atomic<long> clock{1700000000};
    bool started = false;
};

} // namespace frametest

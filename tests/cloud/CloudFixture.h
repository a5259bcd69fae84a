// The set-up every cloud client test shares: a throw-away home with fresh
// preferences, the fake cloud service over HTTPS on 127.0.0.1 with the run's
// own certificate authority, a switchable connectivity answer, and a wallet
// and user interface that record what the client asks of them.
#pragma once

#include <gtest/gtest.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "FakeCloudCodec.h"
#include "FakeCloudService.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudSettings.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/INIAppPrefs.h"
#include "core/Utilities.h"
#include "support/TempHome.h"

namespace cloudtest {

// Plays the open wallet: a test sets password, which the client reads through GetPassword, and
// finds in key1 the last address the client handed over.
class RecordingWallet : public ICloudWallet
{
public:
    QString GetPassword() const override { return password; }
    void SetKey1(const QString& email) override { key1 = email; }
    std::string GetKey1() const override { return key1.toLatin1().toStdString(); }

    QString password;
    QString key1;
};

struct ShownMessage
{
    int id;
    QString text;
    ECloudMessageIcon icon;
};

// Messages are kept under the mutex and the counters are atomic, so the client may call from
// another thread. waitDepth goes up and down and has to be back at 0 when a message appears and
// when the test ends; waits only grows with each wait, so it tells how many there were in all.
class RecordingUi : public ICloudUserInterface
{
public:
    void ShowMessage(int id, const QString& text, ECloudMessageIcon icon) override
    {
        std::lock_guard lock(mutex);
        // A message under the wait cursor would be a fault of its own.
        EXPECT_EQ(waitDepth, 0) << "message " << id << " shown under the wait cursor";
        messages.push_back({id, text, icon});
    }
    void BeginWaitCursor() override { ++waitDepth; ++waits; }
    void EndWaitCursor() override { --waitDepth; }
    void PostAccountInfoChanged() override { ++accountInfoChanged; }
    void ReloadIconLists() override { ++iconReloads; }

    std::vector<int> MessageIds() const
    {
        std::lock_guard lock(mutex);
        std::vector<int> ids;
        for (const auto& m : messages)
            ids.push_back(m.id);
        return ids;
    }

    mutable std::mutex mutex;
    std::vector<ShownMessage> messages;
    std::atomic<int> waitDepth{0};
    std::atomic<int> waits{0};
    std::atomic<int> iconReloads{0};
    std::atomic<int> accountInfoChanged{0};
};

// Preferences, probe, wallet and user interface are set for the whole process, so SetUp installs
// them for each test and TearDown takes them out again.
class CloudTest : public testing::Test
{
protected:
    void SetUp() override
    {
        CAppPrefMgr::Options options;
        options.isRemovable = [](const QString&) { return false; };
        CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
        online = true;
        CUtilities::SetConnectivityProbe([this] { return online.load(); });
        // The application state outlives a test, and a cookie left from an earlier sign-in would
        // be sent with this test's requests.
        GetAppState()->SetSessionCookie("");
        GetAppState()->m_bSharedRecordsWaiting = false;
        GetAppState()->m_nPasswordTime = 0;

        // Comes before the settings, which take the running service's address and certificate
        // file.
        service.Start();
        CCloudSettings settings;
        settings.baseAddress = service.BaseAddress();
        settings.caFile = service.WriteCaFile(home.Base() + "/ca.pem");
        settings.connectTimeoutSeconds = 5;
        SetCloudSettings(settings);

        wallet = std::make_shared<RecordingWallet>();
        ui = std::make_shared<RecordingUi>();
        CCloudManager::SetWallet(wallet);
        CCloudManager::SetUserInterface(ui);
    }

    void TearDown() override
    {
        EXPECT_EQ(ui->waitDepth, 0) << "wait cursor left on";
        CCloudManager::SetWallet(nullptr);
        CCloudManager::SetUserInterface(nullptr);
        // The probe captured this fixture and must not be called once it is gone.
        CUtilities::SetConnectivityProbe({});
        service.Stop();
        CAppPrefMgr::SetInstance(nullptr);
    }

    CCloudManager& Cloud() { return *CCloudManager::GetInstance(); }
    std::shared_ptr<CINIAppPrefs> Prefs() { return CAppPrefMgr::GetInstance()->GetPrefs(); }

    // An account of the fake service, and the same e-mail in the preferences.
    peers::FakeAccount AddAccount(const std::string& email, const std::string& password)
    {
        peers::FakeAccount account;
        account.email = email;
        account.passwordHash = peers::HashPassword(password);
        account.uuid = "uuid-" + email;
        // Method 1 and the time below are what a sign-in brings into the preferences, unless the
        // test changes the returned copy and puts it again.
        account.syncMethod = 1;
        account.passwordTime = 1700000000;
        service.Accounts().Put(account);
        CAppPrefMgr::GetInstance()->SetAccountEmail(QString::fromStdString(email));
        return account;
    }

    // Nothing checks that the body is JSON; tests also send plain text this way, with status 200.
    static peers::FakeReply Json(const std::string& body) { return peers::FakeReply{200, body, {}}; }

    // The single request the script received since the last ClearRequests.
    peers::RecordedRequest OnlyRequest(const std::string& script)
    {
        const auto requests = service.RequestsTo(script);
        // A wrong count fails the test but does not stop it, so an empty list gives an empty
        // record instead of a read past its end.
        EXPECT_EQ(requests.size(), 1u) << script;
        return requests.empty() ? peers::RecordedRequest{} : requests.back();
    }

    // E gives the encrypted form most members travel in; B is plain Base64, which login.php gets
    // for its strDevice members.
    static std::string E(const std::string& text) { return peers::EncodeBuiltin(text); }
    static std::string B(const std::string& text) { return peers::Base64Encode(text); }

    // Declared before service, so it is destroyed after it; the certificate file lies in this
    // directory.
    vktest::TempHome home;
    peers::FakeCloudService service;
    std::atomic<bool> online{true};
    std::shared_ptr<RecordingWallet> wallet;
    std::shared_ptr<RecordingUi> ui;
};

}  // namespace cloudtest

// The cloud client pointed at the project's fake service on loopback, as
// the tests that sign in need it: the service started, no session held yet,
// the client trusting the service's own certificate; and an account of the
// service on the cloud method.
#pragma once

#include <string>

#include "FakeCloudCodec.h"
#include "FakeCloudService.h"
#include "cloud/CloudSettings.h"
#include "core/AppState.h"

namespace vktest {

// Starts the service and points the client at it; the certificate file is
// written into `folder`.
inline void UseFakeService(peers::FakeCloudService& service, const std::string& folder)
{
    GetAppState()->SetSessionCookie("");
    service.Start();
    CCloudSettings settings;
    settings.baseAddress = service.BaseAddress();
    settings.caFile = service.WriteCaFile(folder + "/ca.pem");
    settings.connectTimeoutSeconds = 5;
    SetCloudSettings(settings);
}

// An account on the cloud method whose password was last set at
// `passwordTime`.
inline peers::FakeAccount PutCloudAccount(peers::FakeCloudService& service, const std::string& email,
                                          const std::string& password, const std::string& uuid,
                                          long passwordTime = 1700000000)
{
    peers::FakeAccount account;
    account.email = email;
    account.passwordHash = peers::HashPassword(password);
    account.uuid = uuid;
    account.syncMethod = 1;
    account.passwordTime = passwordTime;
    service.Accounts().Put(account);
    return account;
}

} // namespace vktest

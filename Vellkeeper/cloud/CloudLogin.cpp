// Sign-in and session close of CCloudManager.
#include "cloud/CloudHelpers.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudReply.h"
#include "cloud/CloudRequest.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/INIAppPrefs.h"
#include "core/Utilities.h"

using namespace cloud;

bool CCloudManager::IsAcceptedStatus(int status)
{
    switch (status) {
    case 1: case 9: case 10: case 12: case 13: case 14: case 16:
        return true;
    default:
        return false;
    }
}

bool CCloudManager::AccountHasOtherPassword(int status)
{
    return status > 0 && !IsAcceptedStatus(status) && status != 3 && status != 7;
}

int CCloudManager::Login(const QString& password)
{
    auto manager = CAppPrefMgr::GetInstance();
    auto prefs = manager->GetPrefs();
    if (prefs->GetOfflineMode() != 0)
        return 9;
    // Without the service nothing is known about this password: the caller
    // decides with the local verifier, never with a code stored earlier.
    if (!IsConnected())
        return -2;

    CUtilities* util = CUtilities::GetInstance();
    QString secret = password;
    if (secret.isEmpty()) {
        if (auto wallet = Wallet())
            secret = wallet->GetPassword();
    }
    const int twoFactor = (prefs->GetTwoFactorEnabled() != 0 && prefs->GetTwoFactorVerified() == 0 &&
                           !prefs->GetLocalPasswordCheck())
                              ? 1
                              : 0;
    const std::string deviceId = prefs->GetDeviceId();
    const std::string computer = ToUtf8(util->GetComputerName());
    const std::string body = CJsonBody(EJsonSeparator::BlankAfterFirst)
                                 .Add("userName", EncodeBuiltinKey(ToAnsi(manager->GetAccountEmail())))
                                 .Add("password", EncodeBuiltinKey(ToAnsi(secret)))
                                 .Add("int2Factor", std::to_string(twoFactor))
                                 .Add("strDeviceUid", EncodeBase64(deviceId))
                                 .Add("strDeviceName", EncodeBase64(computer))
                                 .Add("strDeviceModel", "")
                                 .Add("strDeviceOs", EncodeBase64(util->GetOSName()))
                                 .Add("strDeviceOsVer", EncodeBase64(util->GetOSVersion()))
                                 .Add("signinPlatform", EncodeBuiltinKey("WD"))
                                 .Add("signinVersion", EncodeBuiltinKey(ToAnsi(util->GetAppVersion())))
                                 .Add("deviceCode", EncodeBuiltinKey(deviceId))
                                 .Add("deviceName", EncodeBuiltinKey(computer))
                                 .Text();
    const SExchange exchange = Send("login.php", SyncQuery(), body, ECookie::None);
    if (exchange.result < 1)
        return exchange.result;

    CCloudReply reply;
    int auth = 0;
    std::string syncMethodText, passwordTimeText;
    if (!ParseReply(exchange, reply) || !reply.GetInt("auth", auth) || !reply.GetText("syncMethod", syncMethodText) ||
        !reply.GetText("passwordTime", passwordTimeText))
        return -1;

    prefs->SetAuthStatus(auth);
    const int syncMethod = static_cast<int>(LeadingNumber(syncMethodText));
    manager->m_nSyncMethod = syncMethod;
    if (syncMethod != prefs->GetSyncMethod() && syncMethod == 1)
        prefs->SetCloudSetupPending(1);
    prefs->SetSyncMethod(syncMethod);
    const int passwordTime = static_cast<int>(LeadingNumber(passwordTimeText));
    prefs->SetSyncTime(passwordTime, false);
    // What the sign-in heard is the account's time now: the take-over of a
    // password changed elsewhere, which follows its sign-in, notes it so
    // (the last account check's may be older, or none when it failed).
    if (passwordTime > 0)
        GetAppState()->m_nPasswordTime = passwordTime;
    std::string checkId;
    if (exchange.reply.find("int2FactorUid") != std::string::npos && reply.GetText("int2FactorUid", checkId) &&
        !checkId.empty())
        prefs->SetTwoFactorUid(static_cast<int>(LeadingNumber(checkId)));
    return auth;
}

int CCloudManager::CloseSession()
{
    // The service must learn which session ends, so the session cookie goes
    // with it as the one cookie line of the request; no layer below adds
    // cookies of its own.
    return Send("closeSession.php", "", "", ECookie::Last).result;
}

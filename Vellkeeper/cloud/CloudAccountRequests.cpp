// Account creation and maintenance requests of CCloudManager.
#include "cloud/CloudHelpers.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudMessages.h"
#include "cloud/CloudReply.h"
#include "cloud/CloudRequest.h"
#include "core/AppPrefMgr.h"
#include "core/INIAppPrefs.h"
#include "core/Utilities.h"

using namespace cloud;

namespace {

// Reads the account e-mail anew on each call, so a request carries the address valid when its body
// is built.
std::string AccountNameField()
{
    return EncodeBuiltinKey(ToAnsi(CAppPrefMgr::GetInstance()->GetAccountEmail()));
}

// The body shared by the requests that need no more than the account: blocking it, mailing the
// hint and resending the activation mail.
std::string UserNameBody()
{
    return CJsonBody(EJsonSeparator::CommaOnly).Add("userName", AccountNameField()).Text();
}

}  // namespace

// Creates the account at the service and returns 1 when it was saved, otherwise 0. The auth value,
// the sync method and the password time of a complete reply are stored in either case.
int CCloudManager::SaveUser(const QString& password, const QString& hint, int previousVersion)
{
    CWaitCursorScope wait(Ui());
    auto manager = CAppPrefMgr::GetInstance();
    auto prefs = manager->GetPrefs();
    CUtilities* util = CUtilities::GetInstance();
    // Any nonzero previousVersion makes the request report the fixed version "6.0.0" instead of
    // the running one.
    const std::string version = previousVersion != 0 ? std::string("6.0.0") : ToAnsi(util->GetAppVersion());
    // An empty hint is sent as a plain empty text without encoding. The password is converted with
    // ToAnsi, but the hint and the computer name with ToUtf8, so the conversions are not
    // interchangeable.
    const std::string body = CJsonBody(EJsonSeparator::CommaOnly)
                                 .Add("userName", AccountNameField())
                                 .Add("password", EncodeBuiltinKey(ToAnsi(password)))
                                 .Add("pwdHint", hint.isEmpty() ? std::string() : EncodeBuiltinKey(ToUtf8(hint)))
                                 .Add("signupPlatform", EncodeBuiltinKey("WD"))
                                 .Add("signupVersion", EncodeBuiltinKey(version))
                                 .Add("deviceCode", EncodeBuiltinKey(prefs->GetDeviceId()))
                                 .Add("deviceName", EncodeBuiltinKey(ToUtf8(util->GetComputerName())))
                                 .Text();
    const SExchange exchange = Send("saveUser.php", "", body, ECookie::None);
    CCloudReply reply;
    int auth = 0, syncMethod = 0, save = 0;
    std::string passwordTime;
    // Nothing is stored unless all four members can be read.
    if (!ParseReply(exchange, reply) || !reply.GetInt("auth", auth) || !reply.GetInt("syncMethod", syncMethod) ||
        !reply.GetText("passwordTime", passwordTime) || !reply.GetInt("save", save))
        return 0;
    manager->m_nLastLoginStatus = auth;
    manager->m_nSyncMethod = syncMethod;
    prefs->SetSyncTime(static_cast<int>(LeadingNumber(passwordTime)), false);
    // Both 1 and 5 count as saved, as they do in SaveSyncMethod.
    return (save == 1 || save == 5) ? 1 : 0;
}

// Changes the password while the account syncs online. Returns 1 only when the reply has auth 1 or
// 13 together with save 1; any other course returns 0, with a message only for a missing
// connection.
int CCloudManager::SavePassword(const QString& currentPassword, const QString& newPassword, const QString& hint)
{
    CWaitCursorScope wait(Ui());
    if (!IsConnected()) {
        // Ended by hand because the scope would otherwise last until the return, and so through
        // the whole message.
        wait.End();
        Show(kMsgNeedsInternet.id, kMsgNeedsInternet.text, ECloudMessageIcon::None);
        return 0;
    }
    auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    const std::string body = CJsonBody(EJsonSeparator::BlankAfterEach)
                                 .Add("currentPassword", EncodeBuiltinKey(ToAnsi(currentPassword)))
                                 .Add("newPassword", EncodeBuiltinKey(ToAnsi(newPassword)))
                                 .Add("pwdHint", EncodeBuiltinKey(ToUtf8(hint)))
                                 .Text();
    const SExchange exchange = Send("savePassword.php", SyncQuery(), body, ECookie::BeforeLength);
    CCloudReply reply;
    int auth = 0, save = 0, passwordTime = 0;
    // auth is read on its own first, since a refusal with 6 is settled before the other members
    // are needed. It leaves the stored auth status and time untouched.
    if (!ParseReply(exchange, reply) || !reply.GetInt("auth", auth))
        return 0;
    if (auth == 6)
        return 0;
    if (!reply.GetInt("save", save) || !reply.GetInt("passwordTime", passwordTime))
        return 0;
    // Stored before the outcome is judged: a reply with auth 1 and save 0 still updates both
    // values, although the method returns 0.
    prefs->SetAuthStatus(auth);
    prefs->SetSyncTime(passwordTime, false);
    return ((auth == 1 || auth == 13) && save == 1) ? 1 : 0;
}

// The counterpart of SavePassword for offline mode. It also sends the account name and the stored
// password time, and success needs auth 9, the value CheckUser gives for offline mode.
int CCloudManager::SavePasswordOffline(const QString& currentPassword, const QString& newPassword,
                                       const QString& hint)
{
    CWaitCursorScope wait(Ui());
    if (!IsConnected()) {
        wait.End();
        Show(kMsgNeedsInternet.id, kMsgNeedsInternet.text, ECloudMessageIcon::None);
        return 0;
    }
    auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    // The time is sent exactly as stored, without the added 1 that CheckUser uses.
    const std::string query =
        SyncQuery() + "&passwordTime=" + std::to_string(static_cast<long>(prefs->GetSyncTime(false)));
    const std::string body = CJsonBody(EJsonSeparator::BlankAfterEach)
                                 .Add("userName", AccountNameField())
                                 .Add("currentPassword", EncodeBuiltinKey(ToAnsi(currentPassword)))
                                 .Add("newPassword", EncodeBuiltinKey(ToAnsi(newPassword)))
                                 .Add("pwdHint", EncodeBuiltinKey(ToUtf8(hint)))
                                 .Text();
    const SExchange exchange = Send("savePasswordOffline.php", query, body, ECookie::None);
    CCloudReply reply;
    int auth = 0, save = 0, passwordTime = 0;
    // Here all three members are required at once; if one cannot be read, nothing is stored.
    if (!ParseReply(exchange, reply) || !reply.GetInt("auth", auth) || !reply.GetInt("save", save) ||
        !reply.GetInt("passwordTime", passwordTime))
        return 0;
    prefs->SetAuthStatus(auth);
    prefs->SetSyncTime(passwordTime, false);
    // Both stored times, the one read with false and the one with true, receive the same value, so
    // they agree after a change made here.
    prefs->SetSyncTime(passwordTime, true);
    // Another auth value is not a success even with save 1: auth 1 and save 1 return 0.
    return (auth == 9 && save == 1) ? 1 : 0;
}

// Asks the service to switch the sync method. Returns 1 when accepted, 0 when refused or when the
// reply cannot be used, -2 without a connection, and the result of Send when that is below 1. 8
// means the password was changed elsewhere; 2 can come from auth 2 or from save 2.
int CCloudManager::SaveSyncMethod(int syncMethod)
{
    // Not reaching the service must never look like an accepted change.
    if (!IsConnected())
        return -2;
    CWaitCursorScope wait(Ui());
    auto manager = CAppPrefMgr::GetInstance();
    auto prefs = manager->GetPrefs();
    // Stays empty when there is no wallet, and the request is then sent with an empty password.
    QString password;
    if (auto wallet = Wallet())
        password = wallet->GetPassword();
    const std::string query = SyncQuery() + "&syncMethod=" + std::to_string(syncMethod);
    const std::string body = CJsonBody(EJsonSeparator::BlankAfterEach)
                                 .Add("userName", AccountNameField())
                                 .Add("password", EncodeBuiltinKey(ToAnsi(password)))
                                 .Text();
    const SExchange exchange = Send("saveSyncMethod.php", query, body, ECookie::None);
    // Passed on unchanged, so a failed exchange stays distinct from a refusal in the reply
    // whenever its result is negative.
    if (exchange.result < 1)
        return exchange.result;
    CCloudReply reply;
    int auth = 0, save = 0;
    if (!ParseReply(exchange, reply) || !reply.GetInt("auth", auth))
        return 0;
    // The callers know the password changed elsewhere by 8 and 2; an older
    // password refused otherwise (4) means the same, and save results are
    // 1, 2 or 0, so no other refusal code may reach them as a success.
    if (AccountHasOtherPassword(auth))
        return auth == 2 ? 2 : 8;
    if (!reply.GetInt("save", save))
        return 0;
    // Any nonzero save, 2 included, must bring the method and the time, or the result is 0 and
    // neither is stored. The method kept is the one in the reply, while offline mode is ended
    // according to the method that was asked for.
    if (save != 0) {
        int method = 0;
        std::string passwordTime;
        if (!reply.GetInt("syncMethod", method) || !reply.GetText("passwordTime", passwordTime))
            return 0;
        manager->m_nSyncMethod = method;
        prefs->SetSyncTime(static_cast<int>(LeadingNumber(passwordTime)), false);
        if (syncMethod == 1)
            prefs->SetOfflineMode(0);
    }
    // 5 is folded into 1, so callers have a single value for an accepted change.
    if (save == 1 || save == 5)
        return 1;
    return save == 2 ? 2 : 0;
}

// Only status 1 gives true. A missing connection, an unusable reply and any other status all give
// false, and no message is shown here, so telling the user is up to the caller.
bool CCloudManager::BlockAccount()
{
    CWaitCursorScope wait(Ui());
    if (!IsConnected())
        return false;
    const SExchange exchange = Send("blockAccount.php", "", UserNameBody(), ECookie::None);
    CCloudReply reply;
    int status = 0;
    return ParseReply(exchange, reply) && reply.GetInt("status", status) && status == 1;
}

// Has the service mail the password hint and tells the user the outcome itself, as there is no
// return value.
void CCloudManager::MailPasswordHint()
{
    CWaitCursorScope wait(Ui());
    if (!IsConnected()) {
        wait.End();
        Show(kMsgNeedsInternet.id, kMsgNeedsInternet.text, ECloudMessageIcon::None);
        return;
    }
    const SExchange exchange = Send("mailPwdHint.php", "", UserNameBody(), ECookie::None);
    CCloudReply reply;
    int status = 0;
    // An unusable reply ends the method without a message; the wait scope then closes on return.
    if (!ParseReply(exchange, reply) || !reply.GetInt("status", status))
        return;
    // Ended once here, ahead of whichever message follows.
    wait.End();
    // Status 1 means the hint was sent and 3 that the account has none; every other value is shown
    // as a failure.
    if (status == 1)
        Show(kMsgHintSent.id, kMsgHintSent.text, ECloudMessageIcon::Information);
    else if (status == 3)
        Show(kMsgNoHint.id, kMsgNoHint.text, ECloudMessageIcon::Information);
    else
        Show(kMsgHintFailed.id, kMsgHintFailed.text, ECloudMessageIcon::None);
}

// Takes the same course as MailPasswordHint, but tells only two outcomes apart: status 1 is
// success and any other status a failure.
void CCloudManager::ResendActivationMail()
{
    CWaitCursorScope wait(Ui());
    if (!IsConnected()) {
        wait.End();
        Show(kMsgNeedsInternet.id, kMsgNeedsInternet.text, ECloudMessageIcon::None);
        return;
    }
    const SExchange exchange = Send("resendActivationMail.php", "", UserNameBody(), ECookie::None);
    CCloudReply reply;
    int status = 0;
    if (!ParseReply(exchange, reply) || !reply.GetInt("status", status))
        return;
    wait.End();
    if (status == 1)
        Show(kMsgActivationResent.id, kMsgActivationResent.text, ECloudMessageIcon::None);
    else
        Show(kMsgActivationFailed.id, kMsgActivationFailed.text, ECloudMessageIcon::None);
}

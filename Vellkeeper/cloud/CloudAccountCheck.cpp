// The account check of CCloudManager ("checkUser.php").
#include "cloud/CloudHelpers.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudReply.h"
#include "cloud/CloudRequest.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/INIAppPrefs.h"
#include "core/Utilities.h"

using namespace cloud;

namespace {

// An optional member: present as a text value.
bool OptionalText(const CCloudReply& reply, const char* key, std::string& text)
{
    // Has is asked first, so for a missing member the text stays as it was and the result is
    // false.
    return reply.Has(key) && reply.GetText(key, text);
}

}  // namespace

// Reports the local account state to the service and stores what comes back. The result is the
// reply's auth value, the result of Send when that is below 1, or -1 for a reply that cannot be
// used. resetPassword is written only after a usable reply, so the caller has to give it a value
// first.
int CCloudManager::CheckUser(int& resetPassword, int& syncMethod)
{
    auto manager = CAppPrefMgr::GetInstance();
    auto prefs = manager->GetPrefs();
    CAppState* state = GetAppState();
    // Without a connection the stored preferences answer: 9 while offline mode is on, otherwise
    // the last stored auth status.
    if (!IsConnected()) {
        const int stored = prefs->GetSyncMethod();
        manager->m_nSyncMethod = stored;
        syncMethod = stored;
        return prefs->GetOfflineMode() != 0 ? 9 : prefs->GetAuthStatus();
    }

    CUtilities* util = CUtilities::GetInstance();
    // The password time goes out one higher than stored: 1000 is sent as 1001.
    const std::string query = SyncQuery() + "&passwordTime=" + std::to_string(static_cast<long>(prefs->GetSyncTime(false)) + 1) +
                              "&intReceivedRecordsTime=" + std::to_string(static_cast<long>(prefs->GetReceivedRecordsTime()));
    const std::string body = CJsonBody(EJsonSeparator::BlankAfterFirst)
                                 .Add("userName", EncodeBuiltinKey(ToAnsi(manager->GetAccountEmail())))
                                 .Add("strUuid", EncodeBuiltinKey(ToAnsi(prefs->GetAccountUuid())))
                                 .Add("signinPlatform", EncodeBuiltinKey("WD"))
                                 .Add("signinVersion", EncodeBuiltinKey(ToAnsi(util->GetAppVersion())))
                                 .Add("deviceCode", EncodeBuiltinKey(prefs->GetDeviceId()))
                                 .Add("deviceName", EncodeBuiltinKey(ToAnsi(util->GetComputerName())))
                                 .Text();
    const SExchange exchange = Send("checkUser.php", query, body, ECookie::None);
    if (exchange.result < 1)
        return exchange.result;

    CCloudReply reply;
    int auth = 0, reset = 0;
    std::string passwordTimeText, syncMethodText;
    // The four required members are read before anything is stored, so an incomplete reply changes
    // no preference.
    if (!ParseReply(exchange, reply) || !reply.GetInt("auth", auth) || !reply.GetInt("resetPassword", reset) ||
        !reply.GetText("passwordTime", passwordTimeText) || !reply.GetText("syncMethod", syncMethodText))
        return -1;

    prefs->SetAuthStatus(auth);
    resetPassword = reset;

    // An empty time in the reply falls back to the stored one, and the comparison further down
    // then finds no change.
    int passwordTime = prefs->GetSyncTime(false);
    if (!passwordTimeText.empty())
        passwordTime = static_cast<int>(LeadingNumber(passwordTimeText));
    state->m_nPasswordTime = passwordTime;
    // With no time stored yet, the reply's time is adopted, so a first check is not taken for a
    // password change.
    if (prefs->GetSyncTime(false) == 0)
        prefs->SetSyncTime(passwordTime, false);

    const int method = static_cast<int>(LeadingNumber(syncMethodText));
    syncMethod = method;
    // A method outside 1 to 3 still reaches the caller through syncMethod but is not stored.
    if (method >= 1 && method <= 3) {
        const int stored = prefs->GetSyncMethod();
        // A first method, with 0 stored, is taken over quietly. A change from 2 to 1 also marks
        // the cloud setup as pending and ends offline mode; a change from 1 to 2 only posts the
        // notice.
        if (stored != 0 && stored != method) {
            if (method == 1) {
                prefs->SetCloudSetupPending(1);
                prefs->SetOfflineMode(0);
            }
            if (auto ui = Ui())
                ui->PostAccountInfoChanged();
        }
        manager->m_nSyncMethod = method;
        prefs->SetSyncMethod(method);
    }

    // Must run after the method is stored, because it picks the test. For method 1 the reply's
    // reset flag decides; otherwise the times do, so 1000 stored against 1500 in the reply counts
    // as changed.
    const bool changedElsewhere =
        prefs->GetSyncMethod() == 1 ? reset == 1 : prefs->GetSyncTime(false) < state->m_nPasswordTime;
    if (changedElsewhere)
        prefs->SetPasswordChanged(1);

    std::string text;
    // The wallet's key is set along with the account e-mail, so that both follow the new address.
    if (OptionalText(reply, "strNewEmailId", text) && !text.empty()) {
        const QString email = FromAnsi(text);
        manager->SetAccountEmail(email);
        if (auto wallet = Wallet())
            wallet->SetKey1(email);
    }
    if (OptionalText(reply, "uuid", text))
        prefs->SetAccountUuid(FromAnsi(text));
    if (OptionalText(reply, "int2Factor", text) && !text.empty()) {
        const int enabled = static_cast<int>(LeadingNumber(text));
        prefs->SetTwoFactorEnabled(enabled);
        // Switching the second factor off also drops its stored uid and verified state.
        if (enabled == 0) {
            prefs->SetTwoFactorUid(0);
            prefs->SetTwoFactorVerified(0);
        }
    }
    if (OptionalText(reply, "intReceivedRecordsTime", text) && !text.empty())
        prefs->SetReceivedRecordsTime(static_cast<int>(LeadingNumber(text)));
    if (OptionalText(reply, "intReceivedRecords", text) && text == "1")
        state->m_bSharedRecordsWaiting = true;
    return auth;
}

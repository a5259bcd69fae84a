/*
 * Builds one request to a cloud script, sends it over a session opened for that request alone, and
 * returns the result code with the raw reply text. ParseReply turns that text into fields, and
 * only for a result of 1 or more. The wallet and the user interface live outside the instance, in
 * shared pointers under one lock, so either can be replaced while another thread still works with
 * the former one.
 */
#include "cloud/CloudManager.h"

#include <mutex>

#include "cloud/CloudReply.h"
#include "cloud/CloudRequest.h"
#include "cloud/CloudSettings.h"
#include "cloud/HttpSession.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/INIAppPrefs.h"
#include "core/Utilities.h"

namespace {

std::mutex g_hostLock;
std::shared_ptr<ICloudWallet> g_wallet;
std::shared_ptr<ICloudUserInterface> g_ui;

}  // namespace

CCloudManager* CCloudManager::GetInstance()
{
    static CCloudManager instance;
    return &instance;
}

void CCloudManager::SetWallet(std::shared_ptr<ICloudWallet> wallet)
{
    std::lock_guard lock(g_hostLock);
    g_wallet = std::move(wallet);
}

void CCloudManager::SetUserInterface(std::shared_ptr<ICloudUserInterface> ui)
{
    std::lock_guard lock(g_hostLock);
    g_ui = std::move(ui);
}

// Returns a copy of the pointer, so the lock is held only for the copy and the wallet stays alive
// for the caller even when SetWallet replaces it meanwhile. The result may be null.
std::shared_ptr<ICloudWallet> CCloudManager::Wallet()
{
    std::lock_guard lock(g_hostLock);
    return g_wallet;
}

std::shared_ptr<ICloudUserInterface> CCloudManager::Ui()
{
    std::lock_guard lock(g_hostLock);
    return g_ui;
}

void CCloudManager::Show(int id, const char* text, ECloudMessageIcon icon)
{
    // One copy is both tested and used, so a replacement in between cannot turn it null; without
    // an interface the message is dropped.
    if (auto ui = Ui())
        ui->ShowMessage(id, QString::fromUtf8(text), icon);
}

bool CCloudManager::IsConnected()
{
    return CUtilities::GetInstance()->IsInternetConnected();
}

std::string CCloudManager::SyncQuery()
{
    auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    // passwordChanged: 1 until the first cloud sync of a wallet that syncs (or
    // has not chosen yet) with the cloud, else whether a change is pending.
    const int lastSync = prefs->GetSyncTime(true);
    const int changed = CUtilities::GetInstance()->IsPasswordChanged();
    // A last sync time of 1700000000 and a changed value of 0 give
    // "?lastUpdatedTimestamp=1700000000&passwordChanged=0".
    return "?lastUpdatedTimestamp=" + std::to_string(static_cast<long>(lastSync)) +
           "&passwordChanged=" + std::to_string(changed);
}

CCloudManager::SExchange CCloudManager::Send(std::string_view script, const std::string& query,
                                             const std::string& body, ECookie cookie, bool withContentLength)
{
    // headers.cookie is only a view of this string, so the string has to live until
    // BuildHeaderBlock has run.
    const std::string cookieText = cookie == ECookie::None ? std::string() : GetAppState()->GetSessionCookie();
    cloud::HeaderOptions headers;
    headers.withContentLength = withContentLength;
    headers.contentLength = body.size();
    headers.withCookie = cookie != ECookie::None;
    headers.cookie = cookieText;
    headers.cookieBeforeLength = cookie == ECookie::BeforeLength;

    SExchange exchange;
    CHttpSession session;
    session.Open(1);
    exchange.result = session.SendRequest(cloud::ScriptAddress(GetCloudSettings().baseAddress, script, query),
                                          cloud::BuildHeaderBlock(headers), body, exchange.reply);
    session.Close();
    return exchange;
}

bool CCloudManager::ParseReply(const SExchange& exchange, cloud::CCloudReply& reply)
{
    // A result below 1 ends the test before Parse runs, so reply then keeps whatever it held
    // before.
    return exchange.result >= 1 && reply.Parse(exchange.reply);
}

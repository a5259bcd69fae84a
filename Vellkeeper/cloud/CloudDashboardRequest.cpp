// CCloudManager::GetDashboardRecords: the account statistics the service
// keeps for the security dashboard. It runs on the dashboard's worker and
// tells the user nothing; the dashboard shows what was stored last.
#include "cloud/CloudHelpers.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudReply.h"
#include "cloud/CloudRequest.h"
#include "cloud/DashboardMonths.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/INIAppPrefs.h"

using namespace cloud;

int CCloudManager::GetDashboardRecords()
{
    if (!IsConnected())
        return 0;
    CWaitCursorScope wait(Ui());
    const SMonthWindow months = DashboardMonthWindow(DashboardNow());
    // Taken and cleared in one step: a change the interface marks while the
    // request runs stays marked for the next one.
    const bool stale = GetAppState()->m_bDashboardStale.exchange(false);
    const auto wallet = Wallet();
    const std::string body = CJsonBody(EJsonSeparator::CommaOnly)
                                 .Add("userName", EncodeBuiltinKey(wallet ? wallet->GetKey1() : std::string()))
                                 .Add("dateFrom", EncodeBase64(months.from))
                                 .Add("dateTo", EncodeBase64(months.to))
                                 .Add("refresh", EncodeBase64(stale ? "1" : "0"))
                                 .Text();
    const SExchange exchange = Send("dashboardRecords.php", "", body, ECookie::Last);
    CCloudReply reply;
    int status = 0;
    // A failed exchange answers its own result: -10 for a reply that holds
    // no status, -2 for the service's "access denied" or no connection. A
    // reply with a status that still cannot be read counts as 0.
    const bool read = ParseReply(exchange, reply) && reply.GetInt("intStatus", status);
    if (!read || status == 0) {
        if (stale)
            GetAppState()->m_bDashboardStale = true;
        return exchange.result < 1 ? exchange.result : 0;
    }
    // Kept whole, as UTF-8 text (the reply's JSON), for the dashboard view.
    CAppPrefMgr::GetInstance()->GetPrefs()->SetCachedDashboardRecords(
        QString::fromUtf8(exchange.reply.data(), static_cast<qsizetype>(exchange.reply.size())));
    return 1;
}

// "dashboardRecords.php" of the fake service: the statistics of the session's
// account from what its desktops synced. Records, categories and types count
// when not deleted; the history counts, for each month of the window asked
// for, the live records the service last stored in that month (UTC), newest
// month first.
#include <cstdio>
#include <ctime>
#include <string>

#include "FakeCloudService.h"

namespace peers {
namespace {

// "YYYY-MM" into a month count (year * 12 + month - 1); false otherwise.
bool ReadMonth(const std::string& text, long& month)
{
    int year = 0, number = 0;
    char end = 0;
    if (text.size() != 7 || std::sscanf(text.c_str(), "%4d-%2d%c", &year, &number, &end) != 2 || number < 1 ||
        number > 12)
        return false;
    month = year * 12L + number - 1;
    return true;
}

std::string MonthKey(long month)
{
    char text[48];
    std::snprintf(text, sizeof text, "%04ld-%02ld", month / 12, month % 12 + 1);
    return text;
}

long MonthOf(long seconds)
{
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&when, &utc);
    return (utc.tm_year + 1900) * 12L + utc.tm_mon;
}

template <typename Map>
long LiveCount(const Map& items)
{
    long count = 0;
    for (const auto& entry : items)
        count += entry.second.deleted ? 0 : 1;
    return count;
}

FakeReply DashboardRecords(ScriptCall& call)
{
    if (call.sessionEmail.empty())
        return AccessDeniedReply();
    std::string user, from, to, refresh;
    if (!call.BuiltinMember("userName", user) || !call.Base64Member("dateFrom", from) ||
        !call.Base64Member("dateTo", to) || !call.Base64Member("refresh", refresh))
        return MalformedReply("intStatus", "userName, dateFrom, dateTo or refresh");
    long first = 0, last = 0;
    if (!ReadMonth(from, first) || !ReadMonth(to, last) || first > last || last - first > 23 ||
        (refresh != "0" && refresh != "1"))
        return MalformedReply("intStatus", "month window or refresh");
    const auto account = call.service.Accounts().Find(user);
    if (!account || account->email != call.sessionEmail)
        return JsonReply().Int("intStatus", 0).Reply();

    call.service.Sync().RunScriptHook(call.request.script);
    const FakeSyncAccount wallet = call.service.Sync().Get(call.sessionEmail);
    std::string history = "{";
    for (long month = last; month >= first; --month) {
        long count = 0;
        for (const auto& [id, record] : wallet.records)
            count += !record.deleted && MonthOf(record.storedAt) == month ? 1 : 0;
        if (history.size() > 1)
            history += ",";
        history += "\"" + MonthKey(month) + "\":" + std::to_string(count);
    }
    history += "}";
    return JsonReply()
        .Int("intStatus", 1)
        .Text("r", std::to_string(LiveCount(wallet.records)))
        .Text("c", std::to_string(LiveCount(wallet.categories)))
        .Text("t", std::to_string(LiveCount(wallet.types)))
        .Int("m", last - first + 1)
        .Raw("h", history)
        .Reply();
}

}  // namespace

void RegisterDashboardScripts(FakeCloudService& service)
{
    service.RegisterScript("dashboardRecords.php", DashboardRecords);
}

}  // namespace peers

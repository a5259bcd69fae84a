/*
 * Works out the month range for the statistics request, using a replaceable clock guarded by a
 * mutex.
 */
#include "cloud/DashboardMonths.h"

#include <cstdio>
#include <mutex>

namespace cloud {
namespace {

std::mutex g_clockLock;
std::function<std::time_t()> g_clock;

std::string MonthText(int year, int month)
{
    char text[32]; // room for any two ints, so nothing is ever cut
    std::snprintf(text, sizeof text, "%04d-%02d", year, month);
    return text;
}

}  // namespace

SMonthWindow DashboardMonthWindow(std::time_t now)
{
    std::tm local{};
    localtime_r(&now, &local);
    const int year = local.tm_year + 1900;
    const int month = local.tm_mon + 1;
    SMonthWindow window;
    window.to = MonthText(year, month);
    // June 2024 gives "2023-07" to "2024-06"; December 2024 starts at "2024-01", as month + 1
    // would be 13.
    window.from = month == 12 ? MonthText(year, 1) : MonthText(year - 1, month + 1);
    return window;
}

std::time_t DashboardNow()
{
    std::function<std::time_t()> clock;
    {
        // The clock is copied under the lock and called outside it, so it may itself call
        // SetDashboardClock.
        std::lock_guard lock(g_clockLock);
        clock = g_clock;
    }
    return clock ? clock() : std::time(nullptr);
}

void SetDashboardClock(std::function<std::time_t()> clock)
{
    std::lock_guard lock(g_clockLock);
    g_clock = std::move(clock);
}

}  // namespace cloud

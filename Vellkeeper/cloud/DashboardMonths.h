// The twelve-month window of the dashboard's statistics request, from the
// local time now. The clock can be replaced, so that tests can stand on any
// date.
#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace cloud {

struct SMonthWindow
{
    std::string from;  // "%Y-%m" of the first month of the window
    std::string to;    // "%Y-%m" of the current month
};

// The window ending with the local month of `now`: from the month after it,
// one year earlier (January of the same year for December).
SMonthWindow DashboardMonthWindow(std::time_t now);

// Seconds since 1970 as the dashboard request sees them; an empty function
// restores the system clock.
std::time_t DashboardNow();
void SetDashboardClock(std::function<std::time_t()> clock);

}  // namespace cloud

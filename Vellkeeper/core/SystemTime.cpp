/*
 * Turns clock readings into calendar fields, and those fields into a count of seconds from 1904.
 * LocalSystemTimeOf fills the fields in local time and GetLocalSystemTime adds the milliseconds;
 * SystemTimeToSeconds1904 goes the other way through TicksOf and DaysFromCivil, neither of which
 * applies a time zone.
 */
#include "core/SystemTime.h"

#include <ctime>

namespace {

// Days from 1970-01-01 to the given proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Years run from March here, so a leap day falls last and shifts no other month: 1904-01-01
    // becomes year 1903 with doy 306, and the result is -24107 days.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::int64_t TicksOf(const SystemTime& t)
{
    const std::int64_t days = DaysFromCivil(t.year, t.month, t.day);
    const std::int64_t secs = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
    return secs * 10'000'000 + static_cast<std::int64_t>(t.milliseconds) * 10'000;
}

} // namespace

SystemTime LocalSystemTimeOf(time_t when)
{
    tm local{};
    localtime_r(&when, &local);
    SystemTime t;
    t.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    t.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    t.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    t.day = static_cast<std::uint16_t>(local.tm_mday);
    t.hour = static_cast<std::uint16_t>(local.tm_hour);
    t.minute = static_cast<std::uint16_t>(local.tm_min);
    t.second = static_cast<std::uint16_t>(local.tm_sec);
    return t;
}

SystemTime GetLocalSystemTime()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    SystemTime t = LocalSystemTimeOf(ts.tv_sec);
    t.milliseconds = static_cast<std::uint16_t>(ts.tv_nsec / 1'000'000);
    return t;
}

std::uint32_t SystemTimeToSeconds1904(const SystemTime& t)
{
    static const std::int64_t kEpoch1904 = TicksOf(SystemTime{1904, 1, 0, 1, 0, 0, 0, 0});
    // Both tick counts start at 1970, so the subtraction cancels that base. The cast below wraps
    // after 2^32 seconds, early in 2040.
    const std::int64_t seconds = (TicksOf(t) - kEpoch1904) / 10'000'000;
    return static_cast<std::uint32_t>(seconds);
}

std::uint32_t GetTimeSeed()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const auto ticks =
        static_cast<std::uint64_t>(ts.tv_sec) * 10'000'000u + static_cast<std::uint64_t>(ts.tv_nsec) / 100u;
    // With only the low 32 bits kept, the value comes round about every 4.3 seconds.
    return static_cast<std::uint32_t>(ticks * 100u);
}

/*
 * Turns calendar times into seconds counted from the start of 1904. The month is first brought
 * into range, then days are counted against 1970 and the day count of 1904-01-01 is subtracted.
 */
#include "legacydb/Clock.h"

namespace VKDB7 {
namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // January and February count as the end of the year before, so the leap day comes last.
    // 1904-01-01 becomes year 1903: era 4, year 303 of it, day 306, result -24107.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::int64_t SystemTimeToSeconds1904(const std::tm& t)
{
    // Normalise months outside 0..11 into the year, as calendar arithmetic does.
    std::int64_t year = std::int64_t(t.tm_year) + 1900 + t.tm_mon / 12;
    int month = t.tm_mon % 12;
    // Division truncates toward zero: tm_mon -1 gives 0 years and remainder -1, hence month 11 of
    // the year before.
    if (month < 0) {
        month += 12;
        --year;
    }
    const std::int64_t days = DaysFromCivil(year, unsigned(month + 1), 1) + (t.tm_mday - 1) -
                              DaysFromCivil(1904, 1, 1);
    return days * 86400 + std::int64_t(t.tm_hour) * 3600 + std::int64_t(t.tm_min) * 60 + t.tm_sec;
}

std::uint32_t GetSecondsSince1904()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<std::uint32_t>(SystemTimeToSeconds1904(local));
}

}  // namespace VKDB7

// A calendar time broken into fields, as identifiers and dates carry it, and
// the conversions the identifiers need.
#pragma once

#include <ctime>

#include <cstdint>

struct SystemTime
{
    std::uint16_t year = 0;
    std::uint16_t month = 0;     // 1 to 12
    std::uint16_t dayOfWeek = 0; // 0 = Sunday
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;
};

// The current local wall-clock time.
SystemTime GetLocalSystemTime();
// The local wall-clock time of a second since 1970 (no milliseconds).
SystemTime LocalSystemTimeOf(time_t when);

// Seconds from 1904-01-01 00:00:00 to the given time, without any time-zone
// change (a local time gives local seconds), fractions dropped, low 32 bits.
std::uint32_t SystemTimeToSeconds1904(const SystemTime& t);

// Low 32 bits of the current time in nanoseconds since 1970, at 100 ns steps.
std::uint32_t GetTimeSeed();

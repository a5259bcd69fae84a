// Seconds since 1904-01-01 00:00:00, the clock of record ids and identifiers.
#pragma once

#include <cstdint>
#include <ctime>

#include "legacydb/Export.h"

namespace VKDB7 {

// From 1904-01-01 00:00:00 to the current local time, low 32 bits.
VKDB7_API std::uint32_t GetSecondsSince1904();
// Whole seconds from 1904-01-01 00:00:00 to the calendar time (fields as in
// std::tm, no zone).
VKDB7_API std::int64_t SystemTimeToSeconds1904(const std::tm& time);

}  // namespace VKDB7

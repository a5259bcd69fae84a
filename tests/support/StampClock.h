#pragma once

#include <cstdint>
#include <ctime>

namespace vktest {

// The seconds a saved item is stamped with come from std::time, the system's
// coarse clock, which can lag a finer clock by a tick: read across a second's
// turn, the finer clock is already a second ahead of the stamp. A bound taken
// here is never later than a stamp made after it.
inline std::int32_t EarliestStamp() { return static_cast<std::int32_t>(std::time(nullptr)); }

} // namespace vktest

// The library's random generator (MT19937), process-wide and unguarded: the
// library is used from one thread at a time.
#pragma once

#include <cstdint>

namespace VKDB7::detail {

void SeedRandomFromTicks();
std::uint32_t NextRandom();

}  // namespace VKDB7::detail

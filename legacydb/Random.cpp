/*
 * Draws 32-bit numbers from one static generator created on first use. Until SeedRandomFromTicks
 * is called each run gives the same sequence; afterwards it follows from the steady clock's
 * milliseconds.
 */
#include "legacydb/Random.h"

#include <chrono>
#include <random>

namespace VKDB7::detail {
namespace {

std::mt19937& Generator()
{
    static std::mt19937 generator;  // 5489 until first seeded
    return generator;
}

}  // namespace

void SeedRandomFromTicks()
{
    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    Generator().seed(static_cast<std::uint32_t>(ticks.count()));
}

std::uint32_t NextRandom()
{
    return static_cast<std::uint32_t>(Generator()());
}

}  // namespace VKDB7::detail

/*
 * Keeps one block of 624 state words, hands them out one by one with their bits mixed, and
 * regenerates the block when it is used up. The public functions take the lock and the Locked
 * helpers expect it held, since the mutex is not recursive.
 */
#include "core/Mersenne.h"

#include <chrono>
#include <mutex>

namespace {

constexpr int kN = 624;
constexpr int kM = 397;

struct State
{
    std::mutex lock;
    std::uint32_t words[kN] = {};
    int next = 0;
    int left = 1; // the first draw refills
    bool seeded = false;
};

State& Mt()
{
    static State state;
    return state;
}

void SeedLocked(State& s, std::uint32_t seed)
{
    s.words[0] = seed;
    for (int i = 1; i < kN; ++i)
        s.words[i] = static_cast<std::uint32_t>(i) + 1812433253u * (s.words[i - 1] ^ (s.words[i - 1] >> 30));
    // Makes the next draw refill first, so the raw seed words are never handed out.
    s.left = 1;
    s.seeded = true;
}

void RefillLocked(State& s)
{
    if (!s.seeded) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        SeedLocked(s, static_cast<std::uint32_t>(ms));
    }
    auto mix = [](std::uint32_t u, std::uint32_t v) {
        const std::uint32_t y = (u & 0x80000000u) | (v & 0x7FFFFFFFu);
        return (y >> 1) ^ ((v & 1u) ? 0x9908B0DFu : 0u);
    };
    // Works in place and in ascending order: from i = 227 on, (i + 397) % 624 reaches words
    // already renewed in this pass.
    for (int i = 0; i < kN; ++i)
        s.words[i] = s.words[(i + kM) % kN] ^ mix(s.words[i], s.words[(i + 1) % kN]);
    s.left = kN;
    s.next = 0;
}

} // namespace

void MersenneSeed(std::uint32_t seed)
{
    State& s = Mt();
    std::lock_guard guard(s.lock);
    SeedLocked(s, seed);
}

void MersenneRefill()
{
    State& s = Mt();
    std::lock_guard guard(s.lock);
    RefillLocked(s);
}

std::uint32_t MersenneNext()
{
    State& s = Mt();
    std::lock_guard guard(s.lock);
    // After a refill here this draw takes word 0 and the next 623 take words 1 to 623, so the
    // index stays inside the block.
    if (--s.left == 0)
        RefillLocked(s);
    std::uint32_t y = s.words[s.next++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

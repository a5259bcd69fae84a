// Wall-clock bounds for tests that check something happens "at once" (a stop,
// a refusal, a dead line kept). The bound is written for a machine the test
// has to itself; on a busy or small one the same work gets a fraction of a
// CPU and takes longer, which says nothing about the code. Scaled() stretches
// a bound by how much slower than its own CPU time this process runs now:
// a short spin is timed on the wall clock and on the thread's CPU clock, a
// few times, and the middle ratio is the scale (1 on a quiet machine, at most
// kMostScale). VK_TEST_TIME_SCALE sets the scale instead (a number >= 1).
// The scale is measured once per process, at its first use.
#pragma once

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>

namespace vktest {

constexpr double kMostScale = 12.0;

namespace time_scale_detail {

inline std::int64_t Nanoseconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Wall time over CPU time of one spin of about `cpuNanoseconds` of CPU.
inline double SpinRatio(std::int64_t cpuNanoseconds)
{
    const std::int64_t wallStart = Nanoseconds(CLOCK_MONOTONIC);
    const std::int64_t cpuStart = Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
    std::uint64_t x = 88172645463325252ull;
    std::int64_t cpu = 0;
    do {
        for (int i = 0; i < 4096; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
        }
        asm volatile("" : "+r"(x));
        cpu = Nanoseconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    } while (cpu < cpuNanoseconds);
    const std::int64_t wall = Nanoseconds(CLOCK_MONOTONIC) - wallStart;
    return static_cast<double>(wall) / static_cast<double>(std::max<std::int64_t>(cpu, 1));
}

inline double Measure()
{
    if (const char* set = std::getenv("VK_TEST_TIME_SCALE")) {
        const double value = std::strtod(set, nullptr);
        if (value >= 1.0)
            return std::min(value, 1000.0);
    }
    std::array<double, 5> ratios{};
    for (double& ratio : ratios)
        ratio = SpinRatio(10'000'000);
    std::sort(ratios.begin(), ratios.end());
    return std::clamp(ratios[ratios.size() / 2], 1.0, kMostScale);
}

}  // namespace time_scale_detail

inline double TimeScale()
{
    static const double scale = time_scale_detail::Measure();
    return scale;
}

// `bound` stretched by TimeScale().
template <class Rep, class Period>
std::chrono::milliseconds Scaled(std::chrono::duration<Rep, Period> bound)
{
    const double ms = std::chrono::duration<double, std::milli>(bound).count() * TimeScale();
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

}  // namespace vktest

// The tests' wall-clock bounds stretch when the process gets only part of a
// CPU: a spin sharing its one CPU with a busy thread reads about twice its CPU
// time on the wall clock.
#include "support/PinnedCpus.h"
#include "support/TimeScale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(TimeScale, ASpinSharingItsCpuWithABusyThreadReadsSlower)
{
    vktest::PinnedCpus pinned(1);
    ASSERT_TRUE(pinned.Ok());
    std::atomic<bool> stop{false};
    std::thread busy([&stop] {
        vktest::PinnedCpus alsoPinned(1);
        while (!stop.load(std::memory_order_relaxed)) {
        }
    });
    const double ratio = vktest::time_scale_detail::SpinRatio(60'000'000);
    stop = true;
    busy.join();
    EXPECT_GT(ratio, 1.5);
    EXPECT_GE(vktest::TimeScale(), 1.0);
    EXPECT_LE(vktest::TimeScale(), vktest::kMostScale);
}

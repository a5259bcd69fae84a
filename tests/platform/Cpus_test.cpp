#include <gtest/gtest.h>

#include "platform/Cpus.h"
#include "support/PinnedCpus.h"

// Pools follow the CPUs the process may run on, not the machine's.
TEST(Cpus, FollowTheAffinityNotTheMachine)
{
    const unsigned all = platform::UsableCpus();
    ASSERT_GE(all, 1u);
    EXPECT_EQ(platform::WorkerThreads(0), 1u);
    EXPECT_EQ(platform::WorkerThreads(1000), all);
    for (const int count : {1, 2}) {
        vktest::PinnedCpus pinned(count);
        if (!pinned.Ok())
            continue;
        EXPECT_EQ(platform::UsableCpus(), static_cast<unsigned>(count));
        EXPECT_EQ(platform::WorkerThreads(8), static_cast<unsigned>(count));
        EXPECT_EQ(platform::WorkerThreads(1), 1u);
    }
    EXPECT_EQ(platform::UsableCpus(), all);
}

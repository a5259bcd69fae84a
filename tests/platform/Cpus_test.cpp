#include <gtest/gtest.h>

#include "platform/Cpus.h"
#include "support/PinnedCpus.h"

#include <sched.h>

#include <vector>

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

// A worker kept on one CPU runs on the index-th of the thread's CPUs (counted
// round) until it ends, then where it could before; a thread with one CPU
// stays as it was.
TEST(Cpus, AWorkerKeptOnOneCpuRunsThereUntilItEnds)
{
    const auto cpusOf = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        std::vector<int> cpus;
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
                if (CPU_ISSET(cpu, &set))
                    cpus.push_back(cpu);
        return cpus;
    };
    for (const int count : {1, 2, 3}) {
        SCOPED_TRACE(count);
        vktest::PinnedCpus pinned(count);
        if (!pinned.Ok())
            continue;
        const std::vector<int> before = cpusOf();
        ASSERT_EQ(before.size(), static_cast<std::size_t>(count));
        for (const unsigned index : {0u, 1u, 2u, 7u}) {
            SCOPED_TRACE(index);
            {
                const platform::CThreadOnOneCpu one(index);
                if (count == 1)
                    EXPECT_EQ(cpusOf(), before);
                else
                    EXPECT_EQ(cpusOf(), std::vector<int>{before[index % before.size()]});
            }
            EXPECT_EQ(cpusOf(), before);
        }
    }
}

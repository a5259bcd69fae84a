/*
 * Counts the CPUs the calling thread may run on, derives a worker count from that, and ties a
 * thread to a single CPU for an object's lifetime. The object must be destroyed on the thread that
 * created it, because both ends act on the current thread.
 */
#include "platform/Cpus.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <thread>

namespace platform {

unsigned UsableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    // More CPUs than a cpu_set_t holds: ask with a set of their size.
    const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
    // The kernel refuses a set smaller than its own mask, and the reported CPU count may be lower
    // than that, hence the floor of 4096.
    const int size = static_cast<int>(std::max(machine, 4096u));
    cpu_set_t* large = CPU_ALLOC(size);
    if (large == nullptr)
        return machine;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, large);
    unsigned result = machine;
    if (sched_getaffinity(0, bytes, large) == 0) {
        const int count = CPU_COUNT_S(bytes, large);
        if (count > 0)
            result = static_cast<unsigned>(count);
    }
    CPU_FREE(large);
    return result;
}

unsigned WorkerThreads(unsigned most)
{
    // At least 1, even when most is 0.
    return std::max(1u, std::min(UsableCpus(), most));
}

CThreadOnOneCpu::CThreadOnOneCpu(unsigned index)
{
    CPU_ZERO(&m_before);
    if (pthread_getaffinity_np(pthread_self(), sizeof m_before, &m_before) != 0)
        return;
    const int count = CPU_COUNT(&m_before);
    if (count < 2)
        return;
    // With CPUs 2, 5 and 7 allowed, index 4 gives 4 % 3 = 1: CPU 2 is passed over and 5 is taken.
    int wanted = static_cast<int>(index % static_cast<unsigned>(count));
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &m_before) || wanted-- > 0)
            continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        m_moved = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
        return;
    }
}

CThreadOnOneCpu::~CThreadOnOneCpu()
{
    // Restores the earlier CPU set only if the thread was really moved.
    if (m_moved)
        pthread_setaffinity_np(pthread_self(), sizeof m_before, &m_before);
}

}  // namespace platform

// Narrows the calling thread to the first `count` CPUs it may run on, for the
// life of the object, as a pinned start (taskset) or a container would.
#pragma once

#include <sched.h>

namespace vktest {

class PinnedCpus
{
public:
    explicit PinnedCpus(int count)
    {
        CPU_ZERO(&m_before);
        m_ok = sched_getaffinity(0, sizeof m_before, &m_before) == 0 && CPU_COUNT(&m_before) >= count;
        if (!m_ok)
            return;
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (CPU_ISSET(cpu, &m_before)) {
                CPU_SET(cpu, &narrow);
                ++taken;
            }
        }
        m_ok = sched_setaffinity(0, sizeof narrow, &narrow) == 0;
    }
    ~PinnedCpus()
    {
        if (m_ok)
            sched_setaffinity(0, sizeof m_before, &m_before);
    }
    PinnedCpus(const PinnedCpus&) = delete;
    PinnedCpus& operator=(const PinnedCpus&) = delete;

    // False when the thread may not run on that many CPUs (or the call failed).
    bool Ok() const { return m_ok; }

private:
    cpu_set_t m_before;
    bool m_ok = false;
};

}  // namespace vktest

// How many threads a pool of workers should have: the CPUs this process may
// run on (its affinity, which a pinned start or a container narrows), not the
// CPUs the machine has.
#pragma once

#include <sched.h>

namespace platform {

// The CPUs the calling thread may run on; at least 1.
unsigned UsableCpus();
// UsableCpus(), at most `most` and at least 1.
unsigned WorkerThreads(unsigned most);

// Keeps the calling thread on one of the CPUs it may run on, the `index`-th
// of them counted round, until it is destroyed, when the thread may run
// where it could before. Workers started side by side each take an index of
// their own, so that none waits behind another on one CPU while the next
// stands idle. Nothing changes where the thread's CPUs cannot be read.
class CThreadOnOneCpu
{
public:
    explicit CThreadOnOneCpu(unsigned index);
    ~CThreadOnOneCpu();
    CThreadOnOneCpu(const CThreadOnOneCpu&) = delete;
    CThreadOnOneCpu& operator=(const CThreadOnOneCpu&) = delete;

private:
    cpu_set_t m_before;
    bool m_moved = false;
};

}  // namespace platform

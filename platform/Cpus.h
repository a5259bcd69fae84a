// How many threads a pool of workers should have: the CPUs this process may
// run on (its affinity, which a pinned start or a container narrows), not the
// CPUs the machine has.
#pragma once

namespace platform {

// The CPUs the calling thread may run on; at least 1.
unsigned UsableCpus();
// UsableCpus(), at most `most` and at least 1.
unsigned WorkerThreads(unsigned most);

}  // namespace platform

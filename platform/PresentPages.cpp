/*
 * Rounds a memory range inward to whole pages and asks the kernel through madvise to fault them in
 * for writing.
 */
#include "platform/PresentPages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace platform {

bool MakePagesPresent(void* memory, std::size_t bytes)
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    // With 4096-byte pages, start 5000 and 10000 bytes give 8192 to 12288, a single page; a range
    // without a whole page answers false.
    const std::uintptr_t begin = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + bytes) & ~(page - 1);
    if (memory == nullptr || end <= begin)
        return false;
    return ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0;
}

}  // namespace platform

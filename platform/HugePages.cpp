/*
 * Maps anonymous memory with 2 MiB to spare, cuts off the ends so that the rest starts on a huge
 * page boundary, and then asks the kernel for huge pages there.
 */
#include "platform/HugePages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

void* MapHugePages(std::size_t bytes)
{
    const auto pageBytes = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes become 8192.
    const std::uintptr_t length = (bytes + pageBytes - 1) & ~(pageBytes - 1);
    // Room to find an aligned start in; what lies before and after it goes
    // back at once.
    const std::size_t span = length + kHugePageBytes;
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (aligned + length < start + span)
        ::munmap(reinterpret_cast<void*>(aligned + length), start + span - aligned - length);
    auto* memory = reinterpret_cast<void*>(aligned);
    ::madvise(memory, length, MADV_HUGEPAGE);
    return memory;
}

void UnmapHugePages(void* memory, std::size_t bytes)
{
    // munmap also rounds up to whole pages, so the caller's own byte count frees the full length.
    if (memory)
        ::munmap(memory, bytes);
}

}  // namespace platform

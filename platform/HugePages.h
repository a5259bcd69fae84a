// Fresh memory mapped on its own, aligned on the system's huge page size and
// asked for as huge pages. On the virtual machines the program often runs on,
// touching fresh memory 4 KiB at a time costs far more than 2 MiB at a time,
// so large, long-lived, densely filled memory is taken this way.
#pragma once

#include <cstddef>

namespace platform {

inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

// `bytes` of zeroed memory at an address aligned on kHugePageBytes, or null
// when the system gives none. Huge pages are only asked for: without them the
// memory takes ordinary pages. Given back with UnmapHugePages.
void* MapHugePages(std::size_t bytes);
void UnmapHugePages(void* memory, std::size_t bytes);

}  // namespace platform

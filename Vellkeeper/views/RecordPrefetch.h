// A walk over a large wallet's records waits mostly for each record's memory:
// the records lie far apart. Asking for the item a few places on while this
// one is read lets those waits overlap.
#pragma once

#include <cstddef>

#include "core/BaseList.h"

namespace vk {

constexpr std::size_t kPrefetchAhead = 8;

// Starts fetching the head of list's item `at` (its identifier, flags, type
// and category), if there is one before `end`.
inline void PrefetchItem(const CBaseList& list, std::size_t at, std::size_t end)
{
    if (at >= end)
        return;
    const auto* bytes = reinterpret_cast<const char*>(list.GetAt(static_cast<int>(at)));
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 56);
}

}  // namespace vk

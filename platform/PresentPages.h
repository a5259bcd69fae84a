// Memory the process holds but has never written comes a page at a time, at
// each page's first touch, and on a virtual machine each of those costs tens
// of microseconds (a few hundred are a frame). Asked for in one call, the
// system makes a whole range's pages present for a small part of that.
#pragma once

#include <cstddef>
#include <vector>

namespace platform {

// Makes the pages that lie wholly inside [memory, memory + bytes) present and
// writable, keeping what they hold; true when the system did. Where it
// cannot (an older kernel), nothing changes: the pages come as they are
// first written.
bool MakePagesPresent(void* memory, std::size_t bytes);

// Room for at least `count` values, what `values` holds kept. Memory it gets
// anew is made present at once, or written once where the system cannot,
// so that later writes into it take no fresh page.
template <typename T> void HaveRoomPresent(std::vector<T>& values, std::size_t count)
{
    if (values.capacity() >= count)
        return;
    values.reserve(count);
    if (!MakePagesPresent(values.data(), values.capacity() * sizeof(T))) {
        const std::size_t size = values.size();
        values.resize(values.capacity());
        values.resize(size);
    }
}

}  // namespace platform

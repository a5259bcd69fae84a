// A mark that moves whenever a wallet item's identifier, flags, time stamp,
// type or category may have changed, or a list gained, lost or reordered
// items. What the views keep from a walk of the records (the search copies,
// the filter counts) is kept with the mark it was made at; while the mark
// stays, the records are as they were and need no walk.
//
// One mark for every list and item in the process: a change anywhere moves
// it, so a view walks again more often than it must, never less. A change
// costs one read of a shared flag; only the first change after a look at the
// mark writes it.
#pragma once

#include <atomic>
#include <cstdint>

namespace vk {

namespace detail {
// Bit 0: a change since the mark was last looked at; the rest counts looks
// that found one.
extern std::atomic<std::uint64_t> g_itemChanges;
}  // namespace detail

inline void NoteItemsChanged()
{
    if ((detail::g_itemChanges.load(std::memory_order_relaxed) & 1) == 0)
        detail::g_itemChanges.fetch_or(1, std::memory_order_acq_rel);
}

// Equal to an earlier answer only when nothing was noted between the two.
std::uint64_t ItemsChangeMark();

}  // namespace vk

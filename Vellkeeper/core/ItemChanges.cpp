#include "core/ItemChanges.h"

namespace vk {

namespace detail {
std::atomic<std::uint64_t> g_itemChanges{0};
}  // namespace detail

std::uint64_t ItemsChangeMark()
{
    // The change bit is cleared and the count moved in one step, so a
    // second caller sees either the bit or the new count.
    std::uint64_t now = detail::g_itemChanges.load(std::memory_order_acquire);
    while ((now & 1) != 0)
        if (detail::g_itemChanges.compare_exchange_weak(now, (now & ~std::uint64_t{1}) + 2,
                                                        std::memory_order_acq_rel, std::memory_order_acquire))
            return now + 1;
    return now;
}

}  // namespace vk

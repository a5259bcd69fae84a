/*
 * Orders owned items by names decrypted once beforehand, instead of decrypting in every
 * comparison, and builds the fixed identifiers of default items.
 */
#include "core/NameSort.h"

#include <QString>
#include <algorithm>
#include <numeric>

#include "core/Bytes.h"

namespace vk {

void SortItemsByName(std::vector<std::unique_ptr<CBaseItem>>& items)
{
    const auto unfiled =
        std::find_if(items.begin(), items.end(), [](const auto& item) { return item->GetUID().IsNull(); });
    if (unfiled != items.end())
        items.erase(unfiled);

    // Decrypt each name once, then order by the folded names.
    std::vector<QString> keys;
    keys.reserve(items.size());
    for (const auto& item : items) {
        const UserBytes* name = item->GetNameBytes();
        // An item without a name gets an empty key and so sorts to the front.
        keys.push_back(name ? name->GetWideText().toCaseFolded() : QString());
    }
    // Positions are sorted rather than items, so that keys[i] keeps belonging to items[i] until
    // the pointers are moved.
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

    std::vector<std::unique_ptr<CBaseItem>> sorted;
    sorted.reserve(items.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(items[i]));
    items.swap(sorted);
}

CUID DefaultItemUID(unsigned number)
{
    // The number is stored high byte first: 258 gives bytes 1 and 2. Only its low 16 bits count,
    // so 65537 would give the same identifier as 1.
    CUID uid;
    uid.Data()[6] = static_cast<std::uint8_t>(number >> 8);
    uid.Data()[7] = static_cast<std::uint8_t>(number & 0xFF);
    return uid;
}

}  // namespace vk

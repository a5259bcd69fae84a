// The shared sort of the category and type lists.
#pragma once

#include <memory>
#include <vector>

#include "core/BaseItem.h"

namespace vk {

// Destroys the first item whose identifier is null, then sorts the rest by
// decrypted name without regard to case; items of equal names keep their order.
void SortItemsByName(std::vector<std::unique_ptr<CBaseItem>>& items);

// The fixed identifier of a default item: all zero but bytes 6-7.
CUID DefaultItemUID(unsigned number);

}  // namespace vk

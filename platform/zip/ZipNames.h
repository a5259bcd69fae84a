// The names inside zip archives: which entry names may become paths, and how
// names are compared.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vkzip {

// The relative path ('/'-separated) an entry name stands for; '\' and '/'
// both separate. None for an absolute name, a drive-letter name, a ".."
// part, a NUL, or a name with no part at all.
std::optional<std::string> SafeEntryPath(std::string_view name);

// Entry names compared without regard to ASCII case.
bool SameEntryName(std::string_view a, std::string_view b);

}  // namespace vkzip

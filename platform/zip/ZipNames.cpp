/*
 * Rebuilds an entry name as a relative path, or refuses it, and compares names byte by byte with
 * only A to Z folded.
 */
#include "platform/zip/ZipNames.h"

namespace vkzip {

std::optional<std::string> SafeEntryPath(std::string_view name)
{
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (name.front() == '/' || name.front() == '\\')
        return std::nullopt;
    if (name.size() >= 2 && name[1] == ':')
        return std::nullopt;  // a drive letter
    std::string path;
    std::size_t start = 0;
    // The bound includes size() so that a name ending in a separator yields one last empty part,
    // which is dropped. The name a//./b\c becomes a/b/c.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view part = name.substr(start, end - start);
        // The test is on a whole part, so a..b is an ordinary name.
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".") {
            if (!path.empty())
                path += '/';
            path.append(part);
        }
        start = end + 1;
    }
    if (path.empty())
        return std::nullopt;
    return path;
}

bool SameEntryName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

}  // namespace vkzip

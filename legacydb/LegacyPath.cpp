/*
 * Joins and splits slash-separated paths as plain text, and checks for or creates the folders they
 * name.
 */
#include "legacydb/LegacyPath.h"

#include <cerrno>
#include <sys/stat.h>

namespace VKDB7 {

std::string JoinPath(const std::string& folder, const std::string& name)
{
    // A slash is added only between two non-empty parts that have none at the seam: "a" and "b"
    // give "a/b", while "a/" and "b" give the same.
    const bool separator =
        !folder.empty() && folder.back() != '/' && !name.empty() && name.front() != '/';
    return folder + (separator ? "/" : "") + name;
}

std::string GetFolderOfPath(const std::string& path, bool trailingSeparator)
{
    const std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
    if (trailingSeparator)
        folder += '/';
    return folder;
}

std::uint32_t CreateDirectoryPath(const std::string& path)
{
    auto create = [](const std::string& folder) -> std::uint32_t {
        if (folder.empty() || FileExists(folder))
            return 0;
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return static_cast<std::uint32_t>(errno);
        return 0;
    };
    // Creates parents before children: "/a/b" tries "", "/a" and finally "/a/b". The empty prefix
    // is skipped, and the first error stops the walk.
    for (std::size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1))
        if (const std::uint32_t error = create(path.substr(0, at)))
            return error;
    return create(path);
}

bool FileExists(const std::string& path)
{
    struct stat st{};
    // True for folders as well as files.
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

}  // namespace VKDB7

/*
 * Finds or makes a per-user private folder and hands out uniquely named sub-folders in it.
 * PrivateTempRoot tries the runtime folder, then the cache folder, and MakeRootIn accepts a
 * candidate only after IsOwnPrivateFolder has checked it. PrivateTempDir makes its folder with
 * mkdtemp and owns it until destruction or a move. RemoveOperationFolders finds folders by the
 * same naming pattern, so the two must keep that pattern in step.
 */
#include "platform/PrivateTemp.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/FileTree.h"
#include "platform/KnownFolders.h"

namespace platform {
namespace {

// True when the path is a real folder of ours, with group and other access
// taken away when it had any.
bool IsOwnPrivateFolder(const std::string& path)
{
    struct stat st {};
    // lstat looks at the path itself, so a symbolic link fails the folder test even when it points
    // to a folder of ours.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), st.st_mode & 0700) != 0)
        return false;
    return true;
}

std::string MakeRootIn(const std::string& base, std::string_view name)
{
    if (base.empty())
        return {};
    const std::string root = base + "/" + std::string(name);
    // Only a missing base is repaired here. Any other failure, such as a folder that already
    // exists, is left to the check below to judge.
    if (::mkdir(root.c_str(), 0700) != 0 && errno == ENOENT) {
        if (MakeFolders(base) != 0)
            return {};
        ::mkdir(root.c_str(), 0700);
    }
    return IsOwnPrivateFolder(root) ? root : std::string();
}

}  // namespace

std::string PrivateTempRoot(std::string_view name)
{
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
        return {};
    // The runtime folder must exist already: it belongs to the session, and
    // making it ourselves would defeat its purpose.
    const std::string runtime = RuntimeFolder();
    struct stat st {};
    if (!runtime.empty() && ::stat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid()) {
        if (std::string root = MakeRootIn(runtime, name); !root.empty())
            return root;
    }
    return MakeRootIn(CacheFolder(), name);
}

void RemoveOperationFolders(std::string_view rootName, std::string_view prefix)
{
    const std::string root = PrivateTempRoot(rootName);
    if (root.empty() || prefix.empty() || prefix.find('/') != std::string_view::npos)
        return;
    const std::string start = std::string(prefix) + "-";
    DIR* dir = ::opendir(root.c_str());
    if (!dir)
        return;
    // Paths are gathered first and removed after closedir, so the folder does not change while it
    // is being read.
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // mkdtemp's six characters after the dash, nothing else.
        if (name.size() == start.size() + 6 && name.compare(0, start.size(), start) == 0)
            stale.push_back(root + "/" + name);
    }
    ::closedir(dir);
    for (const std::string& path : stale)
        RemoveTree(path);
}

PrivateTempDir::PrivateTempDir(std::string_view rootName, std::string_view prefix)
{
    const std::string root = PrivateTempRoot(rootName);
    if (root.empty() || prefix.find('/') != std::string_view::npos)
        return;
    std::string tmpl = root + "/" + std::string(prefix.empty() ? "op" : prefix) + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()))
        m_path = buf.data();
}

PrivateTempDir::~PrivateTempDir()
{
    if (!m_path.empty())
        RemoveTree(m_path);
}

PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept : m_path(std::move(other.m_path))
{
    // A moved-from string has no promised content; clearing it keeps the old object's destructor
    // from removing the folder that now belongs here.
    other.m_path.clear();
}

PrivateTempDir& PrivateTempDir::operator=(PrivateTempDir&& other) noexcept
{
    if (this != &other) {
        if (!m_path.empty())
            RemoveTree(m_path);
        m_path = std::move(other.m_path);
        other.m_path.clear();
    }
    return *this;
}

}  // namespace platform

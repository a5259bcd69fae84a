/*
 * Answers mount questions from mountinfo text that the caller passes in, and the removable
 * question from the live file system and sysfs. Both text functions go through ForEachMountPoint,
 * which hands over unescaped mount points, so they can be compared with plain paths. That
 * comparison is purely textual and resolves no links or "..".
 */
#include "platform/Mounts.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <sstream>

namespace platform {
namespace {

// Mount points in mountinfo escape blanks, tabs, line feeds and backslashes
// as three octal digits.
std::string Unescape(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The text "\040" gives a blank, as octal 040 is 32. A backslash without three octal
        // digits after it is copied as it is.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string oct = field.substr(i + 1, 3);
            if (oct.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(oct, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

template <typename F>
void ForEachMountPoint(const std::string& mountinfoText, F&& f)
{
    std::istringstream lines(mountinfoText);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, point;
        if (fields >> id >> parent >> dev >> root >> point)
            f(Unescape(point));
    }
}

bool Holds(const std::string& mountPoint, const std::string& path)
{
    if (mountPoint == "/")
        return !path.empty() && path.front() == '/';
    // The slash test keeps "/mnt/usb" from holding "/mnt/usb2/a". The root is handled above
    // because its own slash is already the separator.
    return path == mountPoint ||
           (path.size() > mountPoint.size() && path.compare(0, mountPoint.size(), mountPoint) == 0 &&
            path[mountPoint.size()] == '/');
}

std::string ReadFirstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::string MountPointOf(const std::string& path, const std::string& mountinfoText)
{
    std::string best;
    // For "/mnt/usb/a" the points "/", "/mnt" and "/mnt/usb" all match, and the longest wins in
    // whatever order they are listed.
    ForEachMountPoint(mountinfoText, [&](const std::string& point) {
        if (Holds(point, path) && point.size() >= best.size())
            best = point;
    });
    return best;
}

bool IsMountPointListed(const std::string& mountPoint, const std::string& mountinfoText)
{
    bool found = false;
    ForEachMountPoint(mountinfoText, [&](const std::string& point) { found = found || point == mountPoint; });
    return found;
}

bool IsOnRemovableDrive(const std::string& path, const std::string& sysRoot)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    // Device 8:1 gives /sys/dev/block/8:1, which is a link. It must be resolved first, because the
    // step up to the disk works only on the real device folder. A file system without a block
    // device has no such entry and gives false.
    const std::string link = sysRoot + "/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                             std::to_string(minor(st.st_dev));
    char resolved[PATH_MAX];
    if (!::realpath(link.c_str(), resolved))
        return false;
    std::string device = resolved;
    // A partition's "removable" flag lives with its disk, one level up.
    struct stat part {};
    if (::stat((device + "/partition").c_str(), &part) == 0)
        device = device.substr(0, device.rfind('/'));
    return ReadFirstLine(device + "/removable") == "1";
}

}  // namespace platform

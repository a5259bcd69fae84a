// Mounts and drives: which mount holds a path, whether it is still mounted,
// and whether it lies on a removable drive (portable use of the program).
#pragma once

#include <string>

namespace platform {

// The mount point that holds the path (the longest listed prefix), from the
// text of a mountinfo file; empty when none matches.
std::string MountPointOf(const std::string& path, const std::string& mountinfoText);
// True when the mountinfo text lists the mount point.
bool IsMountPointListed(const std::string& mountPoint, const std::string& mountinfoText);

// True when the path lies on a block device whose disk reports itself
// removable under sysRoot (/sys).
bool IsOnRemovableDrive(const std::string& path, const std::string& sysRoot = "/sys");

}  // namespace platform

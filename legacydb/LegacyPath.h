// Path helpers of the legacy library. Paths on disk use '/'.
#pragma once

#include <cstdint>
#include <string>

#include "legacydb/Export.h"

namespace VKDB7 {

// The folder, a '/' when the folder is not empty and does not end with one and
// the name is not empty and does not start with one, then the name.
VKDB7_API std::string JoinPath(const std::string& folder, const std::string& name);
// Everything before the last '/' (empty when there is none), with a '/'
// appended when asked.
VKDB7_API std::string GetFolderOfPath(const std::string& path, bool trailingSeparator);
// Creates every missing folder of the path (mode 0700); 0, or the system error
// code of the first creation that failed.
VKDB7_API std::uint32_t CreateDirectoryPath(const std::string& path);
VKDB7_API bool FileExists(const std::string& path);

}  // namespace VKDB7

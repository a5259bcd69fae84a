// Folder trees on disk: create, empty and remove, never following symbolic
// links, so that a link planted inside a tree cannot redirect a removal.
#pragma once

#include <string>

namespace platform {

// Removes a file or a folder tree without following symbolic links. True when
// nothing is left at the path (also when nothing was there).
bool RemoveTree(const std::string& path);

// Removes everything inside the folder and keeps the folder itself.
bool EmptyFolder(const std::string& path);

// Creates every missing folder of the path with mode 0700. 0 on success, else
// the errno of the failing step.
int MakeFolders(const std::string& path);

}  // namespace platform

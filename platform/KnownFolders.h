// The user's and the program's well-known folders, as the XDG conventions
// place them. Paths are UTF-8 with '/' and no trailing separator. Nothing here
// creates a folder; an empty answer means the folder cannot be known.
#pragma once

#include <string>

namespace platform {

// $HOME when it is an absolute path, else the password database's entry.
std::string HomeFolder();

// XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs ("$HOME/..." or an
// absolute path), else $HOME/Documents.
std::string DocumentsFolder();

// $XDG_CONFIG_HOME, $XDG_STATE_HOME, $XDG_CACHE_HOME when absolute, else
// ~/.config, ~/.local/state, ~/.cache.
std::string ConfigFolder();
std::string StateFolder();
std::string CacheFolder();

// $XDG_RUNTIME_DIR when absolute, else empty.
std::string RuntimeFolder();

// The running program's file (/proc/self/exe) and its folder.
std::string ProgramPath();
std::string ProgramFolder();

// The process's current folder; empty when it cannot be read.
std::string CurrentFolder();

}  // namespace platform

// The diagnostic log: time-stamped entries for a few low-level failures,
// appended to "<program>.log" beside the program when that folder is
// writable, else to $XDG_STATE_HOME/vellkeeper/<program>.log. Callers never
// pass a password, a key or decrypted text.
#pragma once

#include <string>
#include <string_view>

// "HH:MM:SS ZONE - text" in local time.
std::string FormatLogLine(std::string_view text);

// Appends one entry and a line end (unless the text brings its own). A log
// that cannot be written loses the entry; callers are not disturbed.
void WriteLog(std::string text);

// Tests point the log at a program path of their own; an empty path restores
// the running program's.
void SetLogProgramPath(std::string path);

// Whole-file reads and safe whole-file writes for the wallet file and its copies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VKDB7::detail {

// 0, or the system error code of the failed open or read.
int ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes);

// Writes to a new temporary file in the same folder, flushes it to disk and
// renames it over the path, so that the old file stays whole until the new one
// is. 0 on success; the system error code when the temporary file cannot be
// created; -1 when writing, flushing or renaming fails (the old file is then
// untouched).
int WriteFileReplacing(const std::string& path, const std::vector<std::uint8_t>& bytes);

// Keeps the bytes in a new file beside the path, "<path>.v<version>.old" or,
// when that exists, the first free "<path>.v<version>.old.<n>"; never replaces
// an existing file. The name written, or empty on failure.
std::string KeepCopyBeside(const std::string& path, const std::vector<std::uint8_t>& bytes, unsigned version);

// 0, or the system error code.
int CopyFileReplacing(const std::string& from, const std::string& to);
int MoveFile(const std::string& from, const std::string& to);

// Deletes the file of that name in the folder, matching the name without
// regard to ASCII case; true when a file was deleted.
bool RemoveFileIgnoringCase(const std::string& folder, const std::string& name);

}  // namespace VKDB7::detail

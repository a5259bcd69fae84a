// The program's private temporary folder and its per-operation sub-folders.
// Decrypted copies of attachments live here, so the folder is never a fixed
// name in a shared place: it sits in the user's runtime folder (else the
// user's cache folder), is created 0700 and is used only when it is a real
// folder owned by this user.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// $XDG_RUNTIME_DIR/<name>, else <cache folder>/<name>. Creates what is missing
// (0700), takes group and other access away from an existing folder of ours,
// and answers empty when no usable folder can be had (for example a symbolic
// link or a folder owned by someone else in its place).
std::string PrivateTempRoot(std::string_view name);

// Removes every folder of PrivateTempRoot(rootName) that a PrivateTempDir
// with that prefix made ("<prefix>-XXXXXX"): ones a process that was killed
// could not remove. Only a program that knows no such operation runs may call
// it. Symbolic links are removed, not followed.
void RemoveOperationFolders(std::string_view rootName, std::string_view prefix);

// A fresh, uniquely named sub-folder of PrivateTempRoot(rootName) for one
// operation; it is removed with everything in it when the object goes.
class PrivateTempDir {
public:
    PrivateTempDir(std::string_view rootName, std::string_view prefix);
    ~PrivateTempDir();
    PrivateTempDir(PrivateTempDir&& other) noexcept;
    PrivateTempDir& operator=(PrivateTempDir&& other) noexcept;
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;

    bool IsValid() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace platform

// A whole-file rewrite: the new content goes to a temporary file (mode 0600)
// beside the target, is flushed, then renamed over the target, so the target
// is always either its old self or the complete new file.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

class AtomicFile {
public:
    // Creates the temporary file beside path; IsOpen says whether it could.
    explicit AtomicFile(std::string path);
    // Removes the temporary file unless it was committed.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool IsOpen() const { return !m_tempPath.empty(); }
    // The temporary file's path, for writers that open files by name; close
    // this object's descriptor first with Release.
    const std::string& TempPath() const { return m_tempPath; }
    const std::string& TargetPath() const { return m_path; }

    // Appends bytes; false on any write error (and every write after it).
    bool Write(const void* data, std::size_t length);
    // Closes this object's descriptor; the file stays for another writer.
    void Release();
    // Flushes the temporary file and renames it over the target. False when
    // anything failed; the target is then unchanged. Unflushed (flush false),
    // the target is still never a part of a file for a process killed at any
    // moment, but a machine that loses power may lose the new bytes.
    bool Commit(bool flush = true);

private:
    std::string m_path;
    std::string m_tempPath;
    int m_fd = -1;
    bool m_failed = false;
    bool m_committed = false;
};

// Copies a file's bytes through an AtomicFile: the target is either its old
// self or the complete copy (mode 0600). False when anything failed.
bool CopyFileAtomically(const std::string& from, const std::string& to, bool flush = true);

// Flushes a folder's own entries (a file made, renamed or removed in it), so
// that they outlive a loss of power. False when it could not be opened or
// flushed.
bool SyncFolder(const std::string& folder);

}  // namespace platform

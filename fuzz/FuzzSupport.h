// What the fuzz targets share: a check that stops the run with what failed, a
// private folder per process (also the home folder where a target needs one),
// and a listing of a folder to tell what an input made the code write.
// Plain C++, so that the targets also build without libFuzzer for the replay.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

namespace vkfuzz {

[[noreturn]] inline void Fail(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

// For targets whose code under test writes and syncs files (SQLite): the
// private folder goes to a memory file system (/dev/shm) when there is one,
// so that an input costs no disk writes. Call before the first Sandbox.
void SandboxInMemory();

// A fresh folder of its own under the temporary folder, removed at exit.
// asHome: HOME points at it and the XDG folders are unset, so that
// preferences, documents and temporary files stay inside it.
const std::string& Sandbox(bool asHome = false);

// Every file and folder under root by its path relative to root, with its
// size (folders: 0). Links are listed, never followed.
std::map<std::string, std::uintmax_t> ListTree(const std::string& root);

// Empties the folder (creating it when missing).
void ResetFolder(const std::string& folder);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);

}  // namespace vkfuzz

#define FUZZ_CHECK(condition)                                   \
    do {                                                        \
        if (!(condition))                                       \
            ::vkfuzz::Fail(#condition, __FILE__, __LINE__);     \
    } while (0)

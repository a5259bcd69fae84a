/*
 * Gives a process one private folder, made on first demand and kept in g_sandbox, plus helpers
 * that fill, list and empty folders. The choice of a memory file system works through TMPDIR,
 * which is read only when the folder is made, so it has to come first. Setup and input writing
 * stop the run on failure, while listing and emptying pass over errors.
 */
#include "FuzzSupport.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace vkfuzz {

namespace {

std::string g_sandbox;

void RemoveSandbox()
{
    std::error_code ec;
    fs::remove_all(g_sandbox, ec);
}

}  // namespace

void SandboxInMemory()
{
    std::error_code ec;
    if (g_sandbox.empty() && fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0)
        ::setenv("TMPDIR", "/dev/shm", 1);
}

const std::string& Sandbox(bool asHome)
{
    if (g_sandbox.empty()) {
        std::string pattern = (fs::temp_directory_path() / "vkfuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            Fail("a private folder could be made", __FILE__, __LINE__);
        g_sandbox = pattern;
        // Registered once, after g_sandbox is set, so the handler has a real path to remove. Fail
        // ends in abort, which skips exit handlers and leaves the folder behind.
        std::atexit(RemoveSandbox);
    }
    if (asHome) {
        ::setenv("HOME", g_sandbox.c_str(), 1);
        // These variables take precedence over the defaults under HOME, so a value left set would
        // lead outside the folder.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                                 "XDG_RUNTIME_DIR", "XDG_DOCUMENTS_DIR"})
            ::unsetenv(name);
    }
    return g_sandbox;
}

std::map<std::string, std::uintmax_t> ListTree(const std::string& root)
{
    std::map<std::string, std::uintmax_t> tree;
    std::error_code ec;
    // A root that cannot be opened gives an empty map, and a failed step ends the walk with the
    // entries gathered so far.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        const std::string name = fs::relative(it->path(), root, ec).string();
        tree[name] = fs::is_regular_file(status) ? it->file_size(ec) : 0;
    }
    return tree;
}

void ResetFolder(const std::string& folder)
{
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, just like an empty file.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        Fail("the input could be written to a file", __FILE__, __LINE__);
}

}  // namespace vkfuzz

// A shared library loaded at run time by name: first from the program's own
// folder, then through the system's search order.
#pragma once

#include <string>

namespace platform {

class SharedLibrary
{
public:
    SharedLibrary() = default;
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads `name` (a bare file name such as "libsqlite3.so.0"). A library
    // already held stays loaded and the call answers true.
    bool Load(const std::string& name);
    bool IsLoaded() const { return m_handle != nullptr; }
    // The exported entry point, or null when the library or the name is missing.
    void* Symbol(const char* name) const;
    void Unload();

    // The folder that holds the running program, without a trailing '/';
    // empty when it cannot be found.
    static std::string ProgramFolder();

private:
    void* m_handle = nullptr;
};

}  // namespace platform

/*
 * Wraps dlopen, dlsym and dlclose around one handle, which the object owns and closes when
 * destroyed. Load looks beside the running program first, using ProgramFolder, and then leaves the
 * search to the system.
 */
#include "platform/SharedLibrary.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform {

SharedLibrary::~SharedLibrary()
{
    Unload();
}

bool SharedLibrary::Load(const std::string& name)
{
    if (m_handle)
        return true;
    // Only a plain file name is searched for; a path would bypass the order.
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    const std::string folder = ProgramFolder();
    if (!folder.empty()) {
        const std::string beside = folder + "/" + name;
        struct stat st {};
        if (::stat(beside.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            m_handle = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    // Reached as well when the file beside the program exists but does not load.
    if (!m_handle)
        m_handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    return m_handle != nullptr;
}

void* SharedLibrary::Symbol(const char* name) const
{
    if (!m_handle || !name)
        return nullptr;
    return ::dlsym(m_handle, name);
}

void SharedLibrary::Unload()
{
    if (m_handle) {
        ::dlclose(m_handle);
        m_handle = nullptr;
    }
}

std::string SharedLibrary::ProgramFolder()
{
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0)
        return {};
    // readlink writes no closing NUL, so the length it returned bounds the text.
    std::string path(buf.data(), static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    // /usr/bin/app gives /usr/bin; a program directly under / gives an empty text, which Load
    // treats as not found.
    return path.substr(0, slash);
}

}  // namespace platform

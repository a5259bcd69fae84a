// A throw-away home folder for one test: HOME points at a fresh folder and
// the XDG variables are cleared, so nothing a test does reaches the real
// user's files. Everything is restored and removed when the object goes.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>

namespace vktest {

class ScopedEnv {
public:
    void Set(const std::string& name, const std::optional<std::string>& value)
    {
        if (!m_saved.count(name)) {
            const char* old = ::getenv(name.c_str());
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ~ScopedEnv()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};

class TempHome {
public:
    TempHome() : TempHome(std::filesystem::temp_directory_path()) {}
    // A home inside parent (a folder in memory, for a test that writes much).
    explicit TempHome(const std::filesystem::path& parent)
    {
        std::string tmpl = (parent / "vktest-XXXXXX").string();
        m_base = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
        m_home = m_base + "/home";
        std::filesystem::create_directories(m_home);
        m_env.Set("HOME", m_home);
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                              "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            m_env.Set(v, std::nullopt);
    }
    ~TempHome()
    {
        std::error_code ec;
        std::filesystem::permissions(m_base, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_base, ec);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    // A folder outside the home, inside the test's own area.
    const std::string& Base() const { return m_base; }
    const std::string& Home() const { return m_home; }
    ScopedEnv& Env() { return m_env; }

private:
    std::string m_base;
    std::string m_home;
    ScopedEnv m_env;
};

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The permission bits of a path (not followed if a link), 0xFFFF if it is not there.
inline unsigned ModeOf(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0xFFFF;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace vktest

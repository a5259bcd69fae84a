/*
 * Finds the user's and the program's folders from the environment, the password database,
 * user-dirs.dirs and /proc, asking afresh on each call. The XDG lookups accept an absolute
 * variable first and otherwise build on HomeFolder, except RuntimeFolder, which has no fallback.
 * An empty string means not found and is passed up, so no path is built on a missing home.
 */
#include "platform/KnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// The size check keeps the root: "/data//" becomes "/data", while "/" stays "/".
std::string StripTrailingSlashes(std::string p)
{
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

std::string AbsoluteEnv(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || v[0] != '/')
        return {};
    return StripTrailingSlashes(v);
}

std::string UnderHome(std::string_view rest)
{
    const std::string home = HomeFolder();
    if (home.empty())
        return {};
    // A home of "/" is dropped before joining, since keeping it would give "//.config".
    return (home == "/" ? std::string() : home) + "/" + std::string(rest);
}

// One value of user-dirs.dirs: a double-quoted text starting with "$HOME"
// or "/"; backslash escapes the next character.
std::string ParseUserDir(std::string_view value)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    if (value.empty() || value.front() != '"')
        return {};
    value.remove_prefix(1);
    std::string text;
    bool closed = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            text += value[++i];
        } else if (c == '"') {
            closed = true;
            break;
        } else {
            text += c;
        }
    }
    if (!closed)
        return {};
    if (text.rfind("$HOME", 0) == 0) {
        const std::string rest = text.substr(5);
        if (rest.empty())
            return HomeFolder();
        // Only a whole "$HOME" counts: with the home /home/u, "$HOME/Docs" gives /home/u/Docs,
        // while "$HOMEX/Docs" is refused.
        if (rest.front() != '/')
            return {};
        const std::string home = HomeFolder();
        if (home.empty())
            return {};
        return StripTrailingSlashes((home == "/" ? std::string() : home) + rest);
    }
    if (!text.empty() && text.front() == '/')
        return StripTrailingSlashes(text);
    return {};
}

}  // namespace

std::string HomeFolder()
{
    if (std::string home = AbsoluteEnv("HOME"); !home.empty())
        return home;
    // getpwuid_r keeps the strings that pw points to in buf, so pw_dir must be copied before buf
    // goes away. A return of 0 with a null result means the user has no entry.
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* result = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &result) == 0 && result &&
        result->pw_dir && result->pw_dir[0] == '/')
        return StripTrailingSlashes(result->pw_dir);
    return {};
}

std::string ConfigFolder()
{
    std::string p = AbsoluteEnv("XDG_CONFIG_HOME");
    return p.empty() ? UnderHome(".config") : p;
}

std::string StateFolder()
{
    std::string p = AbsoluteEnv("XDG_STATE_HOME");
    return p.empty() ? UnderHome(".local/state") : p;
}

std::string CacheFolder()
{
    std::string p = AbsoluteEnv("XDG_CACHE_HOME");
    return p.empty() ? UnderHome(".cache") : p;
}

std::string RuntimeFolder()
{
    return AbsoluteEnv("XDG_RUNTIME_DIR");
}

std::string DocumentsFolder()
{
    const std::string config = ConfigFolder();
    if (!config.empty()) {
        std::ifstream in(config + "/user-dirs.dirs");
        std::string line;
        std::string found;
        while (std::getline(in, line)) {
            std::string_view l(line);
            while (!l.empty() && (l.front() == ' ' || l.front() == '\t'))
                l.remove_prefix(1);
            constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
            if (l.rfind(kKey, 0) == 0)
                found = ParseUserDir(l.substr(kKey.size()));  // the last line wins
        }
        // Empty when the file or the line is missing, and also when the last matching line did not
        // parse, even after a good one.
        if (!found.empty())
            return found;
    }
    return UnderHome("Documents");
}

std::string ProgramPath()
{
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        // readlink neither ends the text with a NUL nor reports a cut, so n equal to the buffer
        // size may mean a truncated path. Only a smaller n is accepted; otherwise the buffer
        // doubles and the link is read again.
        if (static_cast<std::size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<std::size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

std::string ProgramFolder()
{
    const std::string exe = ProgramPath();
    const std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return {};
    // A program directly under the root, such as "/app", has its slash at 0, where substr would
    // give the empty text that means unknown.
    return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

std::string CurrentFolder()
{
    std::vector<char> buf(4096);
    for (;;) {
        if (::getcwd(buf.data(), buf.size()))
            return std::string(buf.data());
        // ERANGE only means that the buffer is too small, so it is doubled.
        if (errno != ERANGE)
            return {};
        buf.resize(buf.size() * 2);
    }
}

}  // namespace platform

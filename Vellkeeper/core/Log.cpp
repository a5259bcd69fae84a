/*
 * Builds a stamped entry and appends it to the first of two files that takes it: one beside the
 * program, then one in the user's state folder. The file is opened and closed for each entry, so
 * no handle is kept between calls. One lock guards the path override and the writing, which keeps
 * entries of different threads apart.
 */
#include "core/Log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

std::mutex g_lock;
std::string g_programPath; // guarded by g_lock

std::string RunningProgramPath()
{
    char buf[4096];
    // readlink adds no terminating zero, so the string is built from the returned length; a
    // failure (-1) gives an empty path, and WriteLog then drops the entry.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string StateFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative value is ignored, as it would depend on the current folder.
    if (state && *state == '/')
        return std::string(state) + "/vellkeeper";
    const char* home = std::getenv("HOME");
    if (home && *home)
        return std::string(home) + "/.local/state/vellkeeper";
    return {};
}

// Creates the folder and its missing parents; new folders are private.
bool MakeFolders(const std::string& path)
{
    // Starting at 1 skips the root slash: "/a/b" makes "/a" at position 2 and "/a/b" at position
    // 4, the end. Folders that exist already pass as EEXIST.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos != path.size() && path[pos] != '/')
            continue;
        const std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool Append(const std::string& path, const std::string& entry)
{
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (!f)
        return false;
    const bool ok = std::fwrite(entry.data(), 1, entry.size(), f) == entry.size();
    // fclose comes first so that the file is closed even after a short write; buffered text may
    // also fail only here, on the flush.
    return std::fclose(f) == 0 && ok;
}

} // namespace

std::string FormatLogLine(std::string_view text)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[200];
    const std::size_t n = std::strftime(stamp, sizeof stamp, "%H:%M:%S %Z", &local);
    std::string line(stamp, n);
    line += " - ";
    line += text;
    return line;
}

void WriteLog(std::string text)
{
    std::string entry = FormatLogLine(text);
    if (entry.empty() || entry.back() != '\n')
        entry += '\n';

    std::lock_guard guard(g_lock);
    const std::string program = g_programPath.empty() ? RunningProgramPath() : g_programPath;
    if (program.empty())
        return;
    if (Append(program + ".log", entry))
        return;
    const std::string folder = StateFolder();
    if (folder.empty() || !MakeFolders(folder))
        return;
    // Only the last part of the path names the fallback file: "/opt/x/app" gives "app.log".
    const std::size_t slash = program.rfind('/');
    const std::string name = slash == std::string::npos ? program : program.substr(slash + 1);
    Append(folder + "/" + name + ".log", entry);
}

void SetLogProgramPath(std::string path)
{
    std::lock_guard guard(g_lock);
    g_programPath = std::move(path);
}

/*
 * Reads the system's name and version from an os-release file, falling back on uname for whatever
 * the file does not give, and asks the kernel for the host name. ReadOsRelease turns the file into
 * a map, and NameFrom and VersionFrom pick their answers out of it. OsName and OsVersion parse
 * separately, and each keeps its own result for the system path.
 */
#include "platform/OsInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <vector>

namespace platform {
namespace {

// The system's file and kernel do not change while the program runs, and
// every login reports them: read once per run. Any other path is read each
// time it is asked for.
const char kSystemPath[] = "/etc/os-release";

// KEY=value lines; values may be quoted and hold backslash escapes.
std::map<std::string, std::string> ReadOsRelease(const std::string& path)
{
    std::ifstream in(path);
    // The second location is tried for the system path alone; any other path that cannot be opened
    // yields an empty map, and the callers then answer from uname.
    if (!in && path == kSystemPath)
        in.open("/usr/lib/os-release");
    std::map<std::string, std::string> fields;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        // Quotes come off only when the same mark stands at both ends, so a lone quote stays part
        // of the value.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            std::string raw = value.substr(1, value.size() - 2);
            value.clear();
            for (std::size_t i = 0; i < raw.size(); ++i) {
                // The backslash drops out and the character after it is kept as it is: a\$b
                // becomes a$b. A backslash at the very end has nothing to escape and stays.
                if (raw[i] == '\\' && i + 1 < raw.size())
                    ++i;
                value += raw[i];
            }
        }
        fields[line.substr(0, eq)] = value;
    }
    return fields;
}

std::string NameFrom(const std::map<std::string, std::string>& fields)
{
    for (const char* key : {"PRETTY_NAME", "NAME"}) {
        const auto it = fields.find(key);
        if (it != fields.end() && !it->second.empty())
            return it->second;
    }
    struct utsname u {};
    return ::uname(&u) == 0 ? std::string(u.sysname) : std::string();
}

std::string VersionFrom(const std::map<std::string, std::string>& fields)
{
    struct utsname u {};
    const std::string kernel = ::uname(&u) == 0 ? std::string(u.release) : std::string();
    const auto it = fields.find("VERSION_ID");
    if (it == fields.end() || it->second.empty())
        return kernel;
    return kernel.empty() ? it->second : it->second + " " + kernel;
}

}  // namespace

std::string OsName(const std::string& osReleasePath)
{
    if (osReleasePath != kSystemPath)
        return NameFrom(ReadOsRelease(osReleasePath));
    static const std::string name = NameFrom(ReadOsRelease(osReleasePath));
    return name;
}

std::string OsVersion(const std::string& osReleasePath)
{
    if (osReleasePath != kSystemPath)
        return VersionFrom(ReadOsRelease(osReleasePath));
    static const std::string version = VersionFrom(ReadOsRelease(osReleasePath));
    return version;
}

std::string HostName()
{
    // gethostname need not end a cut name with NUL; the last byte is held back from it and stays
    // zero.
    std::vector<char> buf(256, '\0');
    if (::gethostname(buf.data(), buf.size() - 1) != 0)
        return {};
    return std::string(buf.data());
}

}  // namespace platform

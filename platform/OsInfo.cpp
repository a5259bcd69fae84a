#include "platform/OsInfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <vector>

namespace platform {
namespace {

// KEY=value lines; values may be quoted and hold backslash escapes.
std::map<std::string, std::string> ReadOsRelease(const std::string& path)
{
    std::ifstream in(path);
    if (!in && path == "/etc/os-release")
        in.open("/usr/lib/os-release");
    std::map<std::string, std::string> fields;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            std::string raw = value.substr(1, value.size() - 2);
            value.clear();
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size())
                    ++i;
                value += raw[i];
            }
        }
        fields[line.substr(0, eq)] = value;
    }
    return fields;
}

}  // namespace

std::string OsName(const std::string& osReleasePath)
{
    const auto fields = ReadOsRelease(osReleasePath);
    for (const char* key : {"PRETTY_NAME", "NAME"}) {
        const auto it = fields.find(key);
        if (it != fields.end() && !it->second.empty())
            return it->second;
    }
    struct utsname u {};
    return ::uname(&u) == 0 ? std::string(u.sysname) : std::string();
}

std::string OsVersion(const std::string& osReleasePath)
{
    struct utsname u {};
    const std::string kernel = ::uname(&u) == 0 ? std::string(u.release) : std::string();
    const auto fields = ReadOsRelease(osReleasePath);
    const auto it = fields.find("VERSION_ID");
    if (it == fields.end() || it->second.empty())
        return kernel;
    return kernel.empty() ? it->second : it->second + " " + kernel;
}

std::string HostName()
{
    std::vector<char> buf(256, '\0');
    if (::gethostname(buf.data(), buf.size() - 1) != 0)
        return {};
    return std::string(buf.data());
}

}  // namespace platform

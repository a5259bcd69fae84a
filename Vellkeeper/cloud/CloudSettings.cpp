/*
 * Reads the cloud deployment settings from an INI file and keeps one copy for the whole process.
 * The first GetCloudSettings call loads the file under the mutex; SetCloudSettings replaces the
 * copy and, when called first, keeps the file from being read.
 */
#include "cloud/CloudSettings.h"

#include <mutex>
#include <optional>

#include "platform/IniFile.h"
#include "platform/KnownFolders.h"

namespace {

std::mutex g_mutex;
std::optional<CCloudSettings> g_settings;

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

CCloudSettings CCloudSettings::LoadFrom(const std::string& path)
{
    CCloudSettings settings;
    const platform::IniFile file(path);
    settings.baseAddress = file.GetString("Cloud", "BaseAddress", kDefaultBaseAddress);
    if (settings.baseAddress.empty())
        settings.baseAddress = kDefaultBaseAddress;
    // back() needs a non-empty string, which the fallback above ensures.
    if (settings.baseAddress.back() != '/')
        settings.baseAddress.push_back('/');
    // A relative path is joined to the INI file's folder: "ca.pem" for "/opt/vk/a.ini" becomes
    // "/opt/vk/ca.pem".
    settings.caFile = file.GetString("Cloud", "CAFile", "");
    if (!settings.caFile.empty() && settings.caFile.front() != '/')
        settings.caFile = FolderOf(path) + "/" + settings.caFile;
    const int connect = file.GetInt("Cloud", "ConnectTimeout", 0);
    // Zero, negative and missing values keep the default of 20 seconds.
    if (connect > 0)
        settings.connectTimeoutSeconds = connect;
    const int stall = file.GetInt("Cloud", "StallTimeout", 0);
    if (stall > 0)
        settings.lowSpeedTimeSeconds = stall;
    return settings;
}

CCloudSettings GetCloudSettings()
{
    std::lock_guard lock(g_mutex);
    if (!g_settings)
        g_settings = CCloudSettings::LoadFrom(platform::ProgramFolder() + "/" + CCloudSettings::kFileName);
    return *g_settings;
}

void SetCloudSettings(const CCloudSettings& settings)
{
    std::lock_guard lock(g_mutex);
    g_settings = settings;
}

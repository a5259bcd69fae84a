// Where the cloud service is: the deployment's settings, read from
// "VellkeeperDeploy.ini" beside the program (the build writes it). Section
// "Cloud": "BaseAddress" (the service's web-client address, ending in
// "/personal/webclient/") and "CAFile" (a PEM file of the authorities to
// trust; empty for the system's store; a relative path is taken from the
// program's folder).
#pragma once

#include <cstdint>
#include <string>

struct CCloudSettings
{
    static constexpr const char* kFileName = "VellkeeperDeploy.ini";
    static constexpr const char* kDefaultBaseAddress = "https://cloud.vellkeeper.invalid/personal/webclient/";

    std::string baseAddress = kDefaultBaseAddress;
    std::string caFile;
    long connectTimeoutSeconds = 20;
    long lowSpeedTimeSeconds = 60;
    // Ceilings on what one reply may bring: a reply read into memory (the
    // largest is the sync diff of a wallet of many thousand records), and an
    // archive downloaded to a file. A longer reply fails its exchange.
    std::uint64_t maxReplyBytes = std::uint64_t(128) << 20;
    std::uint64_t maxDownloadBytes = std::uint64_t(1) << 30;

    // Reads the file; missing keys keep their defaults.
    static CCloudSettings LoadFrom(const std::string& path);
};

// The settings every request uses: the file beside the program, read on first
// use, unless a caller (tests, a developer set-up) put others in place.
CCloudSettings GetCloudSettings();
void SetCloudSettings(const CCloudSettings& settings);

/*
 * Writes small ini files, loads them through CCloudSettings::LoadFrom and checks which values come
 * from the file and which fall back to defaults.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "cloud/CloudSettings.h"

namespace {

// The process id keeps parallel test runs apart, and the temporary stream is closed at the end of
// its statement, so the file is complete before it is read.
std::string WriteFile(const std::string& name, const std::string& text)
{
    const std::string path = testing::TempDir() + "/" + std::to_string(::getpid()) + "-" + name;
    std::ofstream(path) << text;
    return path;
}

}  // namespace

TEST(CloudSettings, ReadsTheDeploymentFile)
{
    const std::string path = WriteFile("deploy.ini", "[cloud]\r\nbaseaddress = https://127.0.0.1:8443/personal/webclient\r\n"
                                                     "CAFile=certs/ca.pem\r\nConnectTimeout=3\r\n");
    const CCloudSettings s = CCloudSettings::LoadFrom(path);
    std::remove(path.c_str());
    EXPECT_EQ(s.baseAddress, "https://127.0.0.1:8443/personal/webclient/");
    // A relative CAFile is taken from the folder of the ini file; the absolute one below stays as
    // written.
    EXPECT_EQ(s.caFile, testing::TempDir() + "/certs/ca.pem");
    EXPECT_EQ(s.connectTimeoutSeconds, 3);
    EXPECT_EQ(s.lowSpeedTimeSeconds, 60);

    const CCloudSettings missing = CCloudSettings::LoadFrom(testing::TempDir() + "/no-such-file.ini");
    EXPECT_EQ(missing.baseAddress, CCloudSettings::kDefaultBaseAddress);
    EXPECT_TRUE(missing.caFile.empty());

    const std::string absolutePath = WriteFile("abs.ini", "[Cloud]\nCAFile=/etc/x.pem\nBaseAddress=\n");
    const CCloudSettings absolute = CCloudSettings::LoadFrom(absolutePath);
    std::remove(absolutePath.c_str());
    EXPECT_EQ(absolute.caFile, "/etc/x.pem");
    // An empty BaseAddress counts as not set.
    EXPECT_EQ(absolute.baseAddress, CCloudSettings::kDefaultBaseAddress);
}

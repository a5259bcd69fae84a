/*
 * Feeds the system queries with files and tables made up by the tests, so the results don't depend
 * on the machine. The OS and route functions take file paths or text, the mount functions take the
 * table as text, and the removable-drive check takes the root of a device tree. Missing input is
 * tried as well and must give a plain fallback such as "Linux" or false.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>

#include "platform/Mounts.h"
#include "platform/NetworkInfo.h"
#include "platform/OsInfo.h"
#include "support/TempHome.h"

namespace fs = std::filesystem;

TEST(OsInfo, NameAndVersionFromOsRelease)
{
    vktest::TempHome home;
    const std::string path = home.Base() + "/os-release";
    // PRETTY_NAME wins over NAME, and its \" loses the backslash even inside single quotes.
    vktest::WriteFile(path, "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME='Debian \\\"x\\\" 12'\n");
    EXPECT_EQ(platform::OsName(path), "Debian \"x\" 12");
    const std::string version = platform::OsVersion(path);
    // "12 " is three characters long, so the size check below demands something after VERSION_ID
    // and the space.
    EXPECT_EQ(version.rfind("12 ", 0), 0u) << version;
    EXPECT_GT(version.size(), 3u);

    vktest::WriteFile(path, "NAME=Plain\n");
    EXPECT_EQ(platform::OsName(path), "Plain");
    EXPECT_EQ(platform::OsVersion(path).find(' '), std::string::npos);
    EXPECT_EQ(platform::OsName(home.Base() + "/missing"), "Linux");
    EXPECT_FALSE(platform::HostName().empty());
}

TEST(NetworkInfo, DefaultRoutes)
{
    vktest::TempHome home;
    const std::string v4 = home.Base() + "/route", v6 = home.Base() + "/ipv6_route";
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // Addresses in this table are hex with the lowest byte first: 0002A8C0 is 192.168.2.0. A
    // destination other than zero is no default route.
    const std::string lan = "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
    const std::string def = "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
    // The destination is ::/0, as for a default route, but the flags hold the reject bit 0200 and
    // the interface is lo, so it must not count.
    const std::string v6reject =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200 lo\n";
    const std::string v6default =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 eth0\n";

    // The default route stands second, so the search has to go on past the first data line.
    EXPECT_EQ(platform::DefaultRouteInterface(header + lan + def), "wlan0");
    EXPECT_EQ(platform::DefaultRouteInterface(header + lan), "");

    vktest::WriteFile(v4, header + lan);
    vktest::WriteFile(v6, v6reject);
    EXPECT_FALSE(platform::HasDefaultRoute(v4, v6));
    vktest::WriteFile(v6, v6reject + v6default);
    EXPECT_TRUE(platform::HasDefaultRoute(v4, v6));
    // One table is enough: the default route is now only in the IPv4 file and the IPv6 file is
    // empty.
    vktest::WriteFile(v4, header + lan + def);
    vktest::WriteFile(v6, "");
    EXPECT_TRUE(platform::HasDefaultRoute(v4, v6));
    EXPECT_FALSE(platform::HasDefaultRoute(home.Base() + "/none", home.Base() + "/none"));
}

TEST(Mounts, MountOfAPathAndItsRemoval)
{
    // The table writes a space in a mount point as \040, which must be decoded before paths are
    // compared.
    const std::string table =
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "40 22 8:17 / /media/user/MY\\040STICK rw,nosuid - vfat /dev/sdb1 rw\n"
        "41 22 0:5 / /media/user/MY rw - tmpfs tmpfs rw\n";
    EXPECT_EQ(platform::MountPointOf("/media/user/MY STICK/app/Vellkeeper", table), "/media/user/MY STICK");
    // "/media/user/MY" matches the first characters of this path but ends in the middle of a
    // folder name, so only "/" holds it.
    EXPECT_EQ(platform::MountPointOf("/media/user/MYSTICK/x", table), "/");
    EXPECT_EQ(platform::MountPointOf("/media/user/MY/x", table), "/media/user/MY");
    EXPECT_TRUE(platform::IsMountPointListed("/media/user/MY STICK", table));
    EXPECT_FALSE(platform::IsMountPointListed("/media/user/MY STICK", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"));
}

TEST(Mounts, RemovableDriveFromTheDeviceTree)
{
    vktest::TempHome home;
    const std::string folder = home.Base() + "/on-stick";
    fs::create_directories(folder);
    struct stat st {};
    // The link in the fake tree has to carry the folder's real major:minor pair, or the lookup
    // would not find it.
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    const std::string dev = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));

    // A fake device tree: the folder's device is partition 1 of disk "sdz".
    const std::string sys = home.Base() + "/sys";
    fs::create_directories(sys + "/dev/block");
    vktest::WriteFile(sys + "/devices/sdz/sdz1/partition", "1\n");
    // The link leads to the partition, which has no removable file; the answer has to come from
    // the disk folder above it.
    fs::create_directory_symlink(sys + "/devices/sdz/sdz1", sys + "/dev/block/" + dev);

    vktest::WriteFile(sys + "/devices/sdz/removable", "1\n");
    EXPECT_TRUE(platform::IsOnRemovableDrive(folder, sys));
    vktest::WriteFile(sys + "/devices/sdz/removable", "0\n");
    EXPECT_FALSE(platform::IsOnRemovableDrive(folder, sys));
    EXPECT_FALSE(platform::IsOnRemovableDrive(folder, home.Base() + "/nosys"));
    EXPECT_FALSE(platform::IsOnRemovableDrive(home.Base() + "/missing", sys));
}

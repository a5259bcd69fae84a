#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include "legacydb/Blowfish.h"
#include "legacydb/Clock.h"
#include "legacydb/Crc16.h"
#include "legacydb/LegacyFixture.h"
#include "legacydb/LegacyPath.h"
#include "legacydb/UID.h"

using namespace VKDB7;

namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes)
        b = std::uint8_t(gen());
    return bytes;
}

}  // namespace

TEST(LegacyCrc16, KnownValuesAndReference)
{
    const auto* abc = reinterpret_cast<const std::uint8_t*>("abc");
    EXPECT_EQ(CalcCRC16(abc, 3, 0x04EB), 0x8D5E);
    EXPECT_EQ(CalcCRC16(abc, 3, 0x0DE5), 0x30C0);
    EXPECT_EQ(CalcCRC16(abc, 0, 0x1234), 0x1234);
    const auto bytes = RandomBytes(4096, 7);
    EXPECT_EQ(CalcCRC16(bytes.data(), 4096, 0x04EB), fixture::ReferenceCrc16(bytes.data(), 4096, 0x04EB));
}

TEST(LegacyBlowfish, PublishedVectorsAndReference)
{
    struct Case { std::uint8_t key; std::uint8_t plain; std::uint64_t cipher; };
    const Case cases[] = {{0x00, 0x00, 0x4EF997456198DD78ull}, {0xFF, 0xFF, 0x51866FD5B85ECB8Aull}};
    for (const auto& c : cases) {
        const std::uint8_t key[8] = {c.key, c.key, c.key, c.key, c.key, c.key, c.key, c.key};
        CBlowfish bf(key, 8);
        std::uint32_t l = c.plain ? 0xFFFFFFFF : 0, r = l;
        bf.EncryptBlock(l, r);
        EXPECT_EQ((std::uint64_t(l) << 32) | r, c.cipher);
        bf.DecryptBlock(l, r);
        EXPECT_EQ(l, c.plain ? 0xFFFFFFFFu : 0u);
    }

    // Buffers: big-endian halves like the reference, whole blocks only.
    const std::string password = "correct horse";
    CBlowfish bf(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
    auto mine = RandomBytes(1003, 3);
    auto reference = mine;
    const auto plain = mine;
    bf.Crypt(mine.data(), std::uint16_t(mine.size()), true);
    fixture::ReferenceBlowfish(password, reference.data(), reference.size(), true);
    EXPECT_EQ(mine, reference);
    EXPECT_TRUE(std::equal(mine.end() - 3, mine.end(), plain.end() - 3));
    bf.Crypt(mine.data(), std::uint16_t(mine.size()), false);
    EXPECT_EQ(mine, plain);

    auto twenty = RandomBytes(20, 5);
    const auto before = twenty;
    bf.Crypt(twenty.data(), 20, true);
    EXPECT_NE(std::memcmp(twenty.data(), before.data(), 16), 0);
    EXPECT_EQ(std::memcmp(twenty.data() + 16, before.data() + 16, 4), 0);
}

TEST(LegacyBlowfish, OnlyTheFirst72KeyBytesCount)
{
    auto key = RandomBytes(90, 11);
    CBlowfish full(key.data(), key.size());
    CBlowfish cut(key.data(), 72);
    key[71] ^= 1;
    CBlowfish changed(key.data(), 72);
    std::uint32_t a = 1, b = 2, c = 1, d = 2, e = 1, f = 2;
    full.EncryptBlock(a, b);
    cut.EncryptBlock(c, d);
    changed.EncryptBlock(e, f);
    EXPECT_EQ(a, c);
    EXPECT_EQ(b, d);
    EXPECT_TRUE(a != e || b != f);
}

TEST(LegacyClock, SecondsSince1904)
{
    auto at = [](int y, int mo, int d, int h, int mi, int s) {
        std::tm t{};
        t.tm_year = y - 1900;
        t.tm_mon = mo - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_min = mi;
        t.tm_sec = s;
        return SystemTimeToSeconds1904(t);
    };
    EXPECT_EQ(at(1904, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(at(2000, 1, 1, 0, 0, 0), (96LL * 365 + 24) * 86400);  // 24 leap days
    EXPECT_EQ(at(2040, 2, 6, 6, 28, 16), 1LL << 32);                // where record ids run out
    EXPECT_EQ(at(1904, 3, 1, 0, 0, 1), 60LL * 86400 + 1);           // 1904 is a leap year
}

TEST(LegacyUID, IdsOfOneSecondDifferInTheCounterOnly)
{
    CUID a, b;
    for (int attempt = 0; attempt < 3; ++attempt) {
        a = CUID::Generate();
        b = CUID::Generate();
        if (std::memcmp(a.GetBytes() + 4, b.GetBytes() + 4, 4) == 0)
            break;
    }
    const std::uint8_t* x = a.GetBytes();
    const std::uint8_t* y = b.GetBytes();
    EXPECT_EQ(std::memcmp(x, y, 2), 0);          // machine id
    EXPECT_EQ(std::memcmp(x + 4, y + 4, 4), 0);  // seconds
    EXPECT_EQ(std::uint16_t((y[2] << 8) | y[3]), std::uint16_t(((x[2] << 8) | x[3]) + 1));
    EXPECT_FALSE(a.IsNull());
    EXPECT_TRUE(CUID().IsNull());
    EXPECT_EQ(CUID::All().GetHexString(), "000000000000FFFF");
    EXPECT_LT(CUID::GetMachineID(), 65535 + 1);
}

TEST(LegacyPath, JoinAndSplit)
{
    struct Case { std::string folder, name, joined; };
    const Case cases[] = {
        {"a", "b", "a/b"}, {"a/", "b", "a/b"}, {"a", "/b", "a/b"}, {"a/", "/b", "a//b"},
        {"", "b", "b"},    {"a", "", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinPath(c.folder, c.name), c.joined) << c.folder << " + " << c.name;
    EXPECT_EQ(GetFolderOfPath("x/y/z.zdb", false), "x/y");
    EXPECT_EQ(GetFolderOfPath("x/y/z.zdb", true), "x/y/");
    EXPECT_EQ(GetFolderOfPath("plain", false), "");
}

class LegacyPathFolders : public fixture::TempFolderTest
{
};

TEST_F(LegacyPathFolders, CreateDirectoryPathMakesEveryLevelAndReportsTheFirstFailure)
{
    const std::string deep = PathOf("one/two/three");
    EXPECT_EQ(CreateDirectoryPath(deep), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_EQ(CreateDirectoryPath(deep), 0u);

    fixture::WriteFile(PathOf("file"), {1});
    EXPECT_EQ(CreateDirectoryPath(PathOf("file/sub")), std::uint32_t(ENOTDIR));
}

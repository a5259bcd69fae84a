#include <gtest/gtest.h>

#include <array>
#include <set>

#include "platform/SecureRandom.h"

TEST(SecureRandom, UniformStaysInRangeAndReachesEveryValue)
{
    EXPECT_EQ(platform::SecureRandomUniform(0), 0u);
    EXPECT_EQ(platform::SecureRandomUniform(1), 0u);
    for (std::uint32_t bound : {2u, 7u, 94u}) {
        std::set<std::uint32_t> seen;
        for (int i = 0; i < 4000; ++i) {
            const std::uint32_t v = platform::SecureRandomUniform(bound);
            ASSERT_LT(v, bound);
            seen.insert(v);
        }
        EXPECT_EQ(seen.size(), bound);
    }
    // A bound just above 2^31 is where a plain modulo would skew the most.
    std::uint32_t high = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::uint32_t v = platform::SecureRandomUniform(0x80000001u);
        ASSERT_LE(v, 0x80000000u);
        high += v >= 0x40000000u;
    }
    EXPECT_GT(high, 800u);
    EXPECT_LT(high, 1200u);
}

TEST(SecureRandom, FillsLargeBuffers)
{
    std::array<std::uint8_t, 70000> a{}, b{};
    platform::SecureRandomBytes(a.data(), a.size());
    platform::SecureRandomBytes(b.data(), b.size());
    EXPECT_NE(a, b);
    // Every byte value turns up in 70,000 random bytes.
    std::set<std::uint8_t> values(a.begin(), a.end());
    EXPECT_EQ(values.size(), 256u);
    // The tail is filled too (getrandom may return short reads).
    EXPECT_NE(std::set<std::uint8_t>(a.end() - 64, a.end()).size(), 1u);
}

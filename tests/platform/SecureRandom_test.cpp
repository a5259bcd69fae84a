#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <set>
#include <thread>
#include <vector>

#include "platform/SecureRandom.h"

// The unbuffered draw and the batched one that record ids use.
TEST(SecureRandom, UniformStaysInRangeAndReachesEveryValue)
{
    for (auto* uniform : {&platform::SecureRandomUniform, &platform::SecureRandomUniformBatched}) {
        EXPECT_EQ(uniform(0), 0u);
        EXPECT_EQ(uniform(1), 0u);
        for (std::uint32_t bound : {2u, 7u, 94u}) {
            std::set<std::uint32_t> seen;
            for (int i = 0; i < 4000; ++i) {
                const std::uint32_t v = uniform(bound);
                ASSERT_LT(v, bound);
                seen.insert(v);
            }
            EXPECT_EQ(seen.size(), bound);
        }
        // A bound just above 2^31 is where a plain modulo would skew the most.
        std::uint32_t high = 0;
        for (int i = 0; i < 2000; ++i) {
            const std::uint32_t v = uniform(0x80000001u);
            ASSERT_LE(v, 0x80000000u);
            high += v >= 0x40000000u;
        }
        EXPECT_GT(high, 800u);
        EXPECT_LT(high, 1200u);
    }
}

// Over many refills of the buffer, on several threads at once, 31-bit numbers
// repeat only as often as chance makes them: among 40,000 about 0.37 pairs are
// expected, and seven or more come about once in seven million runs. A shared
// buffer or a refill that hands bytes out twice repeats hundreds.
TEST(SecureRandom, BatchedNumbersDoNotRepeatAcrossRefillsAndThreads)
{
    constexpr int kThreads = 4;
    constexpr int kEach = 10000;
    std::vector<std::vector<std::uint32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < kEach; ++i)
                drawn[static_cast<std::size_t>(t)].push_back(platform::SecureRandomUniformBatched(0x7FFFFFFF));
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<std::uint32_t> all;
    for (const auto& numbers : drawn)
        all.insert(numbers.begin(), numbers.end());
    EXPECT_GE(all.size(), static_cast<std::size_t>(kThreads * kEach - 6));
}

// A forked child draws from the system, not from the copy of its parent's
// buffer: parent and child, drawing on from the same point, differ.
TEST(SecureRandom, AForkedChildDoesNotRepeatItsParentsBatchedNumbers)
{
    platform::SecureRandomUniformBatched(0x7FFFFFFF);  // the buffer is filled
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    constexpr int kCount = 16;
    if (child == 0) {
        std::uint32_t numbers[kCount];
        for (std::uint32_t& n : numbers)
            n = platform::SecureRandomUniformBatched(0x7FFFFFFF);
        const bool written = ::write(pipeEnds[1], numbers, sizeof numbers) == static_cast<ssize_t>(sizeof numbers);
        ::_exit(written ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::uint32_t mine[kCount];
    for (std::uint32_t& n : mine)
        n = platform::SecureRandomUniformBatched(0x7FFFFFFF);
    std::uint32_t theirs[kCount] = {};
    ASSERT_EQ(::read(pipeEnds[0], theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    int same = 0;
    for (int i = 0; i < kCount; ++i)
        same += mine[i] == theirs[i];
    EXPECT_LT(same, 2);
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

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/Crc16.h"
#include "core/SystemTime.h"
#include "core/UID.h"
#include "platform/MachineId.h"

TEST(Crc16, KnownVectors)
{
    struct Case
    {
        std::string data;
        std::uint16_t initial;
        std::uint16_t crc;
    };
    const Case cases[] = {
        {"123456789", 0x0000, 0x31C3}, // CRC-16/XMODEM
        {"123456789", 0xFFFF, 0x29B1}, // CRC-16/CCITT-FALSE
        {"abc", 0x0DE5, 0x30C0},
        {"", 0x0DE5, 0x0DE5}, // no bytes: the initial value
        {std::string("\x01", 1), 0x0000, 0x1021},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CalculateCRC16(c.data.data(), static_cast<std::uint16_t>(c.data.size()), c.initial), c.crc)
            << c.data;
}

TEST(SystemTime, SecondsSince1904)
{
    struct Case
    {
        SystemTime t;
        std::uint32_t seconds;
    };
    const Case cases[] = {
        {{1904, 1, 5, 1, 0, 0, 0, 0}, 0},
        {{1904, 1, 5, 1, 0, 0, 1, 999}, 1}, // fractions are dropped
        {{2001, 1, 1, 1, 0, 0, 0, 0}, 3061152000u},
        {{1904, 3, 2, 1, 0, 0, 0, 0}, 60u * 86400u},  // 1904 is a leap year
        {{2040, 2, 1, 6, 6, 28, 15, 0}, 0xFFFFFFFFu}, // the last second that fits
        {{2040, 2, 1, 6, 6, 28, 16, 0}, 0u},          // then it wraps
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemTimeToSeconds1904(c.t), c.seconds) << c.t.year << "-" << c.t.month << "-" << c.t.day;
}

TEST(UID, TextFormRoundTrip)
{
    const CUID null;
    EXPECT_TRUE(null.IsNull());
    EXPECT_EQ(null, CUID());
    EXPECT_EQ(CUID::FormatHex(null), "0000000000000000");
    EXPECT_EQ(CUID::FormatHex(CUID::AllItems()), "000000000000FFFF");

    const std::uint8_t bytes[8] = {0x12, 0x34, 0xAB, 0xCD, 0x00, 0x00, 0x00, 0x01};
    const CUID uid(bytes);
    char text[17];
    uid.GetHexString(text);
    EXPECT_STREQ(text, "1234ABCD00000001");
    EXPECT_EQ(UIDFromHexString(text), uid);

    // Every byte value survives the round trip.
    for (int v = 0; v < 256; v += 8) {
        std::uint8_t b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = static_cast<std::uint8_t>(v + i);
        const CUID id(b);
        EXPECT_EQ(UIDFromHexString(CUID::FormatHex(id)), id);
    }

    CUID target(bytes);
    CUID::SetHexString("12AB", &target); // too short: left alone
    EXPECT_EQ(target, uid);
    CUID::SetHexString("FFFFFFFFFFFFFFFF", nullptr); // no target: nothing happens
    target.Clear();
    EXPECT_TRUE(target.IsNull());
}

namespace {

// The process's time zone for one test, as a rule that needs no zone files.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* rule)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", rule, 1);
        ::tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_old;
};

std::atomic<std::int64_t> g_utcNow{0};
std::int64_t InjectedUtc()
{
    return g_utcNow.load();
}

std::uint32_t SecondsOf(const CUID& id)
{
    const std::uint8_t* p = id.Data();
    return (std::uint32_t{p[4]} << 24) | (std::uint32_t{p[5]} << 16) | (std::uint32_t{p[6]} << 8) | p[7];
}

} // namespace

TEST(UID, GenerateWithInjectedClock)
{
    const ScopedTimeZone zone("UTC0");
    g_utcNow = 1357396200; // 2013-01-05 14:30:00 UTC
    SetUidClock(&InjectedUtc);
    const CUID a = CUID::New();
    const CUID b = CUID::New();
    SetUidClock(nullptr);

    const std::uint32_t seconds = SystemTimeToSeconds1904(SystemTime{2013, 1, 6, 5, 14, 30, 0, 0});
    EXPECT_EQ(SecondsOf(a), seconds);
    EXPECT_EQ(SecondsOf(b), seconds);
    EXPECT_EQ(a.Data()[0], b.Data()[0]);
    EXPECT_EQ(a.Data()[1], b.Data()[1]);
    const unsigned ca = (a.Data()[2] << 8) | a.Data()[3];
    const unsigned cb = (b.Data()[2] << 8) | b.Data()[3];
    EXPECT_EQ((ca + 1) & 0xFFFF, cb);
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.IsNull());
}

// When the clocks go back, an hour of local seconds comes round again; the
// identifiers still carry local time, and none of them repeats.
TEST(UID, UniqueWhenADaylightSavingFallBackRepeatsLocalSeconds)
{
    const ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    // 2025-10-26 00:30:00 UTC is 02:30 summer time; at 01:30 UTC the clocks
    // have gone back and it is 02:30 again.
    constexpr std::int64_t kFirstPass = 1761438600;
    constexpr int kEachPass = 100;
    std::vector<CUID> made;
    SetUidClock(&InjectedUtc);
    g_utcNow = kFirstPass;
    for (int i = 0; i < kEachPass; ++i)
        made.push_back(CUID::New());
    // Between the two passes, just enough identifiers to bring the counter
    // round to where the first pass began.
    g_utcNow = kFirstPass + 1800;
    for (int i = 0; i < 0x10000 - kEachPass; ++i)
        made.push_back(CUID::New());
    g_utcNow = kFirstPass + 3600;
    for (int i = 0; i < kEachPass; ++i)
        made.push_back(CUID::New());
    SetUidClock(nullptr);

    const std::uint32_t twoThirty = SystemTimeToSeconds1904(SystemTime{2025, 10, 0, 26, 2, 30, 0, 0});
    EXPECT_EQ(SecondsOf(made.front()), twoThirty);
    EXPECT_EQ(SecondsOf(made.back()), twoThirty) << "the stored value is still the local time";
    const std::unordered_set<CUID, CUIDHash> distinct(made.begin(), made.end());
    EXPECT_EQ(distinct.size(), made.size());
}

TEST(UID, MachineIdIsCrcOfFirstAdapterAndStable)
{
    const auto blocks = platform::AdapterStatusBlocks();
    const std::uint16_t id = CUID::GetMachineID();
    if (blocks.empty()) {
        EXPECT_LT(id, 0xFFFF); // random fallback
        return;
    }
    EXPECT_EQ(id, CalculateCRC16(blocks.front().data(), 600, 0x0DE5));
    EXPECT_EQ(CUID::GetMachineID(), id);
}

TEST(UID, UniqueAcrossThreads)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 8000; // within one second's 65,536 counter values
    std::vector<std::vector<CUID>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            made[t].reserve(kPerThread);
            for (int i = 0; i < kPerThread; ++i)
                made[t].push_back(CUID::New());
        });
    }
    for (auto& th : threads)
        th.join();
    std::unordered_set<CUID, CUIDHash> all;
    for (const auto& v : made)
        all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kPerThread));
}

TEST(UID, UniqueBeyondOneSecondsCounterValues)
{
    // A bulk import makes more identifiers in a second than the counter has
    // values; none may repeat.
    constexpr int kCount = 3 * 65536 + 100;
    std::unordered_set<CUID, CUIDHash> all;
    all.reserve(kCount);
    for (int i = 0; i < kCount; ++i)
        all.insert(CUID::New());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kCount));
}

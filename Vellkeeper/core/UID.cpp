#include "core/UID.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "core/Crc16.h"
#include "core/Mersenne.h"
#include "platform/MachineId.h"

namespace {

// The counter values given to the identifiers of one local second: a run of
// count values from first on.
struct SecondRun
{
    std::uint16_t first = 0;
    std::uint32_t count = 0;
    std::int64_t lastUtc = 0;
};

// A local second may come round again: a daylight-saving fall-back repeats an
// hour of local time. Its run is remembered for this long in UTC.
constexpr std::int64_t kRunMemorySeconds = 26 * 3600;
constexpr std::uint32_t kCounterValues = 0x10000;

struct Generator
{
    std::mutex lock;
    std::uint64_t seeded = 0;
    std::uint16_t machineId = 0;
    std::uint16_t counter = 0;
    // Identifiers of one local second take consecutive counter values, also
    // when that second comes round again: none repeats while a local second
    // has at most 65,536 identifiers.
    std::unordered_map<std::uint32_t, SecondRun> runs;
    std::int64_t lastPruneUtc = 0;
};

Generator& Gen()
{
    static Generator g;
    return g;
}

std::atomic<UidClock> g_clock{nullptr};

void PutBE16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

void PutBE32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::int64_t UtcNow()
{
    const UidClock clock = g_clock.load();
    if (clock)
        return clock();
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec);
}

// The local wall-clock time of a UTC second, in seconds since 1904.
std::uint32_t LocalSeconds1904(std::int64_t utc)
{
    const SystemTime t = LocalSystemTimeOf(static_cast<time_t>(utc));
    return SystemTimeToSeconds1904(t);
}

void ForgetOldRuns(Generator& g, std::int64_t utc)
{
    if (utc - g.lastPruneUtc < 60 && utc >= g.lastPruneUtc)
        return;
    g.lastPruneUtc = utc;
    std::erase_if(g.runs, [utc](const auto& entry) {
        const std::int64_t age = utc - entry.second.lastUtc;
        return age > kRunMemorySeconds || age < -kRunMemorySeconds;
    });
}

std::uint64_t NowTicksTimes100()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const auto ticks =
        static_cast<std::uint64_t>(ts.tv_sec) * 10'000'000u + static_cast<std::uint64_t>(ts.tv_nsec) / 100u;
    return ticks * 100u;
}

} // namespace

CUID::CUID(const std::uint8_t (&bytes)[8])
{
    std::memcpy(m_bytes, bytes, 8);
}

CUID CUID::FromBytes(const void* bytes)
{
    CUID uid;
    std::memcpy(uid.m_bytes, bytes, 8);
    return uid;
}

CUID CUID::AllItems()
{
    CUID uid;
    uid.m_bytes[6] = 0xFF;
    uid.m_bytes[7] = 0xFF;
    return uid;
}

std::uint16_t CUID::GetMachineID()
{
    for (const auto& block : platform::AdapterStatusBlocks()) {
        const std::uint16_t crc =
            CalculateCRC16(block.data(), static_cast<std::uint16_t>(block.size()), 0x0DE5);
        if (crc != 0)
            return crc;
    }
    return static_cast<std::uint16_t>(MersenneNext() % 0xFFFF);
}

void CUID::Generate()
{
    Generator& g = Gen();
    std::lock_guard guard(g.lock);
    if (g.seeded == 0) {
        g.seeded = NowTicksTimes100();
        MersenneSeed(static_cast<std::uint32_t>(g.seeded));
        g.counter = static_cast<std::uint16_t>(MersenneNext() % 0xFFFF);
    }
    if (g.machineId == 0)
        g.machineId = GetMachineID();
    const bool injected = g_clock.load() != nullptr;
    std::int64_t utc = UtcNow();
    std::uint32_t seconds = LocalSeconds1904(utc);
    auto run = g.runs.find(seconds);
    // Every counter value of this local second is taken: wait for the next
    // second rather than hand out an identifier that already exists.
    while (!injected && run != g.runs.end() && run->second.count >= kCounterValues) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        utc = UtcNow();
        seconds = LocalSeconds1904(utc);
        run = g.runs.find(seconds);
    }
    ForgetOldRuns(g, utc);
    run = g.runs.find(seconds);
    if (run == g.runs.end())
        run = g.runs.emplace(seconds, SecondRun{static_cast<std::uint16_t>(g.counter + 1), 0, utc}).first;
    // A second seen before goes on from where its run stopped.
    g.counter = static_cast<std::uint16_t>(run->second.first + run->second.count);
    ++run->second.count;
    run->second.lastUtc = utc;
    PutBE16(m_bytes, g.machineId);
    PutBE16(m_bytes + 2, g.counter);
    PutBE32(m_bytes + 4, seconds);
}

CUID CUID::New()
{
    CUID uid;
    uid.Generate();
    return uid;
}

bool CUID::IsNull() const
{
    return std::all_of(std::begin(m_bytes), std::end(m_bytes), [](std::uint8_t b) { return b == 0; });
}

void CUID::Clear()
{
    std::memset(m_bytes, 0, sizeof m_bytes);
}

void CUID::GetHexString(char* out) const
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < 8; ++i) {
        out[2 * i] = kDigits[m_bytes[i] >> 4];
        out[2 * i + 1] = kDigits[m_bytes[i] & 0x0F];
    }
    out[16] = '\0';
}

std::string CUID::FormatHex(CUID uid)
{
    char buf[17];
    uid.GetHexString(buf);
    return std::string(buf, 16);
}

void CUID::SetHexString(std::string_view text, CUID* out)
{
    if (!out || text.size() < 16)
        return;
    auto value = [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return static_cast<unsigned>(c >= 'A' && c < 128 ? c - 55 : c - 48);
    };
    for (int i = 0; i < 8; ++i)
        out->m_bytes[i] = static_cast<std::uint8_t>((value(text[2 * i]) << 4) | value(text[2 * i + 1]));
}

CUID UIDFromHexString(std::string_view text)
{
    CUID uid;
    CUID::SetHexString(text, &uid);
    return uid;
}

std::size_t CUIDHash::operator()(const CUID& uid) const
{
    std::uint64_t v = 0;
    std::memcpy(&v, uid.Data(), 8);
    // Mix so that ids differing only in the counter spread over the buckets.
    v ^= v >> 33;
    v *= 0xff51afd7ed558ccdULL;
    v ^= v >> 33;
    return static_cast<std::size_t>(v);
}

void SetUidClock(UidClock clock)
{
    g_clock.store(clock);
}

/*
 * Makes 8-byte identifiers and compares, tests and prints them as plain bytes. Generate combines
 * the machine id, a counter and the time, with the first two kept in one state for the whole
 * process. The counter tells apart ids made within the same second.
 */
#include "legacydb/UID.h"

#include <cstdio>
#include <cstring>

#include "legacydb/Clock.h"
#include "legacydb/Crc16.h"
#include "legacydb/Random.h"
#include "platform/MachineId.h"

namespace VKDB7 {
namespace {

struct GeneratorState
{
    bool started = false;
    std::uint16_t machineId = 0;
    std::uint16_t counter = 0;
};

GeneratorState& State()
{
    static GeneratorState state;
    return state;
}

void PutBigEndian16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v >> 8);
    p[1] = std::uint8_t(v);
}

}  // namespace

CUID::CUID()
{
    std::memset(m_bytes, 0, sizeof m_bytes);
}

CUID::CUID(const std::uint8_t bytes[8])
{
    std::memcpy(m_bytes, bytes, sizeof m_bytes);
}

void CUID::SetBytes(const std::uint8_t bytes[8])
{
    std::memcpy(m_bytes, bytes, sizeof m_bytes);
}

CUID CUID::All()
{
    // Not null for IsNull, so a filter for everything stays distinct from an empty id.
    const std::uint8_t bytes[8] = {0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return CUID(bytes);
}

bool CUID::operator==(const CUID& other) const
{
    return std::memcmp(m_bytes, other.m_bytes, sizeof m_bytes) == 0;
}

bool CUID::IsNull() const
{
    for (auto b : m_bytes)
        if (b != 0)
            return false;
    return true;
}

std::string CUID::GetHexString() const
{
    char text[17];
    // Each call writes two digits and a terminator, which the next call overwrites; the last
    // terminator lands in text[16].
    for (int i = 0; i < 8; ++i)
        std::snprintf(text + 2 * i, 3, "%02X", m_bytes[i]);
    return std::string(text, 16);
}

CUID CUID::Generate()
{
    GeneratorState& state = State();
    // Seeding comes before GetMachineID, whose fallback draws from the same generator. The counter
    // starts anywhere from 0 to 65534.
    if (!state.started) {
        detail::SeedRandomFromTicks();
        state.counter = static_cast<std::uint16_t>(detail::NextRandom() % 65535);
        state.started = true;
    }
    // Zero stands for not yet known, so a zero result is asked for again on the next call.
    if (state.machineId == 0)
        state.machineId = GetMachineID();
    // Wraps from 65535 to 0.
    ++state.counter;
    const std::uint32_t seconds = GetSecondsSince1904();
    CUID id;
    // With counter 0x0102 and seconds 0xE0000001, bytes 2 to 7 are 01 02 E0 00 00 01.
    PutBigEndian16(id.m_bytes, state.machineId);
    PutBigEndian16(id.m_bytes + 2, state.counter);
    PutBigEndian16(id.m_bytes + 4, std::uint16_t(seconds >> 16));
    PutBigEndian16(id.m_bytes + 6, std::uint16_t(seconds));
    return id;
}

std::uint16_t CUID::GetMachineID()
{
    for (const platform::AdapterStatus& status : platform::AdapterStatusBlocks()) {
        const std::uint16_t id =
            CalcCRC16(status.data(), static_cast<std::uint16_t>(status.size()), kMachineIdCrcStart);
        // The first adapter with a nonzero checksum decides, since Generate takes zero as no id.
        if (id != 0)
            return id;
    }
    return static_cast<std::uint16_t>(detail::NextRandom() % 65535);
}

}  // namespace VKDB7

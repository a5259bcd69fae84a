// The 8-byte identifier of every category, type and record: machine id (16
// bits), counter (16 bits) and local seconds since 1904-01-01 (32 bits), each
// big-endian. Unique across machines without a central service.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/SystemTime.h"

class CUID
{
public:
    CUID() = default;
    explicit CUID(const std::uint8_t (&bytes)[8]);
    static CUID FromBytes(const void* bytes); // copies 8 bytes

    // The reserved id 00 00 00 00 00 00 FF FF: all categories or all types.
    static CUID AllItems();

    // Fills this with a new identifier. Safe to call from several threads:
    // two calls never give the same identifier.
    void Generate();
    static CUID New();

    static std::uint16_t GetMachineID();

    // One word, not eight bytes one by one: a walk of a large list compares
    // an identifier for every record.
    constexpr bool operator==(const CUID& other) const
    {
        return std::bit_cast<std::uint64_t>(m_bytes) == std::bit_cast<std::uint64_t>(other.m_bytes);
    }
    bool IsNull() const;
    void Clear();

    const std::uint8_t* Data() const { return m_bytes; }
    std::uint8_t* Data() { return m_bytes; }
    static constexpr std::size_t Size() { return 8; }

    // 16 upper-case hex digits and a NUL into out (at least 17 bytes).
    void GetHexString(char* out) const;
    static std::string FormatHex(CUID uid);

    // Reads the upper-case text form. Nothing is done when out is missing or
    // the text is shorter than 16 characters; other characters than 0-9 and
    // A-F give unspecified bytes.
    static void SetHexString(std::string_view text, CUID* out);

private:
    std::uint8_t m_bytes[8] = {};
};

// SetHexString under the calling form the readers use; a text too short gives
// the null id.
CUID UIDFromHexString(std::string_view text);

struct CUIDHash
{
    std::size_t operator()(const CUID& uid) const;
};

// Tests replace the clock that stamps new identifiers: it answers the UTC
// time in whole seconds since 1970, which the process's time zone turns into
// the local time an identifier carries. nullptr restores the system clock.
using UidClock = std::int64_t (*)();
void SetUidClock(UidClock clock);

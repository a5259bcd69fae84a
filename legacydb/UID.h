// The library's own 8-byte item identifier: machine id, counter and seconds
// since 1904-01-01 (local time), each big-endian.
#pragma once

#include <cstdint>
#include <string>

#include "legacydb/Export.h"

namespace VKDB7 {

class VKDB7_API CUID
{
public:
    CUID();
    explicit CUID(const std::uint8_t bytes[8]);

    static CUID Generate();
    // A stable 16-bit value for this machine, from the adapter status when one
    // answers, else from the random generator.
    static std::uint16_t GetMachineID();
    // 00 00 00 00 00 00 FF FF: every type or every category, in view filters.
    static CUID All();

    bool operator==(const CUID& other) const;
    bool operator!=(const CUID& other) const { return !(*this == other); }
    bool IsNull() const;

    const std::uint8_t* GetBytes() const { return m_bytes; }
    void SetBytes(const std::uint8_t bytes[8]);
    // 16 upper-case hexadecimal digits.
    std::string GetHexString() const;

private:
    std::uint8_t m_bytes[8];
};

}  // namespace VKDB7

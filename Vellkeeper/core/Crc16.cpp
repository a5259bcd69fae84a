/*
 * Computes a CRC one byte at a time through a table built at compile time.
 */
#include "core/Crc16.h"

#include <array>

namespace {

constexpr std::array<std::uint16_t, 256> MakeTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        // For i = 1, seven shifts turn 0x0100 into 0x8000; the eighth applies the polynomial, and
        // the cast leaves 0x1021.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr auto kTable = MakeTable();

} // namespace

std::uint16_t CalculateCRC16(const void* data, std::uint16_t length, std::uint16_t initial)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Passing an earlier result as initial continues that CRC over further data; length 0 returns
    // initial unchanged.
    unsigned crc = initial;
    for (unsigned i = 0; i < length; ++i)
        crc = ((crc << 8) ^ kTable[((crc >> 8) ^ p[i]) & 0xFF]) & 0xFFFF;
    return static_cast<std::uint16_t>(crc);
}

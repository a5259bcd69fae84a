/*
 * Computes a 16-bit checksum byte by byte from a table built at compile time.
 */
#include "legacydb/Crc16.h"

#include <array>

namespace VKDB7 {
namespace {

constexpr std::array<std::uint16_t, 256> MakeTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        // The byte starts in the high half: entry 1 begins as 0x0100, seven shifts make it 0x8000,
        // and the eighth gives 0x1021.
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr auto kTable = MakeTable();

}  // namespace

std::uint16_t CalcCRC16(const std::uint8_t* data, std::uint16_t length, std::uint16_t start)
{
    // Passing an earlier result as the start continues the checksum over a further block.
    std::uint16_t crc = start;
    for (std::uint16_t i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kTable[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

}  // namespace VKDB7

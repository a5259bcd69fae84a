#pragma once

#include <cstdint>

#include "legacydb/Export.h"

namespace VKDB7 {

// CRC-16, polynomial 0x1021, most significant bit first, no reflection, no
// final XOR. A length of 0 gives the start value.
VKDB7_API std::uint16_t CalcCRC16(const std::uint8_t* data, std::uint16_t length, std::uint16_t start);

// The start value of packed records and of the machine id.
inline constexpr std::uint16_t kPackedRecordCrcStart = 0x04EB;
inline constexpr std::uint16_t kMachineIdCrcStart = 0x0DE5;

}  // namespace VKDB7

// CRC-16 with polynomial 0x1021, most significant bit first, no reflection and
// no final XOR (initial value 0 gives CRC-16/XMODEM, 0xFFFF CRC-16/CCITT-FALSE).
#pragma once

#include <cstdint>

std::uint16_t CalculateCRC16(const void* data, std::uint16_t length, std::uint16_t initial);

// The display font preference: the 92-byte logical-font record the program
// has always stored, field for field. It is serialised byte by byte in
// little-endian order, so a stored value reads the same on every build.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct SDisplayFont {
    std::int32_t lfHeight = 0;
    std::int32_t lfWidth = 0;
    std::int32_t lfEscapement = 0;
    std::int32_t lfOrientation = 0;
    std::int32_t lfWeight = 0;
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = 0;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    char16_t lfFaceName[32] = {};  // UTF-16, NUL-terminated

    static constexpr std::size_t kSize = 92;
    std::array<std::uint8_t, kSize> ToBytes() const;
    static SDisplayFont FromBytes(const std::array<std::uint8_t, kSize>& bytes);

    bool operator==(const SDisplayFont& other) const;
};

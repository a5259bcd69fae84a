/*
 * Converts the font record to and from a fixed 92-byte image: five 32-bit integers at offsets 0 to
 * 19, eight single bytes at 20 to 27, then 32 UTF-16 units from 28 to 91. ToBytes and FromBytes
 * spell out the same offsets by hand, so a change to one must be mirrored in the other. Equality
 * goes through the same image.
 */
#include "core/DisplayFont.h"

#include <algorithm>

namespace {
void Put32(std::uint8_t* p, std::int32_t v)
{
    // Shifting the unsigned value keeps a negative number's two's complement bits: -12 is stored
    // as F4 FF FF FF.
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::int32_t Get32(const std::uint8_t* p)
{
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return static_cast<std::int32_t>(u);
}
}  // namespace

std::array<std::uint8_t, SDisplayFont::kSize> SDisplayFont::ToBytes() const
{
    std::array<std::uint8_t, kSize> b{};
    const std::int32_t ints[] = {lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight};
    for (int i = 0; i < 5; ++i)
        Put32(b.data() + 4 * i, ints[i]);
    const std::uint8_t bytes[] = {lfItalic,      lfUnderline,     lfStrikeOut, lfCharSet,
                                  lfOutPrecision, lfClipPrecision, lfQuality,   lfPitchAndFamily};
    std::copy(std::begin(bytes), std::end(bytes), b.begin() + 20);
    for (int i = 0; i < 32; ++i) {
        // Low byte first; the last unit, i = 31, fills bytes 90 and 91.
        b[28 + 2 * i] = static_cast<std::uint8_t>(lfFaceName[i] & 0xFF);
        b[29 + 2 * i] = static_cast<std::uint8_t>(lfFaceName[i] >> 8);
    }
    return b;
}

SDisplayFont SDisplayFont::FromBytes(const std::array<std::uint8_t, kSize>& b)
{
    SDisplayFont f;
    f.lfHeight = Get32(b.data());
    f.lfWidth = Get32(b.data() + 4);
    f.lfEscapement = Get32(b.data() + 8);
    f.lfOrientation = Get32(b.data() + 12);
    f.lfWeight = Get32(b.data() + 16);
    f.lfItalic = b[20];
    f.lfUnderline = b[21];
    f.lfStrikeOut = b[22];
    f.lfCharSet = b[23];
    f.lfOutPrecision = b[24];
    f.lfClipPrecision = b[25];
    f.lfQuality = b[26];
    f.lfPitchAndFamily = b[27];
    for (int i = 0; i < 32; ++i)
        f.lfFaceName[i] = static_cast<char16_t>(b[28 + 2 * i] | (b[29 + 2 * i] << 8));
    return f;
}

bool SDisplayFont::operator==(const SDisplayFont& other) const
{
    // Compares all 32 name units, so characters left after the terminating NUL make two fonts
    // unequal.
    return ToBytes() == other.ToBytes();
}

/*
 * Turns bytes into Base64 text and back, three bytes to four characters, through a 24-bit group.
 * The encoder indexes the alphabet directly, and the decoder uses the reverse table built from
 * that same alphabet at compile time, so the two cannot disagree.
 */
#include "core/Base64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> MakeValues()
{
    std::array<std::int8_t, 256> values{};
    // Marks what is outside the alphabet, '=' included, which is how the decoder stops at padding.
    for (auto& v : values)
        v = -1;
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return values;
}

constexpr auto kValues = MakeValues();

} // namespace

std::string Base64Encode(const std::uint8_t* bytes, std::uint32_t length)
{
    std::string out;
    if (!bytes || length == 0)
        return out;
    out.reserve((static_cast<std::size_t>(length) + 2) / 3 * 4);
    std::uint32_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const std::uint32_t v =
            (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::uint32_t rest = length - i;
    if (rest > 0) {
        // The missing bytes count as zero bits: the single byte "M" (0x4D) gives the values 19 and
        // 16, so "TQ==".
        std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        if (rest == 2)
            v |= std::uint32_t{bytes[i + 1]} << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string Base64Decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int count = 0;
    for (const char ch : text) {
        // Through unsigned char, since a negative char would index before the table.
        const int v = kValues[static_cast<unsigned char>(ch)];
        if (v < 0)
            break;
        group = (group << 6) | static_cast<std::uint32_t>(v);
        if (++count == 4) {
            out += static_cast<char>(group >> 16);
            out += static_cast<char>(group >> 8);
            out += static_cast<char>(group);
            group = 0;
            count = 0;
        }
    }
    if (count >= 2) {
        // Moves a short group to where a full one would stand: "TQ" holds 12 bits, shifted by 12,
        // and the top byte is "M" again. The leftover low bits are dropped unchecked.
        group <<= 6 * (4 - count);
        out += static_cast<char>(group >> 16);
        if (count == 3)
            out += static_cast<char>(group >> 8);
    }
    return out;
}

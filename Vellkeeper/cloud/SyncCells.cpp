/*
 * Converts between stored values and the text cells of the sync diff. Encoding ends in base64,
 * with encrypted texts offered for sealing first. The readers work on views that need not end in a
 * null character, so each loop checks the length before it looks at a character.
 */
#include "cloud/SyncCells.h"

#include <limits>

#include "core/Base64.h"
#include "core/Blowfish.h"
#include "core/Bytes.h"

namespace cloud {

std::string EncodeCell(std::string_view bytes)
{
    return Base64Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
}

std::string EncodeCell(const Bytes& bytes)
{
    return Base64Encode(bytes.Data(), static_cast<std::uint32_t>(bytes.Length()));
}

std::string EncodeTextCell(const CBlowfish& key, const Bytes& text)
{
    std::vector<std::uint8_t> sealed;
    if (key.SealTwoBlocks(text.Data(), static_cast<std::size_t>(text.Length()), sealed))
        return EncodeCell(std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size()));
    return EncodeCell(text);
}

std::string DecodeCell(std::string_view cell)
{
    return Base64Decode(cell);
}

bool ReadUIDText(std::string_view text, CUID& out)
{
    if (text.size() != 16)
        return false;
    // Digits are gathered in upper case first, so out is not touched until all 16 have passed.
    char upper[16];
    for (std::size_t i = 0; i < 16; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            upper[i] = c;
        else if (c >= 'A' && c <= 'F')
            upper[i] = c;
        else if (c >= 'a' && c <= 'f')
            upper[i] = static_cast<char>(c - 'a' + 'A');
        else
            return false;
    }
    CUID::SetHexString(std::string_view(upper, 16), &out);
    return true;
}

std::int64_t LeadingInt64(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Below this limit one more digit cannot overflow; from it on, further digits are skipped.
    // Twenty nines therefore give 999999999999999999, eighteen nines, and not the largest 64-bit
    // number.
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 10 - 10;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < kLimit)
            value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

std::int32_t LeadingInt32(std::string_view text)
{
    // Going through unsigned types keeps the low 32 bits: "4294967295" becomes -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(LeadingInt64(text))));
}

bool ReadLeadingUnsigned(std::string_view text, std::uint32_t& out)
{
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // "4294967295" passes and "4294967296" is refused.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return false;
    }
    if (i == 0)
        return false;
    out = static_cast<std::uint32_t>(value);
    return true;
}

bool ReadDecimalName(std::string_view text, std::uint32_t& out)
{
    // Ten characters hold the largest 32-bit number; leading zeros count towards the length.
    if (text.empty() || text.size() > 10)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return ReadLeadingUnsigned(text, out);
}

}  // namespace cloud

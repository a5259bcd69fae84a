/*
 * Folds single Windows-1252 bytes to lower case and builds lowering and comparison on that one
 * fold, so equality and ordering agree. The fold uses fixed byte values and no locale, so results
 * do not vary with the system's settings.
 */
#include "legacydb/AnsiText.h"

namespace VKDB7::detail {

char FoldAnsiCase(char c)
{
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'A' && b <= 'Z')
        return static_cast<char>(b + 0x20);
    if (b >= 0xC0 && b <= 0xDE && b != 0xD7)  // Latin-1 capitals, but not the multiplication sign
        return static_cast<char>(b + 0x20);
    switch (b) {
    case 0x8A: return static_cast<char>(0x9A);  // S caron
    case 0x8C: return static_cast<char>(0x9C);  // OE
    case 0x8E: return static_cast<char>(0x9E);  // Z caron
    case 0x9F: return static_cast<char>(0xFF);  // Y diaeresis
    default: return c;
    }
}

std::string ToLowerAnsi(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        c = FoldAnsiCase(c);
    return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return CompareNoCase(a, b) == 0;
}

int CompareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
        const auto x = static_cast<unsigned char>(FoldAnsiCase(a[i]));
        const auto y = static_cast<unsigned char>(FoldAnsiCase(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // When the common part matches, the shorter text comes first: "ab" before "ABC".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace VKDB7::detail

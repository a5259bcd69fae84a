/*
 * Converts text between UTF-8, UTF-16 and a single-byte code page, with UTF-16 as the middle form
 * for conversions between the other two. Decoding puts U+FFFD in place of broken input and goes
 * on, so no conversion reports an error. The code page side works from the tables in
 * Cp1252Tables.h, one byte per UTF-16 unit, and SurvivesAnsiRoundTrip tells whether anything was
 * lost that way.
 */
#include "platform/TextCodec.h"

#include <algorithm>

#include "platform/Cp1252Tables.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        // U+1F600 leaves 0xF600 here, which splits into 0xD83D and 0xDE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

unsigned char WideCharToAnsi(char16_t c)
{
    // These ranges have the same numbers in Unicode and in the code page; only bytes 0x80 to 0x9F
    // need the table.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<unsigned char>(c);
    for (int i = 0; i < 128; ++i) {
        if (detail::kAnsiHigh[i] == c)
            return static_cast<unsigned char>(0x80 + i);
    }
    const auto* begin = std::begin(detail::kBaseLetters);
    const auto* end = std::end(detail::kBaseLetters);
    // The binary search needs kBaseLetters sorted by code.
    const auto* it = std::lower_bound(begin, end, c, [](const detail::BaseLetter& b, char16_t v) {
        return b.code < v;
    });
    if (it != end && it->code == c)
        return it->ansi;
    return '?';
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view in)
{
    std::u16string out;
    // UTF-16 never needs more units than UTF-8 has bytes, so this one reservation is enough.
    out.reserve(in.size());
    AppendUtf8AsUtf16(in, out);
    return out;
}

void AppendUtf8AsUtf16(std::string_view in, std::u16string& out)
{
    size_t i = 0;
    const size_t n = in.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(in[i]);
        if (b0 < 0x80) {
            out.push_back(b0);
            ++i;
            continue;
        }
        int len = 0;
        char32_t cp = 0;
        // The smallest value that needs len bytes. C0 80 decodes to 0, below 0x80, and is refused
        // as an overlong form.
        char32_t min = 0;
        if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
        else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
        else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
        else { out.push_back(kReplacement); ++i; continue; }

        int got = 1;
        // Stops at the first byte that is no continuation, which is then read as a new start: E2
        // 82 41 gives one U+FFFD and then A.
        while (got < len && i + got < n && (static_cast<unsigned char>(in[i + got]) & 0xC0) == 0x80) {
            cp = (cp << 6) | (static_cast<unsigned char>(in[i + got]) & 0x3F);
            ++got;
        }
        if (got < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(kReplacement);
            i += got;  // skip the broken sequence, resynchronise on the next lead byte
            continue;
        }
        AppendUtf16(out, cp);
        i += len;
    }
}

std::string Utf16ToUtf8(std::u16string_view in)
{
    std::string out;
    out.reserve(in.size() * 3 / 2);
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t c = in[i];
        // Only a high surrogate directly followed by a low one makes a pair: D83D DE00 gives
        // U+1F600, and the low half is stepped over.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string WideToAnsi(std::u16string_view wide)
{
    std::string out;
    out.resize(wide.size());
    // A surrogate pair is looked up as two separate units and so takes two bytes.
    for (size_t i = 0; i < wide.size(); ++i)
        out[i] = static_cast<char>(WideCharToAnsi(wide[i]));
    return out;
}

std::u16string AnsiToWide(std::string_view ansi)
{
    std::u16string out;
    out.resize(ansi.size());
    for (size_t i = 0; i < ansi.size(); ++i) {
        const auto b = static_cast<unsigned char>(ansi[i]);
        out[i] = b < 0x80 ? char16_t(b) : detail::kAnsiHigh[b - 0x80];
    }
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8) { return WideToAnsi(Utf8ToUtf16(utf8)); }
std::string AnsiToUtf8(std::string_view ansi) { return Utf16ToUtf8(AnsiToWide(ansi)); }

bool SurvivesAnsiRoundTrip(std::u16string_view wide)
{
    // A letter replaced by its base letter, such as U+017A by z, comes back different and fails.
    return AnsiToWide(WideToAnsi(wide)) == wide;
}

}  // namespace platform

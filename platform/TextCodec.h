// Text conversions between UTF-8, UTF-16 and the ANSI code page (Windows-1252).
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// The same conversion appended to out, for callers that reuse one buffer.
void AppendUtf8AsUtf16(std::string_view utf8, std::u16string& out);
// Lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// To Windows-1252: a character outside the code page becomes its base letter
// when that letter exists in the code page (e.g. U+017A -> 'z'), else '?'.
// One output byte per UTF-16 code unit, so lengths stay aligned.
std::string WideToAnsi(std::u16string_view wide);
std::u16string AnsiToWide(std::string_view ansi);

std::string Utf8ToAnsi(std::string_view utf8);
std::string AnsiToUtf8(std::string_view ansi);

// True when the text comes back unchanged from WideToAnsi/AnsiToWide. Master
// passwords must pass this, so that two passwords never share one key.
bool SurvivesAnsiRoundTrip(std::u16string_view wide);

}  // namespace platform

/*
 * Builds random passwords from the character classes that a word of flag bits selects. Both entry
 * points turn the flags into views of the class strings, then draw a text, test it with IsSafeText
 * and draw again while it is refused. GenerateMixedPassword also asks for one character of each
 * class when the length has room for them, while GeneratePassword draws from the joined pool and
 * writes into the caller's buffer.
 */
#include "core/PasswordGenerator.h"

#include <QString>
#include <cstring>
#include <utility>
#include <vector>

#include "core/SafeText.h"
#include "platform/SecureRandom.h"

const char kPwdLowerChars[] = "abcdefghijklmnopqrstuvwxyz";
const char kPwdUpperChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const char kPwdDigitChars[] = "0123456789";
const char kPwdSymbolChars[] = "`~!@#$%^&*()-_=+[{]}\\|'\";:,<.>/?";

namespace {

// The views point at the constants above, so they stay valid after the return. Unknown bits are
// ignored: flags of 16 give an empty list, which callers must catch before Pick is handed an empty
// set.
std::vector<std::string_view> SelectedClasses(unsigned flags)
{
    std::vector<std::string_view> classes;
    if (flags & kPwdLower)
        classes.emplace_back(kPwdLowerChars);
    if (flags & kPwdUpper)
        classes.emplace_back(kPwdUpperChars);
    if (flags & kPwdDigits)
        classes.emplace_back(kPwdDigitChars);
    if (flags & kPwdSymbols)
        classes.emplace_back(kPwdSymbolChars);
    return classes;
}

char Pick(std::string_view set)
{
    return set[platform::SecureRandomUniform(static_cast<std::uint32_t>(set.size()))];
}

bool Saveable(const std::string& password)
{
    return IsSafeText(QString::fromLatin1(password.data(), static_cast<qsizetype>(password.size())));
}

std::string Draw(std::size_t length, const std::vector<std::string_view>& classes, bool oneOfEach)
{
    // The classes are joined, so each weighs by its size: with all four the pool has 26 + 26 + 10
    // + 32 = 94 characters, and a digit comes up 10 times in 94.
    std::string pool;
    for (auto c : classes)
        pool += c;
    std::string out;
    out.reserve(length);
    // Needs length to be at least the number of classes; otherwise this loop alone would overshoot
    // the length.
    if (oneOfEach) {
        for (auto c : classes)
            out += Pick(c);
    }
    while (out.size() < length)
        out += Pick(pool);
    // Fisher-Yates, so the guaranteed characters land anywhere.
    for (std::size_t i = out.size(); i > 1; --i)
        std::swap(out[i - 1], out[platform::SecureRandomUniform(static_cast<std::uint32_t>(i))]);
    return out;
}

// Redraws until the text can be saved. Short passwords pass almost always; a
// very long one may meet "<p" in every draw, so after a while the two opener
// characters are left out, which makes every draw pass.
std::string DrawSaveable(std::size_t length, std::vector<std::string_view> classes, bool oneOfEach)
{
    constexpr int kTries = 64;
    for (int i = 0; i < kTries; ++i) {
        std::string password = Draw(length, classes, oneOfEach);
        if (Saveable(password))
            return password;
    }
    // Static because the views put into classes below must outlive this block.
    static const std::string kSymbolsWithoutOpeners = [] {
        std::string s;
        for (const char c : std::string_view(kPwdSymbolChars))
            if (c != '<' && c != '&')
                s += c;
        return s;
    }();
    for (auto& c : classes)
        if (c == kPwdSymbolChars)
            c = kSymbolsWithoutOpeners;
    return Draw(length, classes, oneOfEach);
}

} // namespace

std::string GenerateMixedPassword(int length, unsigned classes)
{
    const auto selected = SelectedClasses(classes);
    if (selected.empty() || length <= 0)
        return {};
    const auto n = static_cast<std::size_t>(length);
    return DrawSaveable(n, selected, n >= selected.size());
}

std::uint16_t GeneratePassword(std::uint16_t length, unsigned flags, char* output)
{
    if (!output)
        return 0;
    const auto selected = SelectedClasses(flags);
    if (selected.empty()) {
        output[0] = '\0';
        return 0;
    }
    const std::string password = DrawSaveable(length, selected, false);
    std::memcpy(output, password.c_str(), password.size() + 1);
    return 0;
}

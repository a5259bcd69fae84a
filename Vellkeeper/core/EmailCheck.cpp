// CUtilities::IsValidEmail: the syntax check of an account e-mail address.
#include <string_view>

#include "core/Utilities.h"

namespace {

// The dot is not listed, so IsAtomChar accepts it and the dot rules are checked apart from it.
constexpr std::string_view kSpecials = "()<>@,;:\\\"[]";

// Without the cast a byte from 0x80 up could be negative; as 128 to 255 it fails IsPrintable, so
// non-ASCII addresses are refused.
unsigned char At(std::string_view s, std::size_t i)
{
    return static_cast<unsigned char>(s[i]);
}

bool IsPrintable(unsigned char c)
{
    return c >= 0x21 && c <= 0x7E;
}

bool IsAtomChar(unsigned char c)
{
    return IsPrintable(c) && kSpecials.find(static_cast<char>(c)) == std::string_view::npos;
}

}  // namespace

bool CUtilities::IsValidEmail(std::string_view s) const
{
    if (s.empty())
        return false;

    // The name part, up to the first at sign outside quotes.
    std::size_t i = 0;
    bool foundAt = false;
    while (i < s.size()) {
        const unsigned char c = At(s, i);
        // A quote in any other place falls through to IsAtomChar, which refuses it: ab"c"@x.org
        // fails.
        if (c == '"' && (i == 0 || s[i - 1] == '.' || s[i - 1] == '"')) {
            ++i;
            while (i < s.size() && s[i] != '"') {
                if (s[i] == '\\') {
                    // A backslash takes the next character with it, which is the one way a space
                    // or a quote gets inside the quotes.
                    if (++i >= s.size())
                        return false;
                    if (s[i] != ' ' && !IsPrintable(At(s, i)))
                        return false;
                } else if (!IsPrintable(At(s, i))) {
                    return false;
                }
                ++i;
            }
            if (i >= s.size())
                return false;  // no closing quote
            ++i;
            if (i < s.size() && s[i] == '@') {
                foundAt = true;
                break;
            }
            if (i >= s.size() || s[i] != '.')
                return false;
            ++i;  // the name part goes on after the dot
            continue;
        }
        if (c == '@') {
            foundAt = true;
            break;
        }
        if (!IsAtomChar(c))
            return false;
        ++i;
    }
    // The i == 0 test must come before s[i - 1] is read.
    if (!foundAt || i == 0 || s[i - 1] == '.')
        return false;

    // The domain part.
    const std::string_view domain = s.substr(i + 1);
    if (domain.empty() || domain.front() == '.' || domain.back() == '.')
        return false;
    int dots = 0;
    for (std::size_t k = 0; k < domain.size(); ++k) {
        if (!IsAtomChar(At(domain, k)))
            return false;
        if (domain[k] == '.') {
            // The index cannot wrap: a leading dot was refused above, so k is at least 1 here.
            if (domain[k - 1] == '.')
                return false;
            ++dots;
        }
    }
    // One dot is required, so user@localhost is refused.
    return dots >= 1;
}

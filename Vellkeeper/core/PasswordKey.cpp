/*
 * Converts a password to key bytes and tests that conversion for loss.
 */
#include "core/PasswordKey.h"

#include "platform/TextCodec.h"

namespace {

// Borrows the string's buffer, so the string must outlive the view.
std::u16string_view View(const QString& s)
{
    return {reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size())};
}

} // namespace

std::string PasswordKeyBytes(const QString& password)
{
    return platform::WideToAnsi(View(password));
}

bool IsPasswordKeyExact(const QString& password)
{
    return platform::SurvivesAnsiRoundTrip(View(password));
}

// The one way a password becomes Blowfish key bytes: its Windows-1252 form,
// one byte per UTF-16 code unit. The wallet key, the password verifier and the
// re-encryption after a password change all use it, so they always agree.
#pragma once

#include <QString>
#include <string>

std::string PasswordKeyBytes(const QString& password);

// False when the password does not survive the code-page round trip: such a
// password would share its key with another one and must be refused.
bool IsPasswordKeyExact(const QString& password);

// Random passwords for record fields and attachment keys. Every character
// comes from the operating system's random source.
#pragma once

#include <cstdint>
#include <string>

// Character classes, as bits of a flags word.
enum PasswordClass : unsigned {
    kPwdLower = 1,
    kPwdUpper = 2,
    kPwdDigits = 4,
    kPwdSymbols = 8,
};

// Exactly length characters drawn uniformly from the selected classes, with at
// least one of each selected class when length allows. Empty for no class or
// a length of 0 or less. Never a text that IsSafeText refuses.
std::string GenerateMixedPassword(int length, unsigned classes);

// Writes a NUL-terminated password of length characters from the selected
// classes into output (length + 1 bytes) and returns 0; with no class selected
// it writes the empty text. Never a text that IsSafeText refuses.
std::uint16_t GeneratePassword(std::uint16_t length, unsigned flags, char* output);

// The characters of each class, symbols in their fixed order.
extern const char kPwdLowerChars[];
extern const char kPwdUpperChars[];
extern const char kPwdDigitChars[];
extern const char kPwdSymbolChars[];

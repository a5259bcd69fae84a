// Base64 with the standard alphabet and '=' padding, no line breaks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

std::string Base64Encode(const std::uint8_t* bytes, std::uint32_t length);

// Decodes up to the first '=' or the first character outside the alphabet;
// the rest is ignored. A trailing group of 2 or 3 characters gives 1 or 2
// bytes, a single character none. Never fails.
std::string Base64Decode(std::string_view text);

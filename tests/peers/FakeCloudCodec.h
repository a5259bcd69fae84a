// The field encodings as the service sees them, written independently of the
// client's own code (OpenSSL's Blowfish and base64), so that a fault on
// either side shows up as a mismatch.
#pragma once

#include <string>

namespace peers {

std::string Base64Encode(const std::string& bytes);
// False when the text is not canonical base64 with "=" padding.
bool Base64Decode(const std::string& text, std::string& bytes);

// Built-in-key field: base64 of the text zero-padded to the next multiple of
// 8 bytes (always at least one zero) and Blowfish-ECB-encrypted.
std::string EncodeBuiltin(const std::string& text);
// The reverse; false when the field is not base64 of whole 8-byte blocks.
// The text ends at the first zero byte.
bool DecodeBuiltin(const std::string& field, std::string& text);

// The same two under a key made from all bytes of `key` (a share
// password), the empty text being the empty field.
std::string EncodeUnderKey(const std::string& key, const std::string& text);
bool DecodeUnderKey(const std::string& key, const std::string& field, std::string& text);

// Salted one-way form of a password for the fake's account store, and its check.
std::string HashPassword(const std::string& password);
bool CheckPassword(const std::string& stored, const std::string& password);

std::string RandomHex(std::size_t bytes);
// The service's way of writing a time: UTC "yyyy-MM-dd HH:mm:ss".
std::string ServiceTime(long seconds);
std::string RandomDigits(std::size_t count);

}  // namespace peers

// The cell forms of the sync payloads: base64 of text or of stored
// ciphertext, identifiers as 16 hex digits, numbers as decimal text. Every
// reader here is strict about what comes from the service: it never reads
// past a text's end and says when a text is not the form it should be.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/UID.h"

class Bytes;
class CBlowfish;

namespace cloud {

std::string EncodeCell(std::string_view bytes);
std::string EncodeCell(const Bytes& bytes);
// A stored text of key as it goes up: its sealed form when the download's
// check would take it only beside another text (CBlowfish::SealTwoBlocks:
// control bytes in one block, bytes that are no UTF-8), else as stored.
std::string EncodeTextCell(const CBlowfish& key, const Bytes& text);
// Up to the first "=" or character outside the alphabet.
std::string DecodeCell(std::string_view cell);

// Exactly 16 hex digits (either case); false leaves out unchanged.
bool ReadUIDText(std::string_view text, CUID& out);

// An optional sign and the leading decimal digits; 0 when there are none.
// Saturates rather than overflowing.
std::int64_t LeadingInt64(std::string_view text);
// Leading number as the low 32 bits, as a signed 32-bit field reads it.
std::int32_t LeadingInt32(std::string_view text);

// The decimal digits up to the first non-digit; false when there are none or
// the number does not fit 32 bits.
bool ReadLeadingUnsigned(std::string_view text, std::uint32_t& out);
// Only decimal digits, at least one, fitting 32 bits.
bool ReadDecimalName(std::string_view text, std::uint32_t& out);

}  // namespace cloud

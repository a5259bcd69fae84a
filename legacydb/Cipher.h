// The process-wide cipher context made from the version-7 master password, and
// the enciphering of packed records with it.
#pragma once

#include <cstdint>

#include "legacydb/Blowfish.h"
#include "legacydb/Export.h"

namespace VKDB7 {

// Drops the current context; a non-null, non-empty password makes a new one
// keyed with all of its bytes before the NUL.
VKDB7_API void SetLegacyCipherKey(const char* password);
// The current context, or null while no password has been given.
VKDB7_API const CBlowfish* GetLegacyCipher();

// Blowfish over the whole 8-byte blocks from byte 22 (current form) or byte 6
// (the older form) to the end; nothing without a context.
VKDB7_API void CryptPalmRecord(bool encipher, const CBlowfish* context, std::uint8_t* block,
                               std::uint16_t length);
VKDB7_API void CryptPalmRecordV2(bool encipher, const CBlowfish* context, std::uint8_t* block,
                                 std::uint16_t length);

}  // namespace VKDB7

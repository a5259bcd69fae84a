/*
 * Keeps one cipher context for the whole process and runs packed records through it from a fixed
 * offset. Setting a key destroys the old context, so a pointer obtained earlier from
 * GetLegacyCipher must not be used afterwards.
 */
#include "legacydb/Cipher.h"

#include <cstring>
#include <memory>

namespace VKDB7 {
namespace {

std::unique_ptr<CBlowfish>& Context()
{
    static std::unique_ptr<CBlowfish> context;
    return context;
}

void CryptFrom(std::uint16_t start, bool encipher, const CBlowfish* context, std::uint8_t* block,
               std::uint16_t length)
{
    // Without a context the block stays as it is. For 34 bytes and start 22, 12 bytes are passed
    // on and Crypt changes the first 8.
    if (context && block && length > start)
        context->Crypt(block + start, static_cast<std::uint16_t>(length - start), encipher);
}

}  // namespace

void SetLegacyCipherKey(const char* password)
{
    Context().reset();
    if (password && password[0] != '\0')
        Context() = std::make_unique<CBlowfish>(reinterpret_cast<const std::uint8_t*>(password),
                                                std::strlen(password));
}

const CBlowfish* GetLegacyCipher()
{
    return Context().get();
}

void CryptPalmRecord(bool encipher, const CBlowfish* context, std::uint8_t* block, std::uint16_t length)
{
    CryptFrom(22, encipher, context, block, length);
}

void CryptPalmRecordV2(bool encipher, const CBlowfish* context, std::uint8_t* block, std::uint16_t length)
{
    CryptFrom(6, encipher, context, block, length);
}

}  // namespace VKDB7

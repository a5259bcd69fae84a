// Blowfish (64-bit block, 16 rounds) in ECB mode, the cipher of packed records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "legacydb/Export.h"

namespace VKDB7 {

class VKDB7_API CBlowfish
{
public:
    // The key bytes are taken cyclically over the 18 subkeys, so only the
    // first 72 count. The length must not be 0.
    CBlowfish(const std::uint8_t* key, std::size_t length);
    ~CBlowfish();

    CBlowfish(const CBlowfish&) = delete;
    CBlowfish& operator=(const CBlowfish&) = delete;

    void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const;
    void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const;

    // ECB over the whole 8-byte blocks of the buffer, in place; each block's
    // halves are read and written big-endian; a tail below 8 bytes is left.
    void Crypt(std::uint8_t* data, std::uint16_t length, bool encipher) const;

private:
    std::uint32_t F(std::uint32_t x) const;

    std::uint32_t m_p[18];
    std::uint32_t m_s[4][256];
};

}  // namespace VKDB7

/*
 * Builds a Blowfish key schedule and runs single blocks or whole buffers through it. The
 * constructor mixes the key into fixed start tables and then replaces them with the cipher's own
 * output, so the object is ready once built and the const methods only read the schedule.
 */
#include "legacydb/Blowfish.h"

#include <cstring>
#include <utility>

#include "platform/BlowfishTables.h"

namespace VKDB7 {

CBlowfish::CBlowfish(const std::uint8_t* key, std::size_t length)
{
    std::memcpy(m_p, platform::blowfish_tables::kInitP, sizeof m_p);
    std::memcpy(m_s, platform::blowfish_tables::kInitS, sizeof m_s);
    std::size_t k = 0;
    for (auto& subkey : m_p) {
        std::uint32_t word = 0;
        // The key wraps around: "abc" gives the words "abca", then "bcab". A zero length would
        // make the remainder divide by zero.
        for (int i = 0; i < 4; ++i) {
            word = (word << 8) | key[k];
            k = (k + 1) % length;
        }
        subkey ^= word;
    }
    // The two halves carry over from step to step and on into the boxes, and each step uses the
    // entries already replaced, so this order is fixed.
    std::uint32_t left = 0, right = 0;
    for (int i = 0; i < 18; i += 2) {
        EncryptBlock(left, right);
        m_p[i] = left;
        m_p[i + 1] = right;
    }
    for (auto& box : m_s) {
        for (int i = 0; i < 256; i += 2) {
            EncryptBlock(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
}

CBlowfish::~CBlowfish()
{
    // The schedule is as secret as the password it was made from.
    volatile std::uint32_t* p = &m_p[0];
    // Writing through a volatile pointer keeps the compiler from dropping the stores as dead.
    for (std::size_t i = 0; i < sizeof m_p / sizeof m_p[0]; ++i)
        p[i] = 0;
    volatile std::uint32_t* s = &m_s[0][0];
    for (std::size_t i = 0; i < sizeof m_s / sizeof m_s[0][0]; ++i)
        s[i] = 0;
}

std::uint32_t CBlowfish::F(std::uint32_t x) const
{
    return ((m_s[0][x >> 24] + m_s[1][(x >> 16) & 0xFF]) ^ m_s[2][(x >> 8) & 0xFF]) + m_s[3][x & 0xFF];
}

void CBlowfish::EncryptBlock(std::uint32_t& left, std::uint32_t& right) const
{
    std::uint32_t l = left, r = right;
    for (int i = 0; i < 16; ++i) {
        l ^= m_p[i];
        r ^= F(l);
        std::swap(l, r);
    }
    // Undoes the swap of the last round before the two remaining subkeys are applied.
    std::swap(l, r);
    r ^= m_p[16];
    l ^= m_p[17];
    left = l;
    right = r;
}

void CBlowfish::DecryptBlock(std::uint32_t& left, std::uint32_t& right) const
{
    std::uint32_t l = left, r = right;
    // The same rounds as EncryptBlock with the subkeys taken backwards, from 17 down to 0.
    for (int i = 17; i > 1; --i) {
        l ^= m_p[i];
        r ^= F(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= m_p[1];
    l ^= m_p[0];
    left = l;
    right = r;
}

void CBlowfish::Crypt(std::uint8_t* data, std::uint16_t length, bool encipher) const
{
    auto load = [](const std::uint8_t* p) {
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    };
    auto store = [](std::uint8_t* p, std::uint32_t v) {
        p[0] = std::uint8_t(v >> 24);
        p[1] = std::uint8_t(v >> 16);
        p[2] = std::uint8_t(v >> 8);
        p[3] = std::uint8_t(v);
    };
    // With a length of 12 only bytes 0 to 7 are processed.
    for (std::size_t off = 0; off + 8 <= length; off += 8) {
        std::uint32_t l = load(data + off), r = load(data + off + 4);
        if (encipher)
            EncryptBlock(l, r);
        else
            DecryptBlock(l, r);
        store(data + off, l);
        store(data + off + 4, r);
    }
}

}  // namespace VKDB7

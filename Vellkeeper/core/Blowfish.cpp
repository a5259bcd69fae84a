/*
 * Implements the Blowfish cipher and, on top of it, the reading, writing and checking of encrypted
 * texts. BlowfishSetKey expands a key into a schedule, which CBlowfish holds for its lifetime and
 * wipes at the end; InitFromMasterKey replaces it with the master password's. Each block is
 * enciphered on its own, without chaining, so equal plain blocks give equal encrypted ones. Texts
 * end in zero padding, and the checks decrypt into a temporary buffer and judge from the padding
 * and the bytes before it whether this key wrote them. SealTwoBlocks adds padding where that
 * evidence is thin.
 */
#include "core/Blowfish.h"

#include <algorithm>
#include <cstring>

#include "core/MasterPwdMgr.h"
#include "platform/BlowfishTables.h"

namespace {

inline std::uint32_t LoadBE(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline void StoreBE(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

inline std::uint32_t F(const BlowfishSchedule& s, std::uint32_t x)
{
    // The additions wrap modulo 2^32 as the cipher requires, and the mix of + and ^ makes the
    // order of the four look-ups part of the result.
    return ((s.S[0][x >> 24] + s.S[1][(x >> 16) & 0xFF]) ^ s.S[2][(x >> 8) & 0xFF]) + s.S[3][x & 0xFF];
}

inline void Encrypt(const BlowfishSchedule& s, std::uint32_t& xl, std::uint32_t& xr)
{
    std::uint32_t l = xl, r = xr;
    l ^= s.P[0];
#pragma GCC unroll 8
    // Two rounds per pass with the roles of l and r exchanged, which saves the swap after each
    // round. The halves therefore end up crossed, and the two assignments after the loop put them
    // in their places.
    for (int i = 1; i <= 16; i += 2) {
        r ^= F(s, l) ^ s.P[i];
        l ^= F(s, r) ^ s.P[i + 1];
    }
    xl = r ^ s.P[17];
    xr = l;
}

inline void Decrypt(const BlowfishSchedule& s, std::uint32_t& xl, std::uint32_t& xr)
{
    std::uint32_t l = xl, r = xr;
    // The same network with the P entries taken from 17 down to 0, which undoes Encrypt.
    l ^= s.P[17];
#pragma GCC unroll 8
    for (int i = 16; i >= 1; i -= 2) {
        r ^= F(s, l) ^ s.P[i];
        l ^= F(s, r) ^ s.P[i - 1];
    }
    xl = r ^ s.P[0];
    xr = l;
}

} // namespace

void BlowfishSetKey(BlowfishSchedule& s, const void* key, std::size_t length)
{
    static constexpr std::uint8_t kZero = 0;
    const auto* k = key ? static_cast<const std::uint8_t*>(key) : &kZero;
    // The cyclic index below needs a length of at least 1; with 0 its wrap-around test would never
    // hold.
    if (length == 0)
        length = 1;
    std::memcpy(s.P, platform::blowfish_tables::kInitP, sizeof s.P);
    std::memcpy(s.S, platform::blowfish_tables::kInitS, sizeof s.S);
    std::size_t j = 0;
    for (auto& p : s.P) {
        std::uint32_t word = 0;
        for (int b = 0; b < 4; ++b) {
            word = (word << 8) | k[j];
            // The key repeats over the 18 words: a key "abc" gives "abca", "bcab", "cabc" and so
            // on.
            j = (j + 1 == length) ? 0 : j + 1;
        }
        p ^= word;
    }
    // One running block goes through 9 encryptions for P and 512 for the four boxes. Each result
    // overwrites entries that the next encryption already uses, so neither the order nor the
    // carried l and r may change.
    std::uint32_t l = 0, r = 0;
    for (int i = 0; i < 18; i += 2) {
        Encrypt(s, l, r);
        s.P[i] = l;
        s.P[i + 1] = r;
    }
    for (auto& box : s.S) {
        for (int i = 0; i < 256; i += 2) {
            Encrypt(s, l, r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
}

void BlowfishEncryptBlock(const BlowfishSchedule& s, std::uint32_t& left, std::uint32_t& right)
{
    Encrypt(s, left, right);
}

void BlowfishDecryptBlock(const BlowfishSchedule& s, std::uint32_t& left, std::uint32_t& right)
{
    Decrypt(s, left, right);
}

namespace {

// Several blocks at a time: one block is a chain of dependent table
// look-ups, independent chains side by side keep the processor's load units
// busy. Vectorising the lanes would only move every look-up through vector
// registers.
#if defined(__GNUC__) && !defined(__clang__)
#define VK_SCALAR_LANES __attribute__((optimize("no-tree-vectorize")))
#else
#define VK_SCALAR_LANES
#endif
template <bool kEncrypt, int kLanes>
VK_SCALAR_LANES inline void CryptLanes(const BlowfishSchedule& s, const std::uint8_t* src, std::uint8_t* dst)
{
    std::uint32_t l[kLanes], r[kLanes];
    // Every lane is loaded before any is stored, so src and dst may be the same buffer.
    for (int k = 0; k < kLanes; ++k) {
        l[k] = LoadBE(src + 8 * k);
        r[k] = LoadBE(src + 8 * k + 4);
    }
    constexpr int kFirst = kEncrypt ? 0 : 17;
    constexpr int kLast = kEncrypt ? 17 : 0;
    constexpr int kStep = kEncrypt ? 1 : -1;
    for (int k = 0; k < kLanes; ++k)
        l[k] ^= s.P[kFirst];
#pragma GCC unroll 8
    for (int round = 0; round < 8; ++round) {
        // Encrypting, i runs 1, 3 to 15 and is paired with i + 1; decrypting, it runs 16, 14 to 2
        // and is paired with i - 1. The entries 0 and 17 are left for the steps before and after
        // the rounds.
        const int i = kFirst + kStep * (2 * round + 1);
        for (int k = 0; k < kLanes; ++k)
            r[k] ^= F(s, l[k]) ^ s.P[i];
        for (int k = 0; k < kLanes; ++k)
            l[k] ^= F(s, r[k]) ^ s.P[i + kStep];
    }
    for (int k = 0; k < kLanes; ++k) {
        StoreBE(dst + 8 * k, r[k] ^ s.P[kLast]);
        StoreBE(dst + 8 * k + 4, l[k]);
    }
}

template <bool kEncrypt>
VK_SCALAR_LANES void CryptBlocks(const BlowfishSchedule& s, const void* in, void* out, std::size_t length)
{
    const auto* src = static_cast<const std::uint8_t*>(in);
    auto* dst = static_cast<std::uint8_t*>(out);
    // Bytes after the last whole block are neither read nor written. 13 blocks go as 8, 4 and 1; 7
    // blocks as 4 and 3.
    std::size_t n = length / 8;
    for (; n >= 8; n -= 8, src += 64, dst += 64)
        CryptLanes<kEncrypt, 8>(s, src, dst);
    if (n >= 4) {
        CryptLanes<kEncrypt, 4>(s, src, dst);
        n -= 4, src += 32, dst += 32;
    }
    // The last one to three blocks side by side too: most texts are two to
    // four blocks long.
    if (n == 3)
        CryptLanes<kEncrypt, 3>(s, src, dst);
    else if (n == 2)
        CryptLanes<kEncrypt, 2>(s, src, dst);
    else if (n == 1)
        CryptLanes<kEncrypt, 1>(s, src, dst);
}

} // namespace

void BlowfishEncryptBlocks(const BlowfishSchedule& s, const void* in, void* out, std::size_t length)
{
    CryptBlocks<true>(s, in, out, length);
}

void BlowfishDecryptBlocks(const BlowfishSchedule& s, const void* in, void* out, std::size_t length)
{
    CryptBlocks<false>(s, in, out, length);
}

CBlowfish::CBlowfish() : CBlowfish(nullptr, 0) {}

CBlowfish::CBlowfish(const void* key, std::size_t length)
{
    BlowfishSetKey(m_schedule, key, length);
}

CBlowfish::CBlowfish(std::string_view key) : CBlowfish(key.data(), key.size()) {}

CBlowfish::~CBlowfish()
{
    // A plain memset of an object about to die may be optimised away; explicit_bzero is not.
    explicit_bzero(&m_schedule, sizeof m_schedule);
}

bool CBlowfish::InitFromMasterKey()
{
    const auto held = CMasterPwdMgr::GetInstance()->GetSchedule();
    // Without a held schedule the object keeps the key it had.
    if (!held)
        return false;
    m_schedule = held->Schedule();
    return true;
}

std::vector<std::uint8_t> CBlowfish::EncryptString(std::string_view text) const
{
    // The text ends at its first NUL, since the readers take a zero byte for the start of the
    // padding.
    const std::size_t n = std::min(text.find('\0'), text.size());
    // Leaves 1 to 8 zero bytes after the text, never none: 5 bytes take 8, 8 take 16 and an empty
    // text takes 8. CheckText relies on this.
    std::vector<std::uint8_t> out((n + 8) & ~std::size_t{7}, 0);
    if (n > 0) // an empty view may carry a null pointer
        std::memcpy(out.data(), text.data(), n);
    BlowfishEncryptBlocks(m_schedule, out.data(), out.data(), out.size());
    return out;
}

std::vector<std::uint8_t> CBlowfish::DecryptToNewBuffer(const void* bytes, std::size_t length) const
{
    // The plain bytes fill only the front: 16 encrypted bytes give a buffer of 65, the last 49 of
    // them zero, so the text is terminated even when it has no padding. A partial block at the end
    // stays zero as well.
    std::vector<std::uint8_t> out(4 * length + 1, 0);
    if (length > 0)
        BlowfishDecryptBlocks(m_schedule, bytes, out.data(), length);
    return out;
}

bool CBlowfish::DecryptInto(const void* bytes, std::size_t length, void* out, std::size_t outSize) const
{
    // Asks for the same room as DecryptToNewBuffer allocates, and refuses a smaller buffer before
    // writing to it.
    if (!out || outSize < 4 * length + 1)
        return false;
    std::memset(out, 0, 4 * length + 1);
    if (length > 0)
        BlowfishDecryptBlocks(m_schedule, bytes, out, length);
    return true;
}

std::string CBlowfish::DecryptText(const void* bytes, std::size_t length) const
{
    std::string text(length, '\0');
    if (length > 0)
        BlowfishDecryptBlocks(m_schedule, bytes, text.data(), length);
    // Cuts at the first zero byte, whatever follows it; without one the whole length is kept.
    text.resize(std::min(text.find('\0'), text.size()));
    return text;
}

namespace {

bool IsControlByte(unsigned char byte)
{
    return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
}

// Valid UTF-8 without a NUL and, unless they are let through, without
// control bytes but tab and line breaks.
bool IsUtf8Text(std::string_view text, bool controls)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            if (lead == 0 || (!controls && IsControlByte(lead)))
                return false;
            ++p;
            continue;
        }
        // The sequence's length and the range its second byte must lie in,
        // which rules out overlong forms, surrogates and values past U+10FFFF.
        std::size_t size = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            size = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            size = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            size = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The length test must come first: it is what makes reading p[1] and the loop below stay
        // inside the text.
        if (static_cast<std::size_t>(end - p) < size || p[1] < low || p[1] > high)
            return false;
        for (std::size_t i = 2; i < size; ++i)
            if (p[i] < 0x80 || p[i] > 0xBF)
                return false;
        p += size;
    }
    return true;
}

constexpr std::size_t kBlock = 8;

// Decrypts whole blocks into room of its own (on the stack, as most texts
// are short), hands the plain bytes to judge and wipes them after.
template <typename Judge>
auto JudgeDecrypted(const BlowfishSchedule& schedule, const void* bytes, std::size_t length, Judge judge)
{
    char small[64];
    // Allocated only above 64 bytes; otherwise it stays empty, which is how the next line chooses
    // the stack.
    std::vector<char> large(length > sizeof(small) ? length : 0);
    char* const text = large.empty() ? small : large.data();
    BlowfishDecryptBlocks(schedule, bytes, text, length);
    // The view points into the buffer wiped below, so judge has to return a value of its own and
    // not a part of the view.
    const auto verdict = judge(std::string_view(text, length));
    explicit_bzero(text, length);
    return verdict;
}

// Where a decrypted text's padding starts: its first zero byte, with nothing
// but zero bytes after it; npos when it has no such end.
std::size_t PaddingStart(std::string_view plain)
{
    // "ab" and two zeros give 2, "a", zero, "b", zero gives npos, and a block of nothing but zeros
    // gives 0, an empty text.
    const std::size_t end = plain.find('\0');
    return end != std::string_view::npos && plain.find_first_not_of('\0', end) == std::string_view::npos
               ? end
               : std::string_view::npos;
}

} // namespace

bool CBlowfish::IsWrittenText(std::string_view text)
{
    return IsUtf8Text(text, false);
}

bool CBlowfish::HoldsControlBytes(std::string_view text)
{
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return IsControlByte(static_cast<unsigned char>(c)); });
}

CBlowfish::ETextCheck CBlowfish::CheckText(const void* bytes, std::size_t length) const
{
    // A field without any bytes says nothing against the key.
    if (length == 0)
        return ETextCheck::Ours;
    if (length % kBlock != 0)
        return ETextCheck::Foreign;
    return JudgeDecrypted(m_schedule, bytes, length, [length](std::string_view plain) {
        const std::size_t end = PaddingStart(plain);
        if (end == std::string_view::npos)
            return ETextCheck::Foreign;
        const std::string_view written = plain.substr(0, end);
        // Holds for 1 to 8 zero bytes, the padding EncryptString makes: in 16 bytes the text must
        // end at 8 to 15.
        if (end + kBlock >= length) {
            if (IsWrittenText(written))
                return ETextCheck::Ours;
            // Control bytes weaken the evidence. In a single block that matters, as bytes
            // decrypted with a wrong key end in a zero about once in 256 times, so the verdict is
            // kept apart; a longer text still counts as Ours.
            if (IsUtf8Text(written, true))
                return length > kBlock ? ETextCheck::Ours : ETextCheck::OursBesideAnother;
            return ETextCheck::NoUtf8BesideAnother;
        }
        // The sealed form: a text before padding of 9 to 16 zero bytes.
        return end > 0 && end + 2 * kBlock >= length ? ETextCheck::Ours : ETextCheck::Foreign;
    });
}

void SItemTexts::Add(CBlowfish::ETextCheck verdict)
{
    // Flags are only ever set here, so the verdicts of several texts add up in any order and one
    // does not hide another.
    switch (verdict) {
    case CBlowfish::ETextCheck::Foreign:
        foreign = true;
        break;
    case CBlowfish::ETextCheck::Ours:
        oursAlone = true;
        break;
    case CBlowfish::ETextCheck::OursBesideAnother:
        controlBlock = true;
        break;
    case CBlowfish::ETextCheck::NoUtf8BesideAnother:
        noUtf8 = true;
        break;
    }
}

bool CBlowfish::IsLinkedControlText(const void* bytes, std::size_t length) const
{
    // The other verdicts are settled already. This one also assures that the padding start below
    // is not npos.
    if (length != kBlock || CheckText(bytes, length) != ETextCheck::OursBesideAnother)
        return false;
    return JudgeDecrypted(m_schedule, bytes, length, [](std::string_view plain) {
        const std::string_view written = plain.substr(0, PaddingStart(plain));
        return std::all_of(written.begin(), written.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            // Narrows which control bytes may appear: besides tab and line breaks, 0x07, 0x08,
            // 0x0B, 0x0C and 0x1B to 0x1F pass, while 0x01 to 0x06 and 0x0E to 0x1A do not.
            return !IsControlByte(byte) || byte == 0x07 || byte == 0x08 || byte == 0x0B || byte == 0x0C ||
                   byte == 0x1B || byte >= 0x1C;
        });
    });
}

bool CBlowfish::IsTextOfThisKey(const void* bytes, std::size_t length, EContent content) const
{
    if (content == EContent::Text)
        return CheckText(bytes, length) == ETextCheck::Ours;
    if (length == 0)
        return true;
    if (length % kBlock != 0)
        return false;
    return JudgeDecrypted(m_schedule, bytes, length, [length](std::string_view plain) {
        const std::size_t end = PaddingStart(plain);
        // For other content the padding alone decides: 1 to 8 zero bytes at the end and none
        // before them. Neither UTF-8 nor the sealed form's longer padding is considered.
        return end != std::string_view::npos && end + kBlock >= length;
    });
}

bool CBlowfish::SealTwoBlocks(const void* bytes, std::size_t length, std::vector<std::uint8_t>& out) const
{
    const ETextCheck check = CheckText(bytes, length);
    // Anything else leaves out untouched: Ours needs no seal, and Foreign cannot be read with this
    // key.
    if (check != ETextCheck::OursBesideAnother && check != ETextCheck::NoUtf8BesideAnother)
        return false;
    // The extra block starts as zeros and becomes padding: 3 text bytes in one block turn into 16
    // bytes with 13 zeros. CheckText then finds 9 to 16 zero bytes after a text that is not empty
    // and answers Ours.
    std::vector<std::uint8_t> plain(length + kBlock, 0);
    BlowfishDecryptBlocks(m_schedule, bytes, plain.data(), length);
    out.assign(plain.size(), 0);
    BlowfishEncryptBlocks(m_schedule, plain.data(), out.data(), out.size());
    explicit_bzero(plain.data(), plain.size());
    return true;
}

bool CBlowfish::IsSameText(const void* a, std::size_t aLength, const void* b, std::size_t bLength) const
{
    // Under one key equal encrypted bytes mean equal texts, so no decryption is needed. The
    // reverse does not hold, as a sealed text differs from its unsealed form.
    if (aLength == bLength && (aLength == 0 || std::memcmp(a, b, aLength) == 0))
        return true;
    const std::size_t aWhole = aLength - aLength % kBlock, bWhole = bLength - bLength % kBlock;
    return JudgeDecrypted(m_schedule, a, aWhole, [&](std::string_view first) {
        // Nested so that both plain texts exist at the moment of comparison; each is wiped when
        // its own call ends.
        return JudgeDecrypted(m_schedule, b, bWhole, [&](std::string_view second) {
            // Only the part before the first zero byte counts, which makes a text equal to its
            // sealed form and no bytes at all equal to an encrypted empty text.
            return first.substr(0, first.find('\0')) == second.substr(0, second.find('\0'));
        });
    });
}

void CBlowfish::EncryptBlocks(const void* in, void* out, std::size_t length) const
{
    BlowfishEncryptBlocks(m_schedule, in, out, length);
}

void CBlowfish::DecryptBlocks(const void* in, void* out, std::size_t length) const
{
    BlowfishDecryptBlocks(m_schedule, in, out, length);
}

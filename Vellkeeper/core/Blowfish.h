// Blowfish (16 rounds, ECB, block halves big-endian) and CBlowfish, a key
// schedule with the text operations every encrypted text of the wallet uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct BlowfishSchedule
{
    std::uint32_t P[18];
    std::uint32_t S[4][256];
};

// The published key schedule. Key bytes are read cyclically (beyond the 72nd
// they have no effect); a length of 0 takes the key's first byte (a zero byte
// when key is null) as the whole key.
void BlowfishSetKey(BlowfishSchedule& schedule, const void* key, std::size_t length);

void BlowfishEncryptBlock(const BlowfishSchedule& schedule, std::uint32_t& left, std::uint32_t& right);
void BlowfishDecryptBlock(const BlowfishSchedule& schedule, std::uint32_t& left, std::uint32_t& right);

// ECB over the whole 8-byte blocks of length; the bytes of an incomplete last
// block are neither read nor written. in and out may be the same buffer.
void BlowfishEncryptBlocks(const BlowfishSchedule& schedule, const void* in, void* out, std::size_t length);
void BlowfishDecryptBlocks(const BlowfishSchedule& schedule, const void* in, void* out, std::size_t length);

class CBlowfish
{
public:
    // The schedule of the empty key.
    CBlowfish();
    CBlowfish(const void* key, std::size_t length);
    explicit CBlowfish(std::string_view key);
    CBlowfish(const CBlowfish&) = default;
    CBlowfish& operator=(const CBlowfish&) = default;
    ~CBlowfish();

    // Copies the schedule the master password holder has. False, with this
    // context unchanged, when no password was set there.
    [[nodiscard]] bool InitFromMasterKey();

    // The text up to its first NUL, zero-padded to the next multiple of 8
    // strictly above its length (1 to 8 zero bytes) and encrypted. The result's
    // size is the padded length; there is no limit on the text's length.
    std::vector<std::uint8_t> EncryptString(std::string_view text) const;

    // A zero-filled buffer of 4 * length + 1 bytes with the decrypted whole
    // blocks at its start; byte `length` is the NUL that ends the text.
    std::vector<std::uint8_t> DecryptToNewBuffer(const void* bytes, std::size_t length) const;
    // The same into the caller's buffer, which must hold 4 * length + 1 bytes;
    // false (and nothing written) when it does not.
    bool DecryptInto(const void* bytes, std::size_t length, void* out, std::size_t outSize) const;
    // Decrypts and returns the text up to the first NUL.
    std::string DecryptText(const void* bytes, std::size_t length) const;
    // What a text's decryption must be besides its padding.
    enum class EContent
    {
        Text,  // a text the program wrote (IsWrittenText)
        Any    // any bytes without a NUL (a generated key)
    };
    // Whether the bytes can be a text of this key: an EncryptString text
    // (whole blocks whose decryption ends in 1 to 8 zero bytes with no zero
    // before them) that is valid UTF-8, or a text in its sealed form (see
    // SealTwoBlocks) whatever it holds. A text of one block must be one
    // IsWrittenText takes; a longer one may hold any control byte, as the
    // chance that another key's text of two blocks decrypts to padding and
    // UTF-8 is below one in a million. One block written under another key
    // passes the padding by chance about once in 256 and both about 16 times
    // in a million; an item with two such texts almost never. The sealed
    // form's padding runs on through a whole further block: another key's
    // bytes show nine zero bytes there about once in 2^72. No bytes at all
    // pass.
    bool IsTextOfThisKey(const void* bytes, std::size_t length, EContent content = EContent::Text) const;
    enum class ETextCheck {
        Foreign,
        Ours,
        // A one-block EncryptString text holding a control byte
        // IsWrittenText refuses, as wallets stored them before the sealed
        // form: ours only beside another text of the item that is.
        OursBesideAnother,
        // An EncryptString text of any length that is no UTF-8 (an older
        // program's Latin-1, a handheld's bytes), as stored before the
        // sealed form: its padding alone speaks for it, so it is ours only
        // beside another text of the item that is ours alone, never on a
        // record's link.
        NoUtf8BesideAnother,
    };
    ETextCheck CheckText(const void* bytes, std::size_t length) const;
    // An OursBesideAnother text whose control bytes are all of the kinds
    // pasted text and handhelds carry (bell, backspace, vertical tab, form
    // feed, escape, the four separators): the one text of a category or
    // type a record of this key links to is taken so. Another key's block
    // passes this and the padding about 9 times in a million, besides the
    // 16 of a written text.
    bool IsLinkedControlText(const void* bytes, std::size_t length) const;
    // Whether the bytes are valid UTF-8 (no overlong form, no surrogate,
    // nothing above U+10FFFF) without a control byte other than tab, line
    // feed and carriage return, which notes and imported values hold.
    static bool IsWrittenText(std::string_view text);
    // Whether the text holds a control byte (below 0x20) other than tab, line
    // feed and carriage return: a vertical tab or form feed pasted from a
    // word processor, an escape a handheld kept.
    static bool HoldsControlBytes(std::string_view text);
    // A text of this key the check takes only beside another (a one-block
    // text with control bytes, a text of any length that is no UTF-8),
    // written again with its padding running on through one more whole
    // block (one block becomes two), the sealed form, which the check takes
    // whatever it holds; whoever reads a text up to its first zero byte
    // reads the same text. False, with out untouched, for any other bytes:
    // the texts the check takes alone go as they are.
    bool SealTwoBlocks(const void* bytes, std::size_t length, std::vector<std::uint8_t>& out) const;
    // Whether two texts of this key read the same up to their first zero
    // byte: one text has more than one encrypted form (the two-block form
    // beside the one block), so equal texts need not be equal bytes.
    bool IsSameText(const void* a, std::size_t aLength, const void* b, std::size_t bLength) const;

    void EncryptBlocks(const void* in, void* out, std::size_t length) const;
    void DecryptBlocks(const void* in, void* out, std::size_t length) const;

    const BlowfishSchedule& Schedule() const { return m_schedule; }

private:
    BlowfishSchedule m_schedule;
};

// The texts of one item (a record, a category, a type, a share's fields)
// judged together under one key: the one rule every road that reads texts
// of a key it must first recognise (the cloud download, a cloud restore, a
// received share) applies. No text may be another key's; a text that is
// ours only beside another needs a text of the item the check takes alone.
struct SItemTexts
{
    bool foreign = false;
    bool oursAlone = false;     // a text the check takes alone
    bool controlBlock = false;  // an OursBesideAnother text
    bool noUtf8 = false;        // a NoUtf8BesideAnother text

    void Add(CBlowfish::ETextCheck verdict);
    // Every text the item holds is this key's. linkVouches: a record of this
    // key links to the item and its one-block control texts are of the kinds
    // CBlowfish::IsLinkedControlText takes.
    bool Ours(bool linkVouches = false) const
    {
        return !foreign && (!noUtf8 || oursAlone) && (!controlBlock || oursAlone || linkVouches);
    }
};

// Encrypted texts. Bytes owns a byte buffer; UserBytes holds a text encrypted
// under the open wallet's key (or a key the caller gives); SystemBytes holds a
// text encrypted under the program's built-in key. The encrypted form is the
// text (UTF-8 for wide texts) with 1 to 8 zero bytes of padding, encrypted with
// Blowfish in ECB mode; it is what the wallet file stores.
//
// The empty wallet text is no bytes at all, in memory, in the wallet file and
// on the wire. Older wallets and peers stored it as one encrypted block of
// zeros; that still reads as empty, and readers of stored bytes drop it
// (CEmptyTextBlock) so that it is not carried on.
#pragma once

#include <QString>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class CBlowfish;

class Bytes
{
public:
    Bytes() noexcept {}
    Bytes(const void* bytes, int length);
    Bytes(const Bytes& other);
    Bytes& operator=(const Bytes& other);
    Bytes(Bytes&& other) noexcept;
    Bytes& operator=(Bytes&& other) noexcept;
    ~Bytes();

    // Replaces this buffer by a copy of the other's; returns the new length.
    int Assign(const Bytes& other);
    // -1 when either side holds no data; 0 when both hold the same bytes;
    // otherwise -1 or 1 by the first differing byte (unsigned), a proper prefix
    // being the smaller.
    int Compare(const Bytes& other) const;

    void SetBytes(const void* bytes, int length);
    void SetBytes(const std::vector<std::uint8_t>& bytes);
    void Clear() { SetLength(0); }

    const std::uint8_t* Data() const { return Length() == 0 ? nullptr : Buffer(); }
    int Length() const { return static_cast<int>(OnHeap() ? Field(kLengthAt) : m_tag); }
    bool IsEmpty() const { return Length() == 0; }

private:
    // A wallet holds a dozen texts per record, most of them one to three
    // blocks long (names, addresses, passwords): those live in the object
    // itself, so loading a large wallet makes no heap block for them. A heap
    // block would cost its bytes rounded up plus the allocator's own. The
    // object is 25 bytes aligned on one, so a record's texts lie side by
    // side without padding.
    static constexpr std::uint32_t kInline = 24;
    // m_tag: the length of inline bytes (0 to kInline), or kOnHeap.
    static constexpr std::uint8_t kOnHeap = 0xFF;
    // Where the heap form keeps its capacity and length in m_store; its
    // pointer lies before them, on the first address inside m_store that is
    // a multiple of eight (0 to 7 bytes in), so that a leak checker that
    // looks for pointers at such addresses finds it.
    static constexpr std::size_t kCapacityAt = 16;
    static constexpr std::size_t kLengthAt = 20;
    std::size_t PointerAt() const
    {
        return static_cast<std::size_t>(0 - reinterpret_cast<std::uintptr_t>(m_store)) & 7u;
    }

    bool OnHeap() const { return m_tag == kOnHeap; }
    std::uint32_t Field(std::size_t at) const
    {
        std::uint32_t value;
        std::memcpy(&value, m_store + at, sizeof value);
        return value;
    }
    void SetField(std::size_t at, std::uint32_t value) { std::memcpy(m_store + at, &value, sizeof value); }
    std::uint8_t* Heap() const
    {
        std::uint8_t* heap;
        std::memcpy(&heap, m_store + PointerAt(), sizeof heap);
        return heap;
    }
    void SetHeap(std::uint8_t* heap) { std::memcpy(m_store + PointerAt(), &heap, sizeof heap); }
    const std::uint8_t* Buffer() const { return OnHeap() ? Heap() : m_store; }
    // Room for `length` bytes, the old contents not kept.
    std::uint8_t* Room(std::uint32_t length);
    // The length of what Room made room for (or less).
    void SetLength(std::uint32_t length)
    {
        if (OnHeap())
            SetField(kLengthAt, length);
        else
            m_tag = static_cast<std::uint8_t>(length);
    }
    void Release();

    std::uint8_t m_store[kInline];
    std::uint8_t m_tag = 0;
};

class UserBytes : public Bytes
{
public:
    UserBytes() = default;
    // Wraps bytes that are already encrypted.
    UserBytes(const void* encrypted, int length);
    // Encrypt a UTF-8 text, or a wide text, under the open wallet's key.
    explicit UserBytes(std::string_view text);
    explicit UserBytes(const char* text);
    explicit UserBytes(const QString& text);

    // Always the open wallet's key.
    std::string GetText() const;
    // A non-empty key text encrypts under that key (its bytes) for this call
    // only; an empty one under the open wallet's key.
    void SetText(std::string_view text, std::string_view keyText = {});
    QString GetWideText() const;
    // The same text read with a schedule the caller fetched once, for
    // readers of many texts under one hold of the wallet's item lock.
    QString GetWideTextWith(const CBlowfish& cipher) const;
    void SetWideText(const QString& text, std::string_view keyText = {});

    // Whether two encrypted texts hold the same text under the open wallet's
    // key (or the schedule given). A text has more than one encrypted form
    // (a one-block text with control bytes also travels in a two-block
    // form), so texts are compared, never their bytes alone.
    static bool SameText(const Bytes& a, const Bytes& b);
    static bool SameText(const Bytes& a, const Bytes& b, const CBlowfish& cipher);
};

// The one block the empty text encrypts to under a key, as older wallets and
// peers stored it. A text under another key matches it only by a 2^-64
// chance, so no stored text is mistaken for it. Made once per key and pass,
// it costs a compare per text.
class CEmptyTextBlock
{
public:
    explicit CEmptyTextBlock(const CBlowfish& key);
    bool Matches(const Bytes& bytes) const;
    // Empties the bytes when they are that block.
    void Drop(Bytes& bytes) const
    {
        if (Matches(bytes))
            bytes.Clear();
    }

private:
    std::vector<std::uint8_t> m_block;
};

class SystemBytes : public Bytes
{
public:
    SystemBytes() = default;

    std::string GetText() const;
    void SetText(std::string_view text);
};

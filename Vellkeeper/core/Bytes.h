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
    void Clear() { m_length = 0; }

    const std::uint8_t* Data() const { return m_length == 0 ? nullptr : Buffer(); }
    int Length() const { return static_cast<int>(m_length); }
    bool IsEmpty() const { return m_length == 0; }

private:
    // A wallet holds a dozen texts per record, most of them one to three
    // blocks long (names, addresses, passwords): those live in the object
    // itself, so loading a large wallet makes no heap block for them. A heap
    // block would cost its bytes rounded up plus the allocator's own.
    static constexpr std::uint32_t kInline = 24;

    bool OnHeap() const { return m_capacity > kInline; }
    const std::uint8_t* Buffer() const { return OnHeap() ? m_heap : m_inline; }
    // Room for `length` bytes, the old contents not kept.
    std::uint8_t* Room(std::uint32_t length);
    void Release();

    union {
        std::uint8_t m_inline[kInline];
        std::uint8_t* m_heap;
    };
    std::uint32_t m_length = 0;
    std::uint32_t m_capacity = kInline;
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

/*
 * Stores encrypted texts and converts them to and from plain text. A wide text becomes UTF-8, is
 * encrypted by the chosen cipher and goes to SetBytes, which gets space from Room and only then
 * records the length; reading runs back through DecryptText. Short buffers sit inside the object,
 * longer ones in the current arena or on the heap, and Release must return each block to where it
 * came from. UserBytes works with the database cipher or a given key, SystemBytes with one
 * built-in cipher.
 */
#include "core/Bytes.h"

#include <algorithm>
#include <cstring>

#include "core/Blowfish.h"
#include "core/BuiltinText.h"
#include "core/DatabaseCipher.h"
#include "core/TextArena.h"
#include "platform/TextCodec.h"

namespace {

// Set in the heap form's capacity when its bytes lie in a CTextArena's block.
constexpr std::uint32_t kInArena = 0x80000000u;

std::string WideToUtf8(const QString& text)
{
    return platform::Utf16ToUtf8(
        {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())});
}

QString Utf8ToWide(std::string_view text)
{
    const std::u16string wide = platform::Utf8ToUtf16(text);
    return QString(reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
}

// The key schedule is built on the first call and then shared by all SystemBytes texts.
const CBlowfish& BuiltinCipher()
{
    static const CBlowfish cipher(vk::kBuiltinText, vk::kBuiltinKeyLength);
    return cipher;
}

} // namespace

// ---- Bytes

Bytes::Bytes(const void* bytes, int length)
{
    SetBytes(bytes, length);
}

Bytes::Bytes(const Bytes& other)
{
    SetBytes(other.Data(), other.Length());
}

Bytes& Bytes::operator=(const Bytes& other)
{
    Assign(other);
    return *this;
}

Bytes::Bytes(Bytes&& other) noexcept
{
    *this = std::move(other);
}

Bytes& Bytes::operator=(Bytes&& other) noexcept
{
    if (this == &other)
        return *this;
    Release();
    if (other.OnHeap()) {
        // The pointer moves to where this object keeps it.
        SetHeap(other.Heap());
        SetField(kCapacityAt, other.Field(kCapacityAt));
        SetField(kLengthAt, other.Field(kLengthAt));
    } else {
        // Inline, the tag is the length, so only the bytes in use are copied.
        std::memcpy(m_store, other.m_store, other.m_tag);
    }
    m_tag = other.m_tag;
    // The block now belongs to this object; resetting the tag keeps the other's destructor from
    // freeing it too.
    other.m_tag = 0;
    return *this;
}

Bytes::~Bytes()
{
    Release();
}

void Bytes::Release()
{
    if (OnHeap()) {
        // The capacity's top bit tells the two origins apart and must be masked off before the
        // size goes back to the arena.
        if (Field(kCapacityAt) & kInArena)
            CTextArena::Give(Heap(), Field(kCapacityAt) & ~kInArena);
        else
            delete[] Heap();
    }
    m_tag = 0;
}

// The caller must set the length afterwards. Up to 24 bytes stay inline and 25 need a block; once
// there is a block, shorter contents reuse it instead of moving back inline.
std::uint8_t* Bytes::Room(std::uint32_t length)
{
    if (OnHeap() ? length <= (Field(kCapacityAt) & ~kInArena) : length <= kInline)
        return OnHeap() ? Heap() : m_store;
    CTextArena* arena = CTextArena::Current();
    std::uint8_t* heap = arena ? arena->Take(length) : nullptr;
    const std::uint32_t capacity = heap ? length | kInArena : length;
    if (!heap)
        heap = new std::uint8_t[length];
    // Released only after the new block exists, so a throwing allocation leaves the old contents
    // whole.
    Release();
    SetHeap(heap);
    SetField(kCapacityAt, capacity);
    SetField(kLengthAt, 0);
    m_tag = kOnHeap;
    return heap;
}

int Bytes::Assign(const Bytes& other)
{
    if (this != &other)
        SetBytes(other.Data(), other.Length());
    return Length();
}

int Bytes::Compare(const Bytes& other) const
{
    if (IsEmpty() || other.IsEmpty())
        return -1;
    const int length = Length();
    const int otherLength = other.Length();
    const int c = std::memcmp(Buffer(), other.Buffer(), static_cast<std::size_t>(std::min(length, otherLength)));
    if (c != 0)
        return c < 0 ? -1 : 1;
    // The shared bytes tie here, so length decides: "ab" against "abc" gives -1.
    if (length == otherLength)
        return 0;
    return length < otherLength ? -1 : 1;
}

void Bytes::SetBytes(const void* bytes, int length)
{
    // A negative length counts as empty. A heap block is kept for the next contents.
    if (!bytes || length <= 0) {
        SetLength(0);
        return;
    }
    const auto n = static_cast<std::uint32_t>(length);
    // memmove: the bytes may be this buffer's own (then they fit as they are).
    std::memmove(Room(n), bytes, n);
    SetLength(n);
}

void Bytes::SetBytes(const std::vector<std::uint8_t>& bytes)
{
    SetBytes(bytes.data(), static_cast<int>(bytes.size()));
}

// ---- UserBytes

UserBytes::UserBytes(const void* encrypted, int length) : Bytes(encrypted, length) {}

UserBytes::UserBytes(std::string_view text)
{
    UserBytes::SetText(text);
}

// A null pointer becomes the empty text.
UserBytes::UserBytes(const char* text) : UserBytes(std::string_view(text ? text : "")) {}

UserBytes::UserBytes(const QString& text)
{
    UserBytes::SetWideText(text);
}

std::string UserBytes::GetText() const
{
    if (IsEmpty())
        return {};
    return GetDatabaseCipher()->DecryptText(Data(), static_cast<std::size_t>(Length()));
}

void UserBytes::SetText(std::string_view text, std::string_view keyText)
{
    // A text ends at its first zero byte: one that ends at once is empty.
    if (text.empty() || text.front() == '\0') {
        Clear();
        return;
    }
    // A given key costs a whole key schedule per call. Either way a 23-byte text encrypts to 24
    // bytes and stays inline, while 24 bytes encrypt to 32 and need a block.
    if (!keyText.empty()) {
        const CBlowfish cipher(keyText);
        SetBytes(cipher.EncryptString(text));
    } else {
        SetBytes(GetDatabaseCipher()->EncryptString(text));
    }
}

QString UserBytes::GetWideText() const
{
    const std::string text = GetText();
    return text.empty() ? QString() : Utf8ToWide(text);
}

QString UserBytes::GetWideTextWith(const CBlowfish& cipher) const
{
    if (IsEmpty())
        return {};
    const std::string text = cipher.DecryptText(Data(), static_cast<std::size_t>(Length()));
    return text.empty() ? QString() : Utf8ToWide(text);
}

void UserBytes::SetWideText(const QString& text, std::string_view keyText)
{
    SetText(WideToUtf8(text), keyText);
}

// ---- CEmptyTextBlock

CEmptyTextBlock::CEmptyTextBlock(const CBlowfish& key) : m_block(key.EncryptString({})) {}

bool CEmptyTextBlock::Matches(const Bytes& bytes) const
{
    // The block is 8 bytes long, so equal lengths also mean that Data is not null.
    return bytes.Length() == static_cast<int>(m_block.size()) &&
           std::memcmp(bytes.Data(), m_block.data(), m_block.size()) == 0;
}

// ---- SystemBytes

bool UserBytes::SameText(const Bytes& a, const Bytes& b)
{
    // Equal bytes under one key are the same text, which spares decrypting; two empty buffers
    // match before memcmp could see their null pointers.
    if (a.Length() == b.Length() && (a.IsEmpty() || std::memcmp(a.Data(), b.Data(), a.Length()) == 0))
        return true;
    return SameText(a, b, *GetDatabaseCipher());
}

bool UserBytes::SameText(const Bytes& a, const Bytes& b, const CBlowfish& cipher)
{
    return cipher.IsSameText(a.Data(), static_cast<std::size_t>(a.Length()), b.Data(),
                             static_cast<std::size_t>(b.Length()));
}

std::string SystemBytes::GetText() const
{
    if (IsEmpty())
        return {};
    return BuiltinCipher().DecryptText(Data(), static_cast<std::size_t>(Length()));
}

void SystemBytes::SetText(std::string_view text)
{
    // Unlike in UserBytes, an empty text is stored as one encrypted block, which reads back as
    // empty.
    SetBytes(BuiltinCipher().EncryptString(text));
}

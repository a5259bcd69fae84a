#include "core/TitleSortKey.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <mutex>

#include "core/Blowfish.h"
#include "core/Bytes.h"

#include <QString>

namespace {

struct Generations
{
    std::mutex lock;
    std::weak_ptr<const CBlowfish> cipher;
    std::uint32_t current = 0;
};

Generations& TheGenerations()
{
    static Generations g;
    return g;
}

}  // namespace

std::uint32_t CTitleSortKey::Generation(const std::shared_ptr<const CBlowfish>& cipher)
{
    Generations& g = TheGenerations();
    std::lock_guard guard(g.lock);
    // A weak pointer that still leads to this schedule means the same
    // schedule object has been alive all along: its address cannot have been
    // reused by another.
    if (g.current == 0 || g.cipher.lock() != cipher) {
        // 0 stands for nothing kept, also after the count wraps.
        if (++g.current == 0)
            g.current = 1;
        g.cipher = cipher;
    }
    return g.current;
}

char16_t* CTitleSortKey::Keep(std::size_t size)
{
    auto* kept = static_cast<SKept*>(::operator new(sizeof(SKept) + size * sizeof(char16_t)));
    kept->size = static_cast<std::uint32_t>(size);
    SetKept(kept);
    return kept->Units();
}

bool CTitleSortKey::KeepShortAscii(const UserBytes& title, const CBlowfish& cipher)
{
    // Most titles are a few words of ASCII: decrypted on the stack and folded
    // unit by unit (ASCII folds A-Z alone), without the heap copies the
    // general road makes of every title.
    constexpr std::size_t kShort = 64;
    const auto length = static_cast<std::size_t>(title.Length());
    if (length > kShort)
        return false;
    // The bytes past the last whole block stay zero, as DecryptText leaves them.
    unsigned char plain[kShort] = {};
    cipher.DecryptBlocks(title.Data(), plain, length);
    std::size_t size = 0;
    bool ascii = true;
    for (; size < length && plain[size] != 0; ++size)
        ascii = ascii && plain[size] < 0x80;
    if (ascii && size > 0) {
        char16_t* units = Keep(size);
        for (std::size_t i = 0; i < size; ++i)
            units[i] = static_cast<char16_t>(plain[i] >= 'A' && plain[i] <= 'Z' ? plain[i] + ('a' - 'A') : plain[i]);
    }
    // The decrypted text goes at once.
    volatile unsigned char* wipe = plain;
    for (std::size_t i = 0; i < length; ++i)
        wipe[i] = 0;
    return ascii;
}

QStringView CTitleSortKey::Get(const UserBytes& title, const CBlowfish& cipher, std::uint32_t generation)
{
    if (m_generation == generation && generation != 0) {
        SKept* kept = Kept();
        return kept ? QStringView(kept->Units(), kept->size) : QStringView();
    }
    Wipe();
    if (!KeepShortAscii(title, cipher)) {
        QString folded = title.GetWideTextWith(cipher).toCaseFolded();
        if (!folded.isEmpty()) {
            const auto size = static_cast<std::size_t>(folded.size());
            std::memcpy(Keep(size), folded.utf16(), size * sizeof(char16_t));
            // The decrypted copy goes as the kept one will.
            QChar* chars = folded.data();
            std::fill(chars, chars + folded.size(), QChar(u'\0'));
        }
    }
    m_generation = generation;
    SKept* kept = Kept();
    return kept ? QStringView(kept->Units(), kept->size) : QStringView();
}

void CTitleSortKey::Wipe()
{
    if (SKept* kept = Kept()) {
        std::fill(kept->Units(), kept->Units() + kept->size, u'\0');
        ::operator delete(kept);
        SetKept(nullptr);
    }
    m_generation = 0;
}

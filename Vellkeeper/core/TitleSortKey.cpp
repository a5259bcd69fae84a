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

QStringView CTitleSortKey::Get(const UserBytes& title, const CBlowfish& cipher, std::uint32_t generation)
{
    if (m_generation == generation && generation != 0) {
        SKept* kept = Kept();
        return kept ? QStringView(kept->Units(), kept->size) : QStringView();
    }
    Wipe();
    QString folded = title.GetWideTextWith(cipher).toCaseFolded();
    if (!folded.isEmpty()) {
        const auto size = static_cast<std::size_t>(folded.size());
        void* block = ::operator new(sizeof(SKept) + size * sizeof(char16_t));
        auto* kept = static_cast<SKept*>(block);
        kept->size = static_cast<std::uint32_t>(size);
        std::memcpy(kept->Units(), folded.utf16(), size * sizeof(char16_t));
        SetKept(kept);
        // The decrypted copy goes as the kept one will.
        QChar* chars = folded.data();
        std::fill(chars, chars + folded.size(), QChar(u'\0'));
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

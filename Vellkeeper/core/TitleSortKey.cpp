#include "core/TitleSortKey.h"

#include <algorithm>
#include <cstring>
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
    if (m_generation == generation && generation != 0)
        return QStringView(m_units.get(), m_size);
    Wipe();
    QString folded = title.GetWideTextWith(cipher).toCaseFolded();
    m_size = static_cast<std::uint32_t>(folded.size());
    if (m_size > 0) {
        m_units = std::make_unique_for_overwrite<char16_t[]>(m_size);
        std::memcpy(m_units.get(), folded.utf16(), m_size * sizeof(char16_t));
    }
    // The decrypted copies go as the kept one will.
    QChar* chars = folded.data();
    std::fill(chars, chars + folded.size(), QChar(u'\0'));
    m_generation = generation;
    return QStringView(m_units.get(), m_size);
}

void CTitleSortKey::Wipe()
{
    if (m_units)
        std::fill(m_units.get(), m_units.get() + m_size, u'\0');
    m_units.reset();
    m_generation = 0;
    m_size = 0;
}

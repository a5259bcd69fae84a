#include "core/TitleSortKey.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/Blowfish.h"
#include "core/Bytes.h"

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

bool CTitleSortKey::IsMadeFrom(const UserBytes& title) const
{
    const auto length = static_cast<std::uint32_t>(title.Length());
    if (length != m_length)
        return false;
    if (length == 0)
        return true;
    const std::uint8_t* kept = length <= kInlineBytes ? m_inline : m_long.get();
    return std::memcmp(kept, title.Data(), length) == 0;
}

const QString& CTitleSortKey::Get(const UserBytes& title, const CBlowfish& cipher, std::uint32_t generation)
{
    if (m_generation == generation && generation != 0 && IsMadeFrom(title))
        return m_folded;
    Wipe();
    m_folded = title.GetWideTextWith(cipher).toCaseFolded();
    m_length = static_cast<std::uint32_t>(title.Length());
    if (m_length <= kInlineBytes) {
        if (m_length)
            std::memcpy(m_inline, title.Data(), m_length);
    } else {
        m_long = std::make_unique_for_overwrite<std::uint8_t[]>(m_length);
        std::memcpy(m_long.get(), title.Data(), m_length);
    }
    m_generation = generation;
    return m_folded;
}

void CTitleSortKey::Wipe()
{
    if (!m_folded.isEmpty()) {
        // The text is this object's alone here: sorts hold copies only while
        // they run, so writing through data() detaches nothing.
        QChar* chars = m_folded.data();
        std::fill(chars, chars + m_folded.size(), QChar(u'\0'));
    }
    m_folded.clear();
    m_generation = 0;
    m_length = 0;
    m_long.reset();
}

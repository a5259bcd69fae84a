// A record's folded title, kept between sorts of the record list so that a
// sort after an import or a load decrypts only the titles that are new or
// changed. It remembers the encrypted title it was made from and the key
// generation it was made under; either differing makes it again. A copy of a
// record starts without one. It is decrypted text: wiped when dropped, and
// the frame wipes every record's at a lock.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

class CBlowfish;
class UserBytes;

class CTitleSortKey
{
public:
    CTitleSortKey() = default;
    CTitleSortKey(const CTitleSortKey&) noexcept {}
    CTitleSortKey& operator=(const CTitleSortKey&) noexcept
    {
        Wipe();
        return *this;
    }
    ~CTitleSortKey() { Wipe(); }

    // The folded title of `title`, encrypted under `cipher`, whose schedule
    // belongs to `generation` (see Generation); made when this one is stale.
    const QString& Get(const UserBytes& title, const CBlowfish& cipher, std::uint32_t generation);
    bool IsKept() const { return m_generation != 0; }
    // Overwrites the kept text with zeros and forgets it.
    void Wipe();

    // The generation of the schedule: a new one whenever a sort meets another
    // schedule than the last, so keys made under an old key are never taken.
    static std::uint32_t Generation(const std::shared_ptr<const CBlowfish>& cipher);

private:
    bool IsMadeFrom(const UserBytes& title) const;

    // Every record has one: kept small, as a large wallet's records fill
    // hundreds of megabytes and every new page costs.
    static constexpr std::size_t kInlineBytes = 24;
    std::uint32_t m_generation = 0;  // 0: nothing kept
    std::uint32_t m_length = 0;
    std::uint8_t m_inline[kInlineBytes] = {};
    std::unique_ptr<std::uint8_t[]> m_long;  // encrypted titles longer than kInlineBytes
    QString m_folded;
};

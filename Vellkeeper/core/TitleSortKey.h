// A record's folded title, kept between sorts of the record list so that a
// sort after an import or a load decrypts only the titles that are new or
// changed. It remembers the key generation it was made under; another makes
// it again, and the record wipes it whenever its title is set. A copy of a
// record starts without one. It is decrypted text: wiped when dropped, and
// the frame wipes every record's at a lock.
#pragma once

#include <QStringView>
#include <cstdint>
#include <cstring>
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

    // The folded title of `title` (the record's own), encrypted under
    // `cipher`, whose schedule belongs to `generation` (see Generation); made
    // when none is kept under that generation. Valid until the key is made
    // again or wiped.
    QStringView Get(const UserBytes& title, const CBlowfish& cipher, std::uint32_t generation);
    bool IsKept() const { return m_generation != 0; }
    // Overwrites the kept text with zeros and forgets it.
    void Wipe();

    // The generation of the schedule: a new one whenever a sort meets another
    // schedule than the last, so keys made under an old key are never taken.
    static std::uint32_t Generation(const std::shared_ptr<const CBlowfish>& cipher);

private:
    // The kept title: its length in units, then the units, in one block.
    struct SKept
    {
        std::uint32_t size;
        char16_t* Units() { return reinterpret_cast<char16_t*>(this + 1); }
    };
    SKept* Kept() const
    {
        SKept* kept;
        std::memcpy(&kept, m_kept, sizeof kept);
        return kept;
    }
    void SetKept(SKept* kept) { std::memcpy(m_kept, &kept, sizeof kept); }
    // Room for a kept title of `size` units, made the kept one.
    char16_t* Keep(std::size_t size);
    // Keeps the folded title when it is short and ASCII (none when it is
    // empty); false, keeping nothing, when it is not.
    bool KeepShortAscii(const UserBytes& title, const CBlowfish& cipher);

    // Every record has one: kept small, as a large wallet's records fill a
    // hundred megabytes and every new page costs. The pointer is kept as
    // bytes, so the key takes 12 bytes aligned on four and lies in a
    // record's gaps.
    std::uint32_t m_generation = 0;  // 0: nothing kept
    std::uint8_t m_kept[sizeof(SKept*)] = {};
};

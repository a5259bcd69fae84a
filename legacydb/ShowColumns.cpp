/*
 * Keeps a column layout as the stored byte block itself. The constructors write the count and
 * entries into it low byte first, Serialize moves the block unchanged, and GetCount and GetEntry
 * rebuild values from it on demand. Bytes that no getter reads therefore survive a load and a
 * store, and they count in comparisons too.
 */
#include "legacydb/ShowColumns.h"

#include <stdexcept>

#include "legacydb/Archive.h"

namespace VKDB7 {

VKDB7_IMPLEMENT_SERIAL(CShowColumns, CObject)

namespace {

constexpr std::size_t kEntriesAt = 4;
constexpr std::size_t kEntrySize = 6;

constexpr ColumnEntry kDefaultLayout[CShowColumns::kEntryCount] = {
    {0, 27, 1, 1},  {1, 140, 1, 0}, {2, 140, 1, 0}, {3, 85, 1, 0},  {4, 85, 1, 0},
    {5, 85, 1, 0},  {6, 85, 1, 0},  {7, 85, 1, 0},  {8, 85, 1, 0},  {9, 85, 1, 0},
    {10, 85, 1, 0}, {11, 85, 1, 0}, {12, 85, 1, 0}, {13, 24, 1, 1}, {14, 24, 1, 1},
};

}  // namespace

CShowColumns::CShowColumns() : CShowColumns(kEntryCount, kDefaultLayout, kEntryCount) {}

CShowColumns::CShowColumns(std::uint32_t count, const ColumnEntry* entries, int entryCount)
{
    for (int i = 0; i < 4; ++i)
        m_bytes[std::size_t(i)] = static_cast<std::uint8_t>(count >> (8 * i));
    // Entries past the fifteenth are dropped, and places not filled keep the zeros of m_bytes. The
    // count above is stored as given, whatever entryCount is.
    for (int i = 0; i < entryCount && i < kEntryCount; ++i)
        SetEntry(i, entries[i]);
}

CShowColumns::~CShowColumns() = default;

void CShowColumns::Serialize(CArchive& ar)
{
    if (ar.IsStoring())
        ar.Write(m_bytes.data(), m_bytes.size());
    else
        ar.Read(m_bytes.data(), m_bytes.size());
}

std::uint32_t CShowColumns::GetCount() const
{
    return std::uint32_t(m_bytes[0]) | (std::uint32_t(m_bytes[1]) << 8) | (std::uint32_t(m_bytes[2]) << 16) |
           (std::uint32_t(m_bytes[3]) << 24);
}

ColumnEntry CShowColumns::GetEntry(int index) const
{
    if (index < 0 || index >= kEntryCount)
        throw std::invalid_argument("VKDB7: column index outside 0 to 14");
    // Entry 2 starts at 4 + 6 * 2 = 16; entry 14 ends just before byte 94, which leaves the two
    // padding bytes alone.
    const std::uint8_t* p = m_bytes.data() + kEntriesAt + kEntrySize * std::size_t(index);
    return {static_cast<std::uint16_t>(p[0] | (p[1] << 8)), static_cast<std::uint16_t>(p[2] | (p[3] << 8)), p[4],
            p[5]};
}

void CShowColumns::SetEntry(int index, const ColumnEntry& entry)
{
    // The index must be within 0 to 14; the constructor's loop keeps it there.
    std::uint8_t* p = m_bytes.data() + kEntriesAt + kEntrySize * std::size_t(index);
    p[0] = std::uint8_t(entry.column);
    p[1] = std::uint8_t(entry.column >> 8);
    p[2] = std::uint8_t(entry.width);
    p[3] = std::uint8_t(entry.width >> 8);
    p[4] = entry.visible;
    p[5] = entry.flag;
}

}  // namespace VKDB7

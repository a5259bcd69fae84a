// A record type's list-view column layout, stored as 96 raw bytes: a 32-bit
// column count, 15 entries of 6 bytes and 2 bytes of padding.
#pragma once

#include <array>
#include <cstdint>

#include "legacydb/Object.h"

namespace VKDB7 {

struct ColumnEntry
{
    std::uint16_t column;
    std::uint16_t width;
    std::uint8_t visible;
    std::uint8_t flag;
};

class VKDB7_API CShowColumns : public CObject
{
    VKDB7_DECLARE_SERIAL(CShowColumns)

public:
    static constexpr int kEntryCount = 15;
    static constexpr std::size_t kStoredSize = 96;

    // The default layout.
    CShowColumns();
    // The count and up to 15 entries.
    CShowColumns(std::uint32_t count, const ColumnEntry* entries, int entryCount);
    CShowColumns(const CShowColumns&) = default;
    CShowColumns& operator=(const CShowColumns&) = default;
    ~CShowColumns() override;

    // The 96 bytes read or written as they are.
    void Serialize(CArchive& ar) override;

    std::uint32_t GetCount() const;
    ColumnEntry GetEntry(int index) const;
    const std::array<std::uint8_t, kStoredSize>& GetBytes() const { return m_bytes; }
    bool operator==(const CShowColumns& other) const { return m_bytes == other.m_bytes; }

private:
    void SetEntry(int index, const ColumnEntry& entry);

    std::array<std::uint8_t, kStoredSize> m_bytes{};
};

}  // namespace VKDB7

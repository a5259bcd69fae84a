// The record ids in use in a list, each with how many records carry it (a
// file may hold two records of one id). One flat table of ids and counts:
// making it for a list of 100,000 records is one allocation, not one per id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CRecordIdSet
{
public:
    void Reserve(std::size_t ids);
    void Insert(std::int32_t id);
    // Takes away one record of the id; nothing when none carries it.
    void Erase(std::int32_t id);
    bool Contains(std::int32_t id) const;
    void Clear();
    // Distinct ids held.
    std::size_t Size() const { return m_used; }

private:
    std::size_t Slot(std::int32_t id) const;
    void Grow(std::size_t slotCount);

    // A slot is free when its count is 0; linear probing, at most half full.
    std::vector<std::int32_t> m_ids;
    std::vector<std::uint32_t> m_counts;
    std::size_t m_used = 0;
    unsigned m_shift = 64;
};

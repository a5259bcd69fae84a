// The record ids in use in a list, each with how many records carry it (a
// file may hold two records of one id). One flat table of ids, each beside
// its count: making it for a list of 100,000 records is one allocation, not
// one per id, and a look-up reads one place of it.
#pragma once

#include <cstddef>
#include <cstdint>

class CRecordIdSet
{
public:
    CRecordIdSet() = default;
    ~CRecordIdSet();
    CRecordIdSet(CRecordIdSet&& other) noexcept;
    CRecordIdSet& operator=(CRecordIdSet&& other) noexcept;
    CRecordIdSet(const CRecordIdSet&) = delete;
    CRecordIdSet& operator=(const CRecordIdSet&) = delete;

    void Reserve(std::size_t ids);
    void Insert(std::int32_t id);
    // Takes away one record of the id; nothing when none carries it.
    void Erase(std::int32_t id);
    bool Contains(std::int32_t id) const;
    void Clear();
    // Distinct ids held.
    std::size_t Size() const { return m_used; }

private:
    // A slot is free when its count is 0.
    struct SSlot
    {
        std::int32_t id;
        std::uint32_t count;
    };

    std::size_t Slot(std::int32_t id) const;
    void Grow(std::size_t slotCount);

    // Linear probing, at most half full; zeroed when made.
    SSlot* m_slots = nullptr;
    std::size_t m_slotCount = 0;
    std::size_t m_used = 0;
    unsigned m_shift = 64;
};

#include "core/RecordIdSet.h"

#include <algorithm>
#include <bit>

namespace {

constexpr std::size_t kFewestSlots = 16;

}  // namespace

std::size_t CRecordIdSet::Slot(std::int32_t id) const
{
    // Fibonacci hashing: ids that follow each other spread over the table.
    const std::uint64_t key = static_cast<std::uint32_t>(id);
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> m_shift);
}

void CRecordIdSet::Reserve(std::size_t ids)
{
    if (2 * ids > m_ids.size())
        Grow(std::bit_ceil(std::max(kFewestSlots, 2 * ids)));
}

void CRecordIdSet::Grow(std::size_t slotCount)
{
    std::vector<std::int32_t> ids(slotCount);
    std::vector<std::uint32_t> counts(slotCount, 0);
    ids.swap(m_ids);
    counts.swap(m_counts);
    m_shift = 64 - static_cast<unsigned>(std::countr_zero(slotCount));
    const std::size_t mask = slotCount - 1;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (counts[i] == 0)
            continue;
        std::size_t at = Slot(ids[i]);
        while (m_counts[at] != 0)
            at = (at + 1) & mask;
        m_ids[at] = ids[i];
        m_counts[at] = counts[i];
    }
}

void CRecordIdSet::Insert(std::int32_t id)
{
    if (2 * (m_used + 1) > m_ids.size())
        Grow(std::max(kFewestSlots, 2 * m_ids.size()));
    const std::size_t mask = m_ids.size() - 1;
    std::size_t at = Slot(id);
    while (m_counts[at] != 0 && m_ids[at] != id)
        at = (at + 1) & mask;
    if (m_counts[at] == 0) {
        m_ids[at] = id;
        ++m_used;
    }
    ++m_counts[at];
}

bool CRecordIdSet::Contains(std::int32_t id) const
{
    if (m_used == 0)
        return false;
    const std::size_t mask = m_ids.size() - 1;
    for (std::size_t at = Slot(id); m_counts[at] != 0; at = (at + 1) & mask) {
        if (m_ids[at] == id)
            return true;
    }
    return false;
}

void CRecordIdSet::Erase(std::int32_t id)
{
    if (m_used == 0)
        return;
    const std::size_t mask = m_ids.size() - 1;
    std::size_t at = Slot(id);
    while (m_counts[at] != 0 && m_ids[at] != id)
        at = (at + 1) & mask;
    if (m_counts[at] == 0 || --m_counts[at] != 0)
        return;
    --m_used;
    // Moves back every later id of the run that may sit in the freed slot,
    // so that no search stops early at the gap.
    std::size_t gap = at;
    for (std::size_t next = (gap + 1) & mask; m_counts[next] != 0; next = (next + 1) & mask) {
        const std::size_t home = Slot(m_ids[next]);
        // The id may move to the gap when its home is not inside (gap, next].
        const bool stays = gap <= next ? (home > gap && home <= next) : (home > gap || home <= next);
        if (stays)
            continue;
        m_ids[gap] = m_ids[next];
        m_counts[gap] = m_counts[next];
        m_counts[next] = 0;
        gap = next;
    }
}

void CRecordIdSet::Clear()
{
    m_ids.clear();
    m_counts.clear();
    m_ids.shrink_to_fit();
    m_counts.shrink_to_fit();
    m_used = 0;
    m_shift = 64;
}

#include "core/RecordIdSet.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "platform/HugePages.h"

namespace {

constexpr std::size_t kFewestSlots = 16;
// A table this large or larger (a list of some 100,000 records) is mapped on
// its own, aligned on and asked of the system as huge pages: it is made when
// a large wallet's import or first new record needs it, often just after the
// load gave its free memory back, and touching 2 MiB of fresh memory 4 KiB
// at a time costs far more on this kind of machine. Fresh pages are zero.
using platform::kHugePageBytes;

void* TakeZeroed(std::size_t bytes)
{
    if (bytes < kHugePageBytes) {
        void* memory = std::calloc(1, bytes);
        if (!memory)
            throw std::bad_alloc();
        return memory;
    }
    void* memory = platform::MapHugePages(bytes);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

void GiveBack(void* memory, std::size_t bytes)
{
    if (!memory)
        return;
    if (bytes < kHugePageBytes)
        std::free(memory);
    else
        platform::UnmapHugePages(memory, bytes);
}

}  // namespace

CRecordIdSet::~CRecordIdSet()
{
    GiveBack(m_slots, m_slotCount * sizeof(SSlot));
}

CRecordIdSet::CRecordIdSet(CRecordIdSet&& other) noexcept
{
    *this = std::move(other);
}

CRecordIdSet& CRecordIdSet::operator=(CRecordIdSet&& other) noexcept
{
    if (this != &other) {
        GiveBack(m_slots, m_slotCount * sizeof(SSlot));
        m_slots = std::exchange(other.m_slots, nullptr);
        m_slotCount = std::exchange(other.m_slotCount, 0);
        m_used = std::exchange(other.m_used, 0);
        m_shift = std::exchange(other.m_shift, 64);
    }
    return *this;
}

std::size_t CRecordIdSet::Slot(std::int32_t id) const
{
    // Fibonacci hashing: ids that follow each other spread over the table.
    const std::uint64_t key = static_cast<std::uint32_t>(id);
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> m_shift);
}

void CRecordIdSet::Reserve(std::size_t ids)
{
    if (2 * ids > m_slotCount)
        Grow(std::bit_ceil(std::max(kFewestSlots, 2 * ids)));
}

void CRecordIdSet::Grow(std::size_t slotCount)
{
    SSlot* const old = m_slots;
    const std::size_t oldCount = m_slotCount;
    m_slots = static_cast<SSlot*>(TakeZeroed(slotCount * sizeof(SSlot)));
    m_slotCount = slotCount;
    m_shift = 64 - static_cast<unsigned>(std::countr_zero(slotCount));
    const std::size_t mask = slotCount - 1;
    for (std::size_t i = 0; i < oldCount; ++i) {
        if (old[i].count == 0)
            continue;
        std::size_t at = Slot(old[i].id);
        while (m_slots[at].count != 0)
            at = (at + 1) & mask;
        m_slots[at] = old[i];
    }
    GiveBack(old, oldCount * sizeof(SSlot));
}

void CRecordIdSet::Insert(std::int32_t id)
{
    if (2 * (m_used + 1) > m_slotCount)
        Grow(std::max(kFewestSlots, 2 * m_slotCount));
    const std::size_t mask = m_slotCount - 1;
    std::size_t at = Slot(id);
    while (m_slots[at].count != 0 && m_slots[at].id != id)
        at = (at + 1) & mask;
    if (m_slots[at].count == 0) {
        m_slots[at].id = id;
        ++m_used;
    }
    ++m_slots[at].count;
}

bool CRecordIdSet::Contains(std::int32_t id) const
{
    if (m_used == 0)
        return false;
    const std::size_t mask = m_slotCount - 1;
    for (std::size_t at = Slot(id); m_slots[at].count != 0; at = (at + 1) & mask) {
        if (m_slots[at].id == id)
            return true;
    }
    return false;
}

void CRecordIdSet::Erase(std::int32_t id)
{
    if (m_used == 0)
        return;
    const std::size_t mask = m_slotCount - 1;
    std::size_t at = Slot(id);
    while (m_slots[at].count != 0 && m_slots[at].id != id)
        at = (at + 1) & mask;
    if (m_slots[at].count == 0 || --m_slots[at].count != 0)
        return;
    --m_used;
    // Moves back every later id of the run that may sit in the freed slot,
    // so that no search stops early at the gap.
    std::size_t gap = at;
    for (std::size_t next = (gap + 1) & mask; m_slots[next].count != 0; next = (next + 1) & mask) {
        const std::size_t home = Slot(m_slots[next].id);
        // The id may move to the gap when its home is not inside (gap, next].
        const bool stays = gap <= next ? (home > gap && home <= next) : (home > gap || home <= next);
        if (stays)
            continue;
        m_slots[gap] = m_slots[next];
        m_slots[next].count = 0;
        gap = next;
    }
}

void CRecordIdSet::Clear()
{
    GiveBack(m_slots, m_slotCount * sizeof(SSlot));
    m_slots = nullptr;
    m_slotCount = 0;
    m_used = 0;
    m_shift = 64;
}

/*
 * Finds records by identifier through a hash table of list positions, and hands one out with the
 * wallet's item lock still held. Find and PositionsOf take that lock and probe with Lookup, which
 * believes a slot only after comparing the identifier of the record now at that position. A miss
 * may only mean that the list changed, so they call Rebuild once and probe again; the second
 * answer stands. Lookup and Rebuild take no lock themselves and rely on their callers for it.
 */
#include "views/RecordIndex.h"

#include <algorithm>

#include "core/DatabaseObj.h"
#include "core/Record.h"
#include "views/RecordPrefetch.h"

namespace {

// The upper half of the hash, as the low bits already choose the slot. Widened first, since
// shifting a 32-bit size_t by 32 is undefined; there the tag is 0 and each probe compares
// identifiers.
std::uint32_t Tag(std::size_t hash) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32); }

}  // namespace

CRecordIndex::CRecordIndex(std::shared_ptr<CDatabaseObj> wallet) : m_wallet(std::move(wallet)) {}

int CRecordIndex::Lookup(const CRecordList& list, const CUID& uid) const
{
    // Before the first Rebuild there is no table, and the mask below would wrap to the largest
    // size_t.
    if (m_slots.empty())
        return -1;
    const std::size_t mask = m_slots.size() - 1;
    const std::size_t hash = CUIDHash()(uid);
    const std::uint32_t tag = Tag(hash);
    // Ends because Rebuild leaves at least one slot empty; from the last slot the mask leads back
    // to slot 0.
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = m_slots[at];
        if (slot.position == 0)
            return -1;
        if (slot.tag != tag)
            continue;
        const int position = static_cast<int>(slot.position - 1);
        const CBaseItem* item = list.GetAt(position);
        // A record that moved since the build may stand in the slot: the
        // caller rebuilds on -1.
        if (!item)
            return -1;
        if (item->GetUID() == uid)
            return position;
    }
}

CLockedRecord CRecordIndex::Find(const CUID& uid)
{
    if (uid.IsNull() || !m_wallet)
        return {};
    auto lock = m_wallet->LockItems();
    const CRecordList& list = m_wallet->GetRecordList();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int position = Lookup(list, uid);
        if (position >= 0)
            return CLockedRecord(std::move(lock), static_cast<CRecord*>(list.GetAt(position)));
        // An identifier that is not in the list costs a full walk here on each call.
        if (attempt == 0)
            Rebuild();
    }
    return {};
}

std::vector<int> CRecordIndex::PositionsOf(const std::vector<CUID>& uids)
{
    std::vector<int> positions(uids.size(), -1);
    if (!m_wallet)
        return positions;
    auto lock = m_wallet->LockItems();
    const CRecordList& list = m_wallet->GetRecordList();
    // A stale or missing entry rebuilds the index once for all of them.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool stale = false;
        for (std::size_t k = 0; k < uids.size(); ++k) {
            positions[k] = Lookup(list, uids[k]);
            stale = stale || positions[k] < 0;
        }
        if (!stale || attempt == 1)
            break;
        Rebuild();
    }
    return positions;
}

void CRecordIndex::Rebuild()
{
    const CRecordList& list = m_wallet->GetRecordList();
    const int count = list.GetCount();
    // A power of two, so that a mask can stand for the remainder, with a quarter more slots than
    // records: 100 records ask for 125 and get 128.
    std::size_t size = 16;
    while (size < static_cast<std::size_t>(count) + static_cast<std::size_t>(count) / 4)
        size *= 2;
    if (m_slots.size() == size)
        std::fill(m_slots.begin(), m_slots.end(), Slot());
    else
        m_slots.assign(size, Slot());
    const std::size_t mask = size - 1;
    for (int i = 0; i < count; ++i) {
        vk::PrefetchItem(list, static_cast<std::size_t>(i) + vk::kPrefetchAhead, static_cast<std::size_t>(count));
        const CUID& uid = list.GetAt(i)->GetUID();
        const std::size_t hash = CUIDHash()(uid);
        const std::uint32_t tag = Tag(hash);
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = m_slots[at];
            if (slot.position == 0) {
                slot = Slot{tag, static_cast<std::uint32_t>(i) + 1};
                break;
            }
            // An identifier listed twice answers its first place.
            if (slot.tag == tag && list.GetAt(static_cast<int>(slot.position - 1))->GetUID() == uid)
                break;
        }
    }
}

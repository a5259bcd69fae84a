/*
 * Gives each record of a list a compact key: its identifier, plus its type and category as small
 * numbers that index two tables of the distinct identifiers. A rebuild runs when the list, its
 * record count or the global change mark differs from what the keys were built for. Each slice of
 * the list numbers what it meets on its own, so the threads share no table, and a second pass
 * translates those numbers into one numbering.
 */
#include "views/RecordFilterKeys.h"

#include <algorithm>
#include <unordered_map>

#include "core/ItemChanges.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/SideBySide.h"
#include "views/RecordPrefetch.h"
#include "platform/Cpus.h"

namespace {

// The walk waits mostly for each record's memory: it is split over up to
// four threads, each with its own slice of the list.
constexpr std::size_t kRecordsPerSlice = 16384;
constexpr std::size_t kMostSlices = 4;

// Small numbers for identifiers, in the order they are first met. Records in
// a row mostly share one, so the last is kept at hand.
class CNumbering
{
public:
    std::uint32_t Of(const CUID& uid)
    {
        // m_last starts at the largest value, so the bounds test fails on the first call and
        // nothing is read from the empty vector.
        if (m_last < m_uids.size() && m_uids[m_last] == uid)
            return m_last;
        // The number offered is the vector's size before the push, so a number is also its
        // identifier's index in m_uids.
        const auto [it, added] = m_numbers.try_emplace(uid, static_cast<std::uint32_t>(m_uids.size()));
        if (added)
            m_uids.push_back(uid);
        m_last = it->second;
        return m_last;
    }
    const std::vector<CUID>& UIDs() const { return m_uids; }

private:
    std::unordered_map<CUID, std::uint32_t, CUIDHash> m_numbers;
    std::vector<CUID> m_uids;
    std::uint32_t m_last = static_cast<std::uint32_t>(-1);
};

} // namespace

bool CRecordFilterKeys::IsCurrent(const CRecordList& records) const
{
    return m_list == &records && m_mark == vk::ItemsChangeMark() &&
           m_keys.size() == static_cast<std::size_t>(std::max(records.GetCount(), 0));
}

void CRecordFilterKeys::Follow(const CRecordList& records)
{
    // Read before the walk: if the mark moves on meanwhile, the keys carry the older one and the
    // next call rebuilds them.
    const std::uint64_t mark = vk::ItemsChangeMark();
    const auto count = static_cast<std::size_t>(std::max(records.GetCount(), 0));
    if (m_list == &records && m_mark == mark && m_keys.size() == count)
        return;
    m_keys.resize(count);
    // 10000 records give 0, raised to one slice; 40000 give 2, if that many threads are allowed.
    const std::size_t slices = std::clamp<std::size_t>(count / kRecordsPerSlice, 1, platform::WorkerThreads(kMostSlices));
    std::vector<CNumbering> types(slices), categories(slices);
    vk::RunSideBySide(slices, [&](std::size_t slice) {
        // One slice's end is the next one's start: 50001 records in 3 slices split at 16667 and
        // 33334, without gap or overlap.
        const std::size_t end = count * (slice + 1) / slices;
        for (std::size_t i = count * slice / slices; i < end; ++i) {
            vk::PrefetchItem(records, i + vk::kPrefetchAhead, end);
            const auto& record = *static_cast<const CRecord*>(records.GetAt(static_cast<int>(i)));
            SKey& key = m_keys[i];
            key.uid = record.GetUID();
            if (record.IsDeleted()) {
                // The marker takes the place of a type number, and the category 0 is mere filler.
                key.type = kDeleted;
                key.category = 0;
            } else {
                key.type = types[slice].Of(record.GetTypeUID());
                key.category = categories[slice].Of(record.GetCategoryUID());
            }
        }
    });
    // One numbering for the whole list: each slice's numbers mapped onto it.
    const auto join = [slices](const std::vector<CNumbering>& parts, std::vector<CUID>& uids) {
        CNumbering whole;
        // If slice 0 met A, B and slice 1 met B, C, the whole is A, B, C and slice 1's map is 1,
        // 2.
        std::vector<std::vector<std::uint32_t>> maps(slices);
        for (std::size_t slice = 0; slice < slices; ++slice)
            for (const CUID& uid : parts[slice].UIDs())
                maps[slice].push_back(whole.Of(uid));
        uids = whole.UIDs();
        return maps;
    };
    const auto typeMaps = join(types, m_types);
    const auto categoryMaps = join(categories, m_categories);
    // Slice 0 is joined first, so its numbers already are the final ones.
    if (slices > 1)
        for (std::size_t slice = 1; slice < slices; ++slice) {
            const std::size_t end = count * (slice + 1) / slices;
            for (std::size_t i = count * slice / slices; i < end; ++i) {
                SKey& key = m_keys[i];
                // The deleted marker is no index into the maps and must stay as it is.
                if (key.type != kDeleted) {
                    key.type = typeMaps[slice][key.type];
                    key.category = categoryMaps[slice][key.category];
                }
            }
        }
    m_list = &records;
    m_mark = mark;
}

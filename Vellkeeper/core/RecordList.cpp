#include "core/RecordList.h"

#include <QString>
#include <QStringView>
#include <algorithm>
#include <memory>
#include <numeric>
#include <unordered_map>

#include "core/Blowfish.h"
#include "core/DatabaseCipher.h"
#include "core/ParallelSort.h"
#include "core/ProgramLock.h"
#include "core/Record.h"
#include "core/RecordSort.h"
#include "core/SideBySide.h"
#include "platform/Cpus.h"
#include "platform/SecureRandom.h"

namespace {

// Fewer records than this have their sort keys made on the calling thread.
constexpr std::size_t kKeysPerThread = 4096;
constexpr unsigned kMostThreads = 8;

const CRecord* AsRecord(const std::unique_ptr<CBaseItem>& item)
{
    return static_cast<const CRecord*>(item.get());
}

// A folded title's first eight UTF-16 units (missing ones 0), two to a word
// with the first unit highest: words compare as the units do, and titles
// whose heads differ compare as their heads, so most comparisons of a sort
// read only these keys, side by side in one array, and not the titles.
struct TitleHead
{
    std::uint64_t head[2];
    const QChar* text;    // the whole folded title, kept by the record
    std::uint32_t size;
    std::uint32_t index;  // the record's place in the list
};

TitleHead MakeTitleHead(QStringView title, std::size_t index)
{
    TitleHead key{{0, 0}, title.constData(), static_cast<std::uint32_t>(title.size()),
                  static_cast<std::uint32_t>(index)};
    const qsizetype units = std::min<qsizetype>(title.size(), 8);
    for (qsizetype u = 0; u < units; ++u)
        key.head[u / 4] |= static_cast<std::uint64_t>(title.at(u).unicode()) << (16 * (3 - u % 4));
    return key;
}

bool HeadLess(const TitleHead& a, const TitleHead& b, bool descending)
{
    if (descending)
        return HeadLess(b, a, false);
    if (a.head[0] != b.head[0])
        return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1])
        return a.head[1] < b.head[1];
    // The titles' own order (that of QString's operator<).
    return QStringView(a.text, a.size) < QStringView(b.text, b.size);
}

// How many threads share the sort of `records` records while `busyCpus` of
// the CPUs are held by other work: a worker more than the CPUs left takes
// turns with that work, which then waits for the sort.
std::size_t SortWorkers(std::size_t records, unsigned busyCpus)
{
    const unsigned cpus = platform::WorkerThreads(kMostThreads + busyCpus);
    return std::clamp<std::size_t>(records / kKeysPerThread, 1, cpus > busyCpus ? cpus - busyCpus : 1);
}

}  // namespace

int CRecordList::GetCount(const CUID& typeFilter, const CUID& categoryFilter) const
{
    int count = 0;
    for (const auto& item : m_items) {
        if (AsRecord(item)->IsInView(typeFilter, categoryFilter))
            ++count;
    }
    return count;
}

CRecord* CRecordList::GetRecord(const CUID& typeFilter, const CUID& categoryFilter, int n) const
{
    if (n < 0)
        return nullptr;
    for (const auto& item : m_items) {
        if (AsRecord(item)->IsInView(typeFilter, categoryFilter) && n-- == 0)
            return static_cast<CRecord*>(item.get());
    }
    return nullptr;
}

void CRecordList::DeleteRecord(const CRecord* record)
{
    if (!record)
        return;
    const std::int32_t recordId = record->GetDUID();
    const auto it = std::find_if(m_items.begin(), m_items.end(),
                                 [recordId](const auto& item) { return item->GetDUID() == recordId; });
    if (it == m_items.end())
        return;
    auto* found = static_cast<CRecord*>(it->get());
    if (found->HasAttachment())
        found->DeleteAttachment();
    OnItemRemoved(*found);
    m_items.erase(it);
    vk::NoteItemsChanged();
}

void CRecordList::MarkRecordDeleted(CRecord* record)
{
    if (!record)
        return;
    if (record->HasAttachment())
        record->DeleteAttachment();
    record->SetDeleted(true);
}

CRecord* CRecordList::FindByRecordID(std::int32_t recordId) const
{
    for (const auto& item : m_items) {
        if (item->GetDUID() == recordId)
            return static_cast<CRecord*>(item.get());
    }
    return nullptr;
}

std::int32_t CRecordList::NewRecordID() const
{
    for (;;) {
        const auto id = static_cast<std::int32_t>(platform::SecureRandomUniformBatched(0x7FFFFFFF) + 1);
        if (!IsRecordIDInUse(id))
            return id;
    }
}

bool CRecordList::IsRecordIDInUse(std::int32_t recordId) const
{
    if (!m_recordIdsIndexed) {
        m_recordIds.Clear();
        m_recordIds.Reserve(m_items.size());
        // The records lie scattered: each one's id, near its start, is asked
        // for a few records ahead, so that the waits for them overlap.
        constexpr std::size_t kAhead = 16;
        const std::size_t count = m_items.size();
        for (std::size_t i = 0; i < count; ++i) {
            if (i + kAhead < count)
                __builtin_prefetch(m_items[i + kAhead].get());
            m_recordIds.Insert(m_items[i]->GetDUID());
        }
        m_recordIdsIndexed = true;
    }
    return m_recordIds.Contains(recordId);
}

void CRecordList::ReserveRecordIds(std::size_t added) const
{
    IsRecordIDInUse(0);
    m_recordIds.Reserve(m_items.size() + added);
}

void CRecordList::OnItemAdded(const CBaseItem& item)
{
    if (m_recordIdsIndexed)
        m_recordIds.Insert(item.GetDUID());
}

void CRecordList::OnItemRemoved(const CBaseItem& item)
{
    if (!m_recordIdsIndexed)
        return;
    m_recordIds.Erase(item.GetDUID());
}

void CRecordList::OnItemsCleared()
{
    m_recordIds.Clear();
    m_recordIdsIndexed = false;
}

void CRecordList::Sort(int kind, bool descending, unsigned busyCpus)
{
    m_sortKind = kind;
    m_descending = descending;
    if (!vk::IsKnownRecordSortKind(kind))
        return;
    SortItems(kind, descending, busyCpus);
    // Locked, the titles this sort decrypted go with it (after its own
    // copies of them, so that the wipe reaches the only one).
    if (vk::IsProgramLocked())
        ForgetSortKeys();
}

void CRecordList::SortItems(int kind, bool descending, unsigned busyCpus)
{

    // Decrypt what the order needs once per record, not once per comparison,
    // with the wallet's schedule fetched once, over worker threads when the
    // list is long; titles decrypted by an earlier sort are taken from the
    // records. The workers only read the records (each writes only its own
    // records' kept titles), under the caller's hold of the wallet's item
    // lock, and are joined before the sort, whose own workers only read the
    // keys.
    const std::shared_ptr<const CBlowfish> cipher = GetDatabaseCipher();
    const std::uint32_t generation = CTitleSortKey::Generation(cipher);
    const std::size_t workers = SortWorkers(m_items.size(), busyCpus);
    const auto overWorkers = [this, workers](const auto& make) {
        const std::size_t count = m_items.size();
        const std::size_t share = (count + workers - 1) / workers;
        vk::RunSideBySide(workers,
                          [&](std::size_t w) { make(std::min(count, w * share), std::min(count, (w + 1) * share)); });
    };
    if (kind == kSortName) {
        // By title alone: the kept titles themselves, no copies, with their
        // heads in one array (each worker writes its own share first).
        const auto heads = std::make_unique_for_overwrite<TitleHead[]>(m_items.size());
        overWorkers([&](std::size_t begin, std::size_t end) {
            // A long list's records and their kept titles lie anywhere in
            // memory: the titles of a run of records are found first and read
            // after, with the next run's records asked for meanwhile, so that
            // the waits for them overlap instead of coming one after another.
            constexpr std::size_t kRun = 16;
            QStringView titles[kRun];
            for (std::size_t at = begin; at < end; at += kRun) {
                const std::size_t n = std::min(kRun, end - at);
                for (std::size_t i = 0; i < n; ++i) {
                    if (at + kRun + i < end)
                        __builtin_prefetch(&AsRecord(m_items[at + kRun + i])->TitleSortKey());
                    titles[i] = AsRecord(m_items[at + i])->FoldedTitle(*cipher, generation);
                }
                for (std::size_t i = 0; i < n; ++i)
                    heads[at + i] = MakeTitleHead(titles[i], at + i);
            }
        });
        SortByKeys(
            std::span(heads.get(), m_items.size()),
            [descending](const TitleHead& a, const TitleHead& b) { return HeadLess(a, b, descending); },
            [](const TitleHead& key) { return static_cast<std::size_t>(key.index); }, workers);
        return;
    }
    std::vector<vk::RecordSortKey> keys(m_items.size());
    overWorkers([&](std::size_t begin, std::size_t end) {
        std::unordered_map<const UserBytes*, QString> names;
        for (std::size_t i = begin; i < end; ++i)
            keys[i] = vk::MakeRecordSortKey(*AsRecord(m_items[i]), kind, *cipher, generation, names);
    });
    std::vector<std::size_t> order(m_items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    SortByKeys(
        std::span(order),
        [&](std::size_t a, std::size_t b) { return vk::RecordSortLess(keys[a], keys[b], kind, descending); },
        [](std::size_t index) { return index; }, workers);
}

template <typename Key, typename Less, typename IndexOf>
void CRecordList::SortByKeys(std::span<Key> keys, const Less& less, const IndexOf& indexOf, std::size_t workers)
{
    // A list sorted before and then added to (an import, a load) is a sorted
    // front and a tail: when the front is most of the list, only the tail is
    // sorted, then merged in. A stable sort and a stable merge give the order
    // a stable sort of the whole list gives: by key, then by place in the
    // list.
    const std::size_t count = keys.size();
    std::size_t front = count == 0 ? 0 : 1;
    while (front < count && !less(keys[front], keys[front - 1]))
        ++front;
    if (front == count)
        return;
    if (front < count / 2) {
        vk::ParallelStableSort(keys.begin(), keys.end(), less, workers);
    } else {
        const auto tail = keys.begin() + static_cast<std::ptrdiff_t>(front);
        vk::ParallelStableSort(tail, keys.end(), less, workers);
        std::inplace_merge(keys.begin(), tail, keys.end(), less);
    }

    vk::NoteItemsChanged();
    // The items taken into a new list in the order of the keys: place i
    // takes the item at indexOf(keys[i]). The keys are read one after the
    // other; following the cycles of the order instead would wait on memory
    // at every step of a long list, as each step lands on a key anywhere.
    // The new list has room for an eighth more, whose pages are not touched
    // until used: the records an import adds to a large wallet then go in
    // place, where growing a full list would copy it whole into fresh memory.
    std::vector<std::unique_ptr<CBaseItem>> items;
    items.reserve(count + count / 8);
    items.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        items[i] = std::move(m_items[indexOf(keys[i])]);
    m_items.swap(items);
}

void CRecordList::ForgetSortKeys()
{
    for (const auto& item : m_items)
        AsRecord(item)->TitleSortKey().Wipe();
}

void CRecordList::InsertSorted(CRecord* record)
{
    if (!record)
        return;
    OnItemAdded(*record);
    vk::NoteItemsChanged();
    if (!vk::IsKnownRecordSortKind(m_sortKind)) {
        m_items.emplace_back(record);
        return;
    }
    // The records that come before the new one form the front of a sorted
    // list, so the place is found by halving.
    const vk::RecordSortKey key = vk::MakeRecordSortKey(*record, m_sortKind);
    const auto at = std::partition_point(m_items.begin(), m_items.end(), [&](const auto& item) {
        return vk::RecordSortLess(vk::MakeRecordSortKey(*AsRecord(item), m_sortKind), key, m_sortKind,
                                  m_descending);
    });
    m_items.emplace(at, record);
}

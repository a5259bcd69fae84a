#include "views/RecordSearchTexts.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "core/Blowfish.h"
#include "core/DatabaseCipher.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "platform/TextCodec.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Between the texts of one record: no typed text holds it, so a match never
// spans two values.
constexpr char16_t kTextBreak = 0x0001;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
// Fewer new copies than this are made on the calling thread alone.
constexpr std::size_t kCopiesPerThread = 1024;
constexpr unsigned kMostThreads = 8;

template <typename Char> void WipeBuffer(Char* data, std::size_t count)
{
    if (data && count)
        ::explicit_bzero(data, count * sizeof(Char));
}

// Appends to a copy buffer; a buffer that must grow is copied to a larger one
// and the old one wiped, so no decrypted text is left in freed memory.
void AppendWiping(std::vector<char16_t>& out, const char16_t* units, std::size_t count)
{
    if (out.size() + count > out.capacity()) {
        std::vector<char16_t> larger;
        larger.reserve(std::max(out.capacity() * 2, out.size() + count));
        larger.assign(out.begin(), out.end());
        WipeBuffer(out.data(), out.size());
        out.swap(larger);
    }
    out.insert(out.end(), units, units + count);
}

// The UTF-16 units a record's copy needs, about: its UTF-8 bytes are at
// least as many, padding included.
std::size_t CopySizeOf(const CRecord& record)
{
    std::size_t size = CRecord::kValueCount + 1;
    for (int i = 0; i < CRecord::kValueCount; ++i)
        size += static_cast<std::size_t>(record.GetValue(i).Length());
    return size + static_cast<std::size_t>(record.GetNotes().Length());
}

// Makes the copies of one worker's records in buffers that grow once and are
// used again for every text, and wiped at the end.
class CCopyMaker
{
public:
    explicit CCopyMaker(const CBlowfish& cipher) : m_cipher(cipher) {}
    ~CCopyMaker()
    {
        m_plain.resize(m_plain.capacity());
        WipeBuffer(m_plain.data(), m_plain.size());
        m_wide.resize(m_wide.capacity());
        WipeBuffer(m_wide.data(), m_wide.size());
    }
    CCopyMaker(const CCopyMaker&) = delete;
    CCopyMaker& operator=(const CCopyMaker&) = delete;

    // Appends the record's copy to out: each value as the wallet reads it
    // (the UTF-8 text up to its first zero byte), then the break, then the
    // notes, all folded as QString folds.
    void Append(const CRecord& record, std::vector<char16_t>& out)
    {
        m_wide.clear();
        m_wide.reserve(4096);
        for (int i = 0; i < CRecord::kValueCount; ++i) {
            AppendText(record.GetValue(i));
            m_wide.push_back(kTextBreak);
        }
        AppendText(record.GetNotes());
        const QString joined = QString::fromRawData(reinterpret_cast<const QChar*>(m_wide.data()),
                                                    static_cast<qsizetype>(m_wide.size()));
        QString folded = joined.toCaseFolded();
        AppendWiping(out, reinterpret_cast<const char16_t*>(folded.constData()),
                     static_cast<std::size_t>(folded.size()));
        if (folded.constData() != joined.constData())
            WipeBuffer(folded.data(), static_cast<std::size_t>(folded.size()));
    }

private:
    void AppendText(const UserBytes& bytes)
    {
        if (bytes.IsEmpty())
            return;
        const auto length = static_cast<std::size_t>(bytes.Length());
        m_plain.assign(length, '\0');
        m_cipher.DecryptBlocks(bytes.Data(), m_plain.data(), length);
        platform::AppendUtf8AsUtf16(std::string_view(m_plain.data(), std::min(m_plain.find('\0'), length)), m_wide);
    }

    const CBlowfish& m_cipher;
    std::string m_plain;
    std::u16string m_wide;
};

// Where the needle first starts in hay at or after from, or kNone. Blocks of
// eight starts are tested at once on the needle's first and last unit; only
// where both match are the units between compared.
std::size_t Find(std::u16string_view hay, std::size_t from, std::u16string_view needle)
{
    const std::size_t length = needle.size();
    if (length == 0)
        return from <= hay.size() ? from : kNone;
    if (length > hay.size())
        return kNone;
    const std::size_t last = hay.size() - length;  // the last possible start
    const char16_t* h = hay.data();
    const char16_t* n = needle.data();
    const char16_t first = n[0];
    const char16_t final = n[length - 1];
    const std::size_t middle = length > 2 ? (length - 2) * sizeof(char16_t) : 0;
    std::size_t at = from;
#if defined(__SSE2__)
    const __m128i firsts = _mm_set1_epi16(static_cast<short>(first));
    const __m128i finals = _mm_set1_epi16(static_cast<short>(final));
    for (; at + 8 <= last + 1; at += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at + length - 1));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, firsts), _mm_cmpeq_epi16(b, finals))));
        while (mask != 0) {
            const auto bit = static_cast<unsigned>(__builtin_ctz(mask));
            const std::size_t start = at + bit / 2;
            if (middle == 0 || std::memcmp(h + start + 1, n + 1, middle) == 0)
                return start;
            mask &= ~(3u << bit);
        }
    }
#endif
    for (; at <= last; ++at)
        if (h[at] == first && h[at + length - 1] == final &&
            (middle == 0 || std::memcmp(h + at + 1, n + 1, middle) == 0))
            return at;
    return kNone;
}

} // namespace

CRecordSearchTexts::~CRecordSearchTexts() { Wipe(); }

void CRecordSearchTexts::Wipe()
{
    for (SChunk& chunk : m_chunks)
        WipeBuffer(chunk.text.data(), chunk.text.size());
    m_chunks.clear();
    m_slots.clear();
    m_slotOf.clear();
    m_forgotten.clear();
    m_lastCandidates.clear();
    m_lastSlots.clear();
    m_lastSlotsValid = false;
}

void CRecordSearchTexts::Forget(const CUID& uid)
{
    if (m_slotOf.count(uid))
        m_forgotten.insert(uid);
}

bool CRecordSearchTexts::IsCurrent(const CRecordList& records) const
{
    if (!m_forgotten.empty() || static_cast<std::size_t>(records.GetCount()) != m_slots.size())
        return false;
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        const SSlot& slot = m_slots[i];
        const CBaseItem* item = records.GetAt(static_cast<int>(i));
        if (item != slot.record || item->GetUID() != slot.uid || item->GetTimeStamp() != slot.timeStamp)
            return false;
    }
    return true;
}

void CRecordSearchTexts::Update(const CRecordList& records)
{
    if (!IsCurrent(records))
        Rebuild(records);
}

std::u16string_view CRecordSearchTexts::TextOf(std::size_t slot) const
{
    const auto chunk = std::upper_bound(m_chunks.begin(), m_chunks.end(), slot,
                                        [](std::size_t s, const SChunk& c) { return s < c.firstSlot; }) -
                       1;
    const std::size_t local = slot - chunk->firstSlot;
    const std::size_t begin = chunk->starts[local];
    return {chunk->text.data() + begin, chunk->starts[local + 1] - 1 - begin};
}

void CRecordSearchTexts::Rebuild(const CRecordList& records)
{
    const std::size_t count = static_cast<std::size_t>(std::max(records.GetCount(), 0));
    std::vector<SSlot> places(count);
    // For each slot: the old slot whose copy it keeps, or -1 when it is made.
    std::vector<int> kept(count, -1);
    std::size_t toMake = 0;
    bool sameOrder = count == m_slots.size();
    for (std::size_t i = 0; i < count; ++i) {
        const auto* record = static_cast<const CRecord*>(records.GetAt(static_cast<int>(i)));
        places[i] = {record, record->GetUID(), record->GetTimeStamp()};
        if (sameOrder && (m_slots[i].record != record || m_slots[i].uid != places[i].uid))
            sameOrder = false;
        const auto old = m_slotOf.find(places[i].uid);
        if (old != m_slotOf.end() && !m_forgotten.count(places[i].uid)) {
            const SSlot& was = m_slots[static_cast<std::size_t>(old->second)];
            if (was.record == record && was.timeStamp == places[i].timeStamp) {
                kept[i] = old->second;
                continue;
            }
        }
        ++toMake;
    }

    // Each worker fills one chunk, copying the copies it keeps and making
    // the others. The schedule is fetched once: under the item lock the key
    // cannot change.
    const std::shared_ptr<const CBlowfish> cipher = GetDatabaseCipher();
    const unsigned cores = std::max(1u, std::min(std::thread::hardware_concurrency(), kMostThreads));
    const std::size_t workers =
        count == 0 ? 0 : std::clamp<std::size_t>(toMake / kCopiesPerThread, 1, cores);
    std::vector<SChunk> chunks(workers);
    const std::size_t share = workers ? (count + workers - 1) / workers : 0;
    const auto fill = [&](std::size_t w) {
        SChunk& chunk = chunks[w];
        chunk.firstSlot = std::min(count, w * share);
        const std::size_t end = std::min(count, chunk.firstSlot + share);
        chunk.starts.reserve(end - chunk.firstSlot + 1);
        std::size_t size = 0;
        for (std::size_t i = chunk.firstSlot; i < end; ++i)
            size += kept[i] >= 0 ? TextOf(static_cast<std::size_t>(kept[i])).size() + 1 : CopySizeOf(*places[i].record);
        chunk.text.reserve(size);
        CCopyMaker maker(*cipher);
        const char16_t zero = 0;
        for (std::size_t i = chunk.firstSlot; i < end; ++i) {
            chunk.starts.push_back(chunk.text.size());
            if (kept[i] >= 0) {
                const std::u16string_view old = TextOf(static_cast<std::size_t>(kept[i]));
                AppendWiping(chunk.text, old.data(), old.size());
            } else {
                maker.Append(*places[i].record, chunk.text);
            }
            AppendWiping(chunk.text, &zero, 1);
        }
        chunk.starts.push_back(chunk.text.size());
    };
    std::vector<std::thread> threads;
    for (std::size_t w = 1; w < workers; ++w)
        threads.emplace_back(fill, w);
    if (workers > 0)
        fill(0);
    for (std::thread& thread : threads)
        thread.join();

    for (SChunk& chunk : m_chunks)
        WipeBuffer(chunk.text.data(), chunk.text.size());
    m_chunks = std::move(chunks);
    if (!sameOrder) {
        m_slotOf.clear();
        m_slotOf.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            m_slotOf.emplace(places[i].uid, static_cast<int>(i));  // the first of an identifier, as look-ups find
        m_lastSlotsValid = false;
    }
    m_slots = std::move(places);
    m_forgotten.clear();
}

const std::vector<int>& CRecordSearchTexts::SlotsOf(const std::vector<CUID>& candidates)
{
    if (m_lastSlotsValid && candidates == m_lastCandidates)
        return m_lastSlots;
    m_lastCandidates = candidates;
    m_lastSlots.resize(candidates.size());
    for (std::size_t k = 0; k < candidates.size(); ++k) {
        const auto it = m_slotOf.find(candidates[k]);
        m_lastSlots[k] = it == m_slotOf.end() ? -1 : it->second;
    }
    m_lastSlotsValid = true;
    return m_lastSlots;
}

void CRecordSearchTexts::MarkHits(std::u16string_view needle, std::vector<std::uint8_t>& hits) const
{
    for (const SChunk& chunk : m_chunks) {
        const std::u16string_view text(chunk.text.data(), chunk.text.size());
        std::size_t at = 0;
        while ((at = Find(text, at, needle)) != kNone) {
            const auto local = static_cast<std::size_t>(
                std::upper_bound(chunk.starts.begin(), chunk.starts.end(), at) - chunk.starts.begin() - 1);
            const std::size_t next = chunk.starts[local + 1];
            if (at + needle.size() < next) {
                // Inside the slot's copy (its closing zero is not part of
                // it): the rest of the slot need not be looked at.
                hits[chunk.firstSlot + local] = 1;
                at = next;
            } else {
                ++at;
            }
        }
    }
}

std::vector<CUID> CRecordSearchTexts::Search(const std::vector<CUID>& candidates, const QString& folded)
{
    std::vector<CUID> found;
    const std::vector<int>& places = SlotsOf(candidates);
    const std::u16string_view needle(reinterpret_cast<const char16_t*>(folded.utf16()),
                                     static_cast<std::size_t>(folded.size()));
    // A few candidates (a narrowing keystroke) are looked at one by one; many
    // are found by one scan of every copy.
    if (needle.empty() || candidates.size() * 8 < m_slots.size()) {
        for (std::size_t k = 0; k < candidates.size(); ++k)
            if (places[k] >= 0 && Find(TextOf(static_cast<std::size_t>(places[k])), 0, needle) != kNone)
                found.push_back(candidates[k]);
        return found;
    }
    std::vector<std::uint8_t> hits(m_slots.size(), 0);
    MarkHits(needle, hits);
    for (std::size_t k = 0; k < candidates.size(); ++k)
        if (places[k] >= 0 && hits[static_cast<std::size_t>(places[k])])
            found.push_back(candidates[k]);
    return found;
}

// The search copy of the wallet's records: for each record its ten values
// and its notes, decrypted, joined by U+0001 and case-folded, in a few large
// buffers in list order. A keystroke is then one scan of memory with a fast
// substring search rather than a decryption of the wallet, and a keystroke
// that only narrows the last result looks at just the records it found.
//
// A record's copy is made once and made again when the record moves in the
// list, its time stamp moves or it is forgotten. Bringing the copies in line
// is spread over worker threads, which read the records under the caller's
// hold of the wallet's item lock and are joined before it ends.
//
// The copies are decrypted text: they are overwritten with zeros when they
// are wiped (at a lock), remade or destroyed.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/UID.h"

class CRecord;
class CRecordList;

class CRecordSearchTexts
{
public:
    CRecordSearchTexts() = default;
    ~CRecordSearchTexts();
    CRecordSearchTexts(const CRecordSearchTexts&) = delete;
    CRecordSearchTexts& operator=(const CRecordSearchTexts&) = delete;

    // Brings the copies in line with the list. The caller holds the wallet's
    // item lock, and keeps holding it through the Search that follows.
    void Update(const CRecordList& records);
    // Of the candidates, those whose copy holds the folded text, in the
    // candidates' order; identifiers of records not in the list are dropped.
    std::vector<CUID> Search(const std::vector<CUID>& candidates, const QString& folded);
    // The record's copy is made again at the next update.
    void Forget(const CUID& uid);
    // Every copy overwritten and dropped.
    void Wipe();
    bool IsEmpty() const { return m_slots.empty(); }

private:
    struct SSlot
    {
        const CRecord* record = nullptr;
        CUID uid;
        std::int32_t timeStamp = 0;
    };
    // The copies of the slots from firstSlot on, each followed by a zero.
    struct SChunk
    {
        std::size_t firstSlot = 0;
        std::vector<std::size_t> starts;  // one per slot, and the end
        std::vector<char16_t> text;
    };
    bool IsCurrent(const CRecordList& records) const;
    void Rebuild(const CRecordList& records);
    std::u16string_view TextOf(std::size_t slot) const;
    const std::vector<int>& SlotsOf(const std::vector<CUID>& candidates);
    void MarkHits(std::u16string_view needle, std::vector<std::uint8_t>& hits) const;

    std::vector<SSlot> m_slots;  // list order
    std::vector<SChunk> m_chunks;
    std::unordered_map<CUID, int, CUIDHash> m_slotOf;
    std::unordered_set<CUID, CUIDHash> m_forgotten;
    // The candidates of the last search and their slots, reused while both
    // stay as they are.
    std::vector<CUID> m_lastCandidates;
    std::vector<int> m_lastSlots;
    bool m_lastSlotsValid = false;
};

// The search copy of the wallet's records: for each record its ten values
// and its notes, decrypted, each lower-cased on its own (QString::toLower,
// as a search compares them) and joined by a zero unit, which no stored
// text holds, so a match never spans two texts; in large blocks of memory. A keystroke is then one scan of memory with a fast
// substring search rather than a decryption of the wallet, and a keystroke
// that only narrows the last result looks at just the records it found.
// A copy whose lower-cased text has no unit above U+00FF is kept one byte a unit
// (most records), any other two bytes a unit. Each copy has a mark of the
// units it holds, roughly, so most copies that cannot hold a text are never
// read, and a text of one letter or digit is answered from the marks alone.
//
// Copies are made in steps (Make) under the caller's hold of the wallet's
// item lock, spread over worker threads that are joined before the step
// ends, so a list shown can be made ready a slice at a time between events.
// A search before every copy is made reads the records still without one
// for that search alone. A record's copy is dropped when the record moves in
// the list, its time stamp moves or it is forgotten, and made again.
//
// The copies are decrypted text: they are overwritten with zeros when they
// are dropped, wiped (at a lock) or destroyed. The zeroed memory is kept for
// the next copies, which then need no fresh pages.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "core/UID.h"

class CBlowfish;
class CRecord;
class CRecordList;

class CRecordSearchTexts
{
public:
    static constexpr std::size_t kAll = static_cast<std::size_t>(-1);
    // Where the candidates stand in the record list, -1 for one not in it;
    // a caller that keeps an index of the list hands it in.
    using PositionsOf = std::function<std::vector<int>(const std::vector<CUID>&)>;

    CRecordSearchTexts() = default;
    ~CRecordSearchTexts();
    CRecordSearchTexts(const CRecordSearchTexts&) = delete;
    CRecordSearchTexts& operator=(const CRecordSearchTexts&) = delete;

    // Follows the list: drops the copies of records that moved, changed or
    // were forgotten. Walks the list only when a change was noted since the
    // last walk (vk::ItemsChangeMark). Decrypts nothing. The caller holds the wallet's item
    // lock and keeps holding it through the Make and Search that follow.
    void Sync(const CRecordList& records);
    // Makes at most `most` of the missing copies; true when none is missing.
    // Only the records it copies are looked at, unless the list moved (a
    // step between events need not walk every record).
    bool Make(const CRecordList& records, std::size_t most = kAll);
    // Sync, then every missing copy made.
    void Update(const CRecordList& records);
    // Sync, and what a first search needs of the list besides the copies
    // (whether its identifiers are unique) learnt ahead of it.
    void Follow(const CRecordList& records);
    // Records of the list without a copy.
    std::size_t Missing() const { return m_missing; }

    // Of the candidates, those with a value or notes that holds the text,
    // both lower-cased, in the candidates' order; identifiers of records not
    // in the list are dropped. Records without a copy are decrypted for this
    // search only. `positions`, when given, receives where each found record
    // stands in the list.
    std::vector<CUID> Search(const std::vector<CUID>& candidates, const QString& text,
                             const PositionsOf& positionsOf = {}, std::vector<int>* positions = nullptr);
    // As Search, into `found` (not `candidates`) and `positions`, whose memory
    // is used again: a keystroke in a large list then touches no fresh pages.
    // They get room for every candidate, whose memory, where it is new, is
    // made present at once rather than page by page as it is written.
    void SearchInto(const std::vector<CUID>& candidates, const QString& text, const PositionsOf& positionsOf,
                    std::vector<CUID>& found, std::vector<int>* positions);
    // What a search of `candidates` makes on its way (their slots, the
    // scan's marks) made now, ahead of it: a keystroke into a large list
    // then touches no fresh memory, whose first touch costs as much as the
    // search itself. The caller holds the item lock, as for a search.
    void ReadyFor(const std::vector<CUID>& candidates, const PositionsOf& positionsOf);
    // The record's copy is made again after the next Sync.
    void Forget(const CUID& uid);
    // Every copy overwritten and dropped.
    void Wipe();
    bool IsEmpty() const { return m_liveCopies == 0; }

private:
    // One a record of the list, so kept to 24 bytes: where its copy is, the
    // block and the copy's number in it, shares one word.
    struct SSlot
    {
        static constexpr unsigned kCopyBits = 17;  // a block holds fewer copies than this allows
        static constexpr std::uint32_t kNoCopy = ~std::uint32_t{0};
        // Blocks a slot can name (the last number is kNoCopy's).
        static constexpr std::size_t kMostBlocks = (std::size_t{1} << (32 - kCopyBits)) - 1;

        const CRecord* record = nullptr;
        CUID uid;
        std::int32_t timeStamp = 0;
        std::uint32_t place = kNoCopy;

        bool HasCopy() const { return place != kNoCopy; }
        std::size_t Block() const { return place >> kCopyBits; }
        std::size_t Copy() const { return place & ((std::uint32_t{1} << kCopyBits) - 1); }
        void SetCopy(std::size_t block, std::size_t copy)
        {
            place = static_cast<std::uint32_t>(block << kCopyBits | copy);
        }
        void DropCopy() { place = kNoCopy; }
    };
    struct SMemory
    {
        std::unique_ptr<unsigned char[]> data;
        std::size_t bytes = 0;
    };
    // Copies one after the other, each followed by a zero unit.
    struct SBlock
    {
        bool wide = false;
        SMemory memory;
        std::size_t used = 0;               // units
        std::vector<std::uint32_t> starts;  // one per copy, and the end
        std::vector<std::int32_t> owners;   // each copy's slot, -1 once dropped
        std::vector<std::uint64_t> bits;    // each copy's units, roughly (a bit for each letter and digit)
        // The copies holding a unit U+00C0-U+00FF (a bit for each), in order:
        // a text of one such letter is answered from these alone.
        std::vector<std::uint32_t> latinCopies;
        std::vector<std::uint64_t> latinBits;
        std::size_t Room() const { return memory.bytes / (wide ? 2 : 1) - used; }
    };
    class CWorkerBlocks;
    friend class CWorkerBlocks;
    struct SNeedle;

    void Reassociate(const CRecordList& records);
    void Drop(std::size_t slot);
    void LearnWhetherUnique();
    const std::vector<int>& SlotsOf(const std::vector<CUID>& candidates, const PositionsOf& positionsOf);
    // Sets hits[slot] for each slot whose copy holds the needle; hits has a
    // spare last entry that no slot owns.
    void MarkHits(const SNeedle& needle, std::vector<std::uint8_t>& hits) const;
    // For each of the slots, whether its record's texts hold the needle,
    // read from the record itself.
    std::vector<std::uint8_t> ReadAndMatch(const std::vector<std::size_t>& which, const SNeedle& needle) const;
    bool CopyHolds(std::size_t slot, const SNeedle& needle) const;
    // Memory for a block, zeroed memory kept from earlier copies first.
    SMemory TakeMemory(std::size_t bytes);
    void ReleaseBlock(SBlock& block);

    std::vector<SSlot> m_slots;  // list order
    std::vector<std::unique_ptr<SBlock>> m_blocks;
    // Blocks with room, by width; a worker takes one at a time.
    std::vector<int> m_open[2];
    std::vector<SMemory> m_spare;
    std::mutex m_blocksLock;  // m_blocks' growth, m_open and m_spare while workers run
    std::unordered_set<CUID, CUIDHash> m_forgotten;
    std::size_t m_missing = 0;
    std::size_t m_liveCopies = 0;
    std::size_t m_liveUnits = 0;
    std::size_t m_deadUnits = 0;
    // The candidates of the last search and their slots, reused while both
    // stay as they are.
    std::vector<CUID> m_lastCandidates;
    std::vector<int> m_lastSlots;
    bool m_lastSlotsValid = false;
    // One entry a slot and a spare, kept between searches.
    std::vector<std::uint8_t> m_hits;
    // Whether no two records of the list share an identifier: only then may
    // candidates be found by walking the list in step with them.
    bool m_uniqueKnown = false;
    bool m_unique = false;
    // The list the slots were last checked against, and the change mark
    // then (vk::ItemsChangeMark).
    const CRecordList* m_followed = nullptr;
    std::uint64_t m_followedMark = 0;
};

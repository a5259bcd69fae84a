// The wallet's records, kept in the order the user chose, with counting and
// paging through the records that pass the views' filters.
#pragma once

#include <cstdint>
#include <span>

#include "core/BaseList.h"
#include "core/RecordIdSet.h"

class CRecord;

class CRecordList : public CBaseList
{
public:
    // Sort kinds.
    static constexpr int kSortName = 0;
    static constexpr int kSortType = 1;
    static constexpr int kSortCategory = 2;
    static constexpr int kSortDate = 3;
    static constexpr int kSortViewCount = 4;

    int GetListType() const override { return CBaseItem::kListRecords; }

    using CBaseList::GetCount;
    // The records for which CRecord::IsInView holds.
    virtual int GetCount(const CUID& typeFilter, const CUID& categoryFilter) const;
    // The n-th of them (from 0, in list order), or none.
    virtual CRecord* GetRecord(const CUID& typeFilter, const CUID& categoryFilter, int n) const;
    // Destroys the first record with the given record's record id, deleting its
    // stored attachment file first. Nothing happens when no record has it.
    virtual void DeleteRecord(const CRecord* record);
    // Deletes the record's stored attachment file and marks it deleted; the
    // record stays in the list for the caller to stamp and write.
    virtual void MarkRecordDeleted(CRecord* record);

    CRecord* FindByRecordID(std::int32_t recordId) const;
    // A random record id in 1 to 0x7FFFFFFF that no record of the list has.
    // The ids in use are kept in an index (made on first use, kept up as
    // records join and leave), so a batch of new records costs no scan of
    // the list per record; a record's id must not change while it is in the
    // list.
    std::int32_t NewRecordID() const;
    // A record of the list has the id; answered from the index.
    bool IsRecordIDInUse(std::int32_t recordId) const;
    // The index, made if it is not, with room for that many more records:
    // a batch of new ones then grows it once, not step by step.
    void ReserveRecordIds(std::size_t added) const;

    // Stores kind and direction, then sorts stably; another kind leaves the
    // order as it is. The folded titles it decrypts are kept for the next
    // sort, except while the program is locked (vk::IsProgramLocked).
    // `busyCpus` CPUs stay with other work meanwhile (a write the sort runs
    // beside): its workers leave them, one worker at least.
    void Sort(int kind, bool descending, unsigned busyCpus = 0);
    // Wipes the folded titles the records keep for the next sort.
    void ForgetSortKeys();
    int GetSortKind() const { return m_sortKind; }
    bool IsSortDescending() const { return m_descending; }
    // Inserts the record after the last one that comes before it in the
    // current order (at the end for an unknown kind); the list owns it then.
    void InsertSorted(CRecord* record);

protected:
    void OnItemAdded(const CBaseItem& item) override;
    void OnItemRemoved(const CBaseItem& item) override;
    void OnItemsCleared() override;

private:
    // Sort without the bookkeeping: a known kind.
    void SortItems(int kind, bool descending, unsigned busyCpus);
    // Puts the items in the order of less, a strict weak ordering over
    // `keys`, stably, over up to `workers` threads. keys[i] stands for the
    // item at place i, and indexOf answers that place for a key.
    template <typename Key, typename Less, typename IndexOf>
    void SortByKeys(std::span<Key> keys, const Less& less, const IndexOf& indexOf, std::size_t workers);

    mutable CRecordIdSet m_recordIds;
    mutable bool m_recordIdsIndexed = false;
    int m_sortKind = kSortName;
    bool m_descending = false;
};

// Finds a wallet record by its identifier. The views keep identifiers, never
// pointers into the record list: a sync, an import or a reload may free any
// record. A found position is checked against the live list before it is
// used, and the index is rebuilt when the list moved, so a stale entry can
// only cost a rebuild, never hand out a freed record.
//
// The cloud download merges into the wallet on a worker thread, overwriting
// and deleting records under the wallet's item lock. So a record is only
// handed out together with that lock: CLockedRecord holds it for as long as
// the caller reads. Keep one for a read or a short change, never across a
// dialog or a wait for a worker.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/UID.h"

class CDatabaseObj;
class CRecord;
class CRecordList;

class CLockedRecord
{
public:
    CLockedRecord() = default;
    // A record of the wallet with its item lock held.
    CLockedRecord(std::unique_lock<std::recursive_mutex> lock, CRecord* record)
        : m_lock(std::move(lock)), m_record(record)
    {
    }
    // A record no other thread sees (one the form is still making).
    explicit CLockedRecord(CRecord* own) : m_record(own) {}

    CRecord* get() const { return m_record; }
    CRecord* operator->() const { return m_record; }
    CRecord& operator*() const { return *m_record; }
    explicit operator bool() const { return m_record != nullptr; }

private:
    std::unique_lock<std::recursive_mutex> m_lock;
    CRecord* m_record = nullptr;
};

class CRecordIndex
{
public:
    explicit CRecordIndex(std::shared_ptr<CDatabaseObj> wallet);

    // The record with this identifier in the wallet's list now, with the
    // wallet's item lock held; empty (and unlocked) when there is none.
    CLockedRecord Find(const CUID& uid);
    // Where each identifier stands in the wallet's list now, -1 for one not
    // in it; the caller holds the wallet's item lock.
    std::vector<int> PositionsOf(const std::vector<CUID>& uids);
    CDatabaseObj& Wallet() const { return *m_wallet; }
    const std::shared_ptr<CDatabaseObj>& WalletPtr() const { return m_wallet; }

private:
    void Rebuild();
    // Where uid stands in list by the table, or -1.
    int Lookup(const CRecordList& list, const CUID& uid) const;

    std::shared_ptr<CDatabaseObj> m_wallet;
    // Open addressing, linear probing, at most four fifths full: a slot
    // holds part of the identifier's hash and its position + 1 (0: empty).
    // Plain slots in one allocation: a node per record would touch megabytes
    // of new memory in a large wallet, and new memory is slow on first touch.
    struct Slot
    {
        std::uint32_t tag = 0;
        std::uint32_t position = 0;
    };
    std::vector<Slot> m_slots;
};

// Finds a wallet record by its identifier. The views keep identifiers, never
// pointers into the record list: a sync, an import or a reload may free any
// record. A found position is checked against the live list before it is
// used, and the index is rebuilt when the list moved, so a stale entry can
// only cost a rebuild, never hand out a freed record.
#pragma once

#include <memory>
#include <unordered_map>

#include "core/UID.h"

class CDatabaseObj;
class CRecord;

class CRecordIndex
{
public:
    explicit CRecordIndex(std::shared_ptr<CDatabaseObj> wallet);

    // The record with this identifier in the wallet's list now; null when
    // there is none. Valid until the list changes.
    CRecord* Find(const CUID& uid);
    CDatabaseObj& Wallet() const { return *m_wallet; }
    const std::shared_ptr<CDatabaseObj>& WalletPtr() const { return m_wallet; }

private:
    void Rebuild();

    std::shared_ptr<CDatabaseObj> m_wallet;
    std::unordered_map<CUID, int, CUIDHash> m_positions;
};

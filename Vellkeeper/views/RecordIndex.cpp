#include "views/RecordIndex.h"

#include "core/DatabaseObj.h"
#include "core/Record.h"

CRecordIndex::CRecordIndex(std::shared_ptr<CDatabaseObj> wallet) : m_wallet(std::move(wallet)) {}

CLockedRecord CRecordIndex::Find(const CUID& uid)
{
    if (uid.IsNull() || !m_wallet)
        return {};
    auto lock = m_wallet->LockItems();
    const CRecordList& list = m_wallet->GetRecordList();
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto it = m_positions.find(uid);
        if (it != m_positions.end()) {
            CBaseItem* item = list.GetAt(it->second);
            if (item && item->GetUID() == uid)
                return CLockedRecord(std::move(lock), static_cast<CRecord*>(item));
        }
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
            const auto it = m_positions.find(uids[k]);
            const CBaseItem* item = it == m_positions.end() ? nullptr : list.GetAt(it->second);
            if (item && item->GetUID() == uids[k])
                positions[k] = it->second;
            else
                stale = true;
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
    m_positions.clear();
    m_positions.reserve(static_cast<std::size_t>(list.GetCount()));
    for (int i = 0; i < list.GetCount(); ++i)
        m_positions.emplace(list.GetAt(i)->GetUID(), i);
}

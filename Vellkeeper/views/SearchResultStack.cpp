#include "views/SearchResultStack.h"

#include <utility>

void CSearchResultStack::Push(const QString& lowered, std::vector<CUID>&& rows, std::vector<int>&& positions)
{
    m_levels.push_back({lowered, std::move(rows), std::move(positions)});
}

bool CSearchResultStack::Restore(const QString& lowered, std::vector<CUID>& rows, std::vector<int>& positions,
                                 std::vector<CUID>& spareRows, std::vector<int>& spare)
{
    while (!m_levels.empty() && !lowered.contains(m_levels.back().lowered, Qt::CaseSensitive))
        m_levels.pop_back();
    if (m_levels.empty() || m_levels.back().lowered != lowered)
        return false;
    spareRows = std::move(rows);
    spare = std::move(positions);
    rows = std::move(m_levels.back().rows);
    positions = std::move(m_levels.back().positions);
    m_levels.pop_back();
    return true;
}

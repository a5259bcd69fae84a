#include "views/SearchResultStack.h"

#include <utility>

bool CSearchResultStack::Restore(const QString& lowered, std::vector<CUID>& rows, std::vector<int>& positions,
                                 std::vector<CUID>& spareRows, std::vector<int>& spare)
{
    while (!m_levels.empty() && !lowered.contains(m_levels.back().lowered, Qt::CaseSensitive)) {
        SLevel& dropped = m_levels.back();
        // A shorter text that kept every row of this one has them here.
        if (!dropped.asNext && m_levels.size() > 1 && m_levels[m_levels.size() - 2].asNext) {
            SLevel& below = m_levels[m_levels.size() - 2];
            below.rows = std::move(dropped.rows);
            below.positions = std::move(dropped.positions);
            below.asNext = false;
        }
        m_levels.pop_back();
    }
    if (m_levels.empty() || m_levels.back().lowered != lowered)
        return false;
    SLevel& level = m_levels.back();
    if (!level.asNext) {
        spareRows = std::move(rows);
        spare = std::move(positions);
        rows = std::move(level.rows);
        positions = std::move(level.positions);
    }
    m_levels.pop_back();
    return true;
}

const std::vector<CUID>& CSearchResultStack::LongestRows(const std::vector<CUID>& current,
                                                         const std::vector<CUID>& listed) const
{
    if (m_levels.empty())
        return listed;
    return m_levels.back().asNext ? current : m_levels.back().rows;
}

void CSearchResultStack::Take(const QString& narrowed, std::vector<CUID>& rows, std::vector<int>& positions,
                              std::vector<CUID>& found, std::vector<int>& foundPositions)
{
    if (!narrowed.isNull()) {
        // Found among the current rows and in their order: as many are the
        // same rows. They stay current and stand for both texts.
        if (found.size() == rows.size()) {
            m_levels.push_back({narrowed, {}, {}, true});
            return;
        }
        m_levels.push_back({narrowed, std::move(rows), std::move(positions), false});
    } else if (!m_levels.empty() && m_levels.back().asNext) {
        // The longest kept text's rows are the current ones, which go.
        SLevel& level = m_levels.back();
        level.rows = std::move(rows);
        level.positions = std::move(positions);
        level.asNext = false;
    }
    rows.swap(found);
    positions.swap(foundPositions);
}

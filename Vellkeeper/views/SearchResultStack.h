// The results of the shorter searches typed on the way to the one shown:
// each text's results kept while a longer text narrows them, so deleting a
// letter gives back the wider result without searching every record again,
// and an edit inside the text narrows the longest shorter result it still
// holds. Texts are kept lower-cased, as the search compares them. The
// results hold for the records as they were: a refill drops them.
#pragma once

#include <QString>
#include <vector>

#include "core/UID.h"

class CSearchResultStack
{
public:
    struct SResults
    {
        QString lowered;
        std::vector<CUID> rows;
        std::vector<int> positions;
    };

    // The results of `lowered`, which the next search narrows.
    void Push(const QString& lowered, std::vector<CUID>&& rows, std::vector<int>&& positions);
    // Drops the results of every text `lowered` does not hold; then, when
    // the longest kept is `lowered` itself, moves them out into `rows` and
    // `positions` (whose memory goes to `spareRows` and `spare` for the next
    // search) and returns true.
    bool Restore(const QString& lowered, std::vector<CUID>& rows, std::vector<int>& positions,
                 std::vector<CUID>& spareRows, std::vector<int>& spare);
    // The results of the longest text kept; null when none is.
    const SResults* Longest() const { return m_levels.empty() ? nullptr : &m_levels.back(); }
    void Clear() { m_levels.clear(); }

private:
    std::vector<SResults> m_levels;
};

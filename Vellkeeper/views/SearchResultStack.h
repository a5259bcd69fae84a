// The results of the shorter searches typed on the way to the one shown:
// each text's results kept while a longer text narrows them, so deleting a
// letter gives back the wider result without searching every record again,
// and an edit inside the text narrows the longest shorter result it still
// holds. Texts are kept lower-cased, as the search compares them. The
// results hold for the records as they were: a refill drops them.
//
// A longer text that keeps every row of the shorter one (typing on through
// a word every record holds) keeps no second copy of them: the shorter
// text's level only notes that its rows are those of the text after it, so
// each letter typed needs neither fresh memory nor a copy.
#pragma once

#include <QString>
#include <vector>

#include "core/UID.h"

class CSearchResultStack
{
public:
    // Drops the results of every text `lowered` does not hold; then, when
    // the longest kept is `lowered` itself, makes its results the current
    // `rows` and `positions` (the current ones' memory goes to `spareRows`
    // and `spare` for the next search, unless they are the same rows) and
    // returns true.
    bool Restore(const QString& lowered, std::vector<CUID>& rows, std::vector<int>& positions,
                 std::vector<CUID>& spareRows, std::vector<int>& spare);
    // The rows a search narrows whose text does not hold the last one: the
    // longest kept text's, which may be the `current` ones; `listed` when
    // no text is kept.
    const std::vector<CUID>& LongestRows(const std::vector<CUID>& current, const std::vector<CUID>& listed) const;
    // A search's result `found` (and `foundPositions`) becomes the current
    // `rows` (and `positions`), whose memory goes to `found` for the next
    // search. With `narrowed` (the last text, lower-cased, which the new one
    // holds) the results were found among the current rows, which are kept
    // as that text's.
    void Take(const QString& narrowed, std::vector<CUID>& rows, std::vector<int>& positions,
              std::vector<CUID>& found, std::vector<int>& foundPositions);
    void Clear() { m_levels.clear(); }

private:
    struct SLevel
    {
        QString lowered;
        std::vector<CUID> rows;
        std::vector<int> positions;
        // The rows are those of the next level up, or the current ones
        // above the last level.
        bool asNext = false;
    };
    std::vector<SLevel> m_levels;
};

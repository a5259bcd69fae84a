// The least any search of the record list must do, as the keystroke goals
// count it: one memmem over every record's values and notes, lower-cased and
// held one after the other (one byte a unit, UTF-8 for the few units above
// U+00FF), each record hit marked once (support/FloorScan.h).
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/FloorScan.h"

class CRecordList;

namespace vkbench {

class CSearchFloor
{
public:
    // The texts of every record of `records`, as they are now.
    explicit CSearchFloor(const CRecordList& records);
    // Seconds the floor takes to find `text`.
    double Search(const QString& text);
    // The records the last search hit.
    std::size_t Hits() const;
    // The texts and where each record's start, in one sealed memory file
    // that a child process inherits (no file on a disk): a count of records,
    // their starts and end, then the texts. -1 when it could not be made.
    int ShareAsMemoryFile() const;

private:
    SFloorTexts View() const;

    std::string m_texts;
    std::vector<std::uint64_t> m_starts; // where each record's texts start, and the end
    std::vector<std::uint8_t> m_hits;
};

} // namespace vkbench

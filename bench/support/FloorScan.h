// The floor's scan itself, shared by the benchmarks and the start probe
// (which runs it inside the program, between its keystrokes): one memmem over
// every record's texts held one after the other, each record hit marked once.
// Header only, Qt Core and the C library alone, so that the probe, which
// knows nothing of the program's classes, compiles it too.
#pragma once

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vkbench {

// One byte a unit where it fits; the rare unit above U+00FF as UTF-8.
inline void AppendFloorBytes(const QString& text, std::string& out)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x100)
            out.push_back(static_cast<char>(c.unicode()));
        else
            out += QString(c).toUtf8().toStdString();
    }
}

// `texts`: every record's lower-cased texts; `starts`: where each record's
// begin, and their end (records + 1 entries).
struct SFloorTexts
{
    const char* texts = nullptr;
    std::size_t size = 0;
    const std::uint64_t* starts = nullptr;
    std::size_t records = 0;
};

// The floor's texts a benchmark shared as a memory file (count of records,
// their starts and end, then the texts), mapped read-only; empty when `fd`
// holds none.
inline SFloorTexts MapFloorTexts(int fd)
{
    SFloorTexts floor;
    if (fd < 0)
        return floor;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < static_cast<off_t>(sizeof(std::uint64_t)))
        return floor;
    void* map = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED)
        return floor;
    const auto* words = static_cast<const std::uint64_t*>(map);
    floor.records = static_cast<std::size_t>(words[0]);
    floor.starts = words + 1;
    floor.texts = reinterpret_cast<const char*>(words + 2 + floor.records);
    floor.size = static_cast<std::size_t>(floor.starts[floor.records]);
    return floor;
}

// Marks in `hits` (one byte a record) the records holding `text`; returns
// how many.
inline std::size_t ScanFloor(const SFloorTexts& floor, const QString& text, std::vector<std::uint8_t>& hits)
{
    std::string query;
    AppendFloorBytes(text.toLower(), query);
    hits.assign(floor.records, 0);
    std::size_t at = 0, record = 0, found = 0; // hits come in order: the record is found by walking on
    while (const void* hit = ::memmem(floor.texts + at, floor.size - at, query.data(), query.size())) {
        const auto offset = static_cast<std::size_t>(static_cast<const char*>(hit) - floor.texts);
        while (floor.starts[record + 1] <= offset)
            ++record;
        hits[record] = 1;
        ++found;
        at = floor.starts[record + 1];
        if (at >= floor.size)
            break;
    }
    return found;
}

} // namespace vkbench

// The size of a SQLite file's schema, read straight from its pages before
// SQLite parses any of it. SQLite parses a file's whole schema before its
// first statement, at a cost that grows with the schema (a quarter of a
// second to seconds for twenty thousand views); a handheld's wallet has a
// few dozen entries, so a file whose schema is far larger is refused before
// that parse.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace vk {

struct SSchemaSize
{
    std::uint64_t entries = 0; // tables, indexes, views and triggers
    std::uint64_t bytes = 0;   // what their rows of the schema table hold
    // A schema table the walk could not read to its end: pages nested
    // deeper than any within the bounds do, a loop, a page past the file's
    // whole pages or one that is no table page. SQLite reads a tree of any
    // shape and zero-fills a short page, so its entries are not all counted,
    // and it counts as over the bounds.
    bool incomplete = false;

    bool Over(std::uint64_t maxEntries, std::uint64_t maxBytes) const
    {
        return incomplete || entries > maxEntries || bytes > maxBytes;
    }
};

// Counting stops once either bound is passed (the answer is then over it);
// none when the file is no SQLite file at all (its header does not say so,
// or names a page size no file has), which SQLite refuses before any parse.
std::optional<SSchemaSize> ReadSchemaSize(const QString& path, std::uint64_t maxEntries,
                                          std::uint64_t maxBytes);

} // namespace vk

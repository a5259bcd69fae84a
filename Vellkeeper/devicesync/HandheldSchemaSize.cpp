#include "devicesync/HandheldSchemaSize.h"

#include <QFile>

#include <cstring>
#include <vector>

namespace vk {
namespace {

constexpr int kHeaderSize = 100;
constexpr std::uint8_t kInteriorTable = 0x05;
constexpr std::uint8_t kLeafTable = 0x0D;
// The schema table of any file a handheld sends fits in far fewer pages;
// within the bounds its pages nest a few deep at most: a tree deeper than
// this, or larger (a loop of pages among them), is no handheld's.
constexpr int kMaxPages = 4096;
constexpr int kMaxDepth = 8;

std::uint32_t Big(const std::uint8_t* p, int bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[i];
    return value;
}

// A SQLite variable-length integer at p, within end; false when it runs past.
bool Varint(const std::uint8_t* p, const std::uint8_t* end, std::uint64_t& value)
{
    value = 0;
    for (int i = 0; i < 9; ++i) {
        if (p + i >= end)
            return false;
        if (i == 8) {
            value = (value << 8) | p[i];
            return true;
        }
        value = (value << 7) | (p[i] & 0x7F);
        if ((p[i] & 0x80) == 0)
            return true;
    }
    return true;
}

class SchemaWalk
{
public:
    SchemaWalk(QFile& file, std::uint32_t pageSize, std::uint64_t pages, std::uint64_t maxEntries,
               std::uint64_t maxBytes)
        : m_file(file), m_pageSize(pageSize), m_pages(pages), m_maxEntries(maxEntries), m_maxBytes(maxBytes)
    {
    }

    bool Walk(std::uint32_t page, int depth)
    {
        if (Over())
            return true;
        if (depth > kMaxDepth || page < 1 || page > m_pages || ++m_visited > kMaxPages)
            return false;
        std::vector<std::uint8_t> data(m_pageSize);
        if (!m_file.seek(static_cast<qint64>(page - 1) * m_pageSize) ||
            m_file.read(reinterpret_cast<char*>(data.data()), m_pageSize) != static_cast<qint64>(m_pageSize))
            return false;
        const std::size_t header = page == 1 ? kHeaderSize : 0;
        const std::uint8_t* end = data.data() + data.size();
        const std::uint8_t type = data[header];
        const std::uint32_t cells = Big(&data[header + 3], 2);
        const std::size_t pointers = header + (type == kInteriorTable ? 12 : 8);
        if ((type != kInteriorTable && type != kLeafTable) || pointers + 2 * cells > data.size())
            return false;
        for (std::uint32_t i = 0; i < cells && !Over(); ++i) {
            const std::uint32_t offset = Big(&data[pointers + 2 * i], 2);
            if (offset >= data.size())
                return false;
            const std::uint8_t* cell = data.data() + offset;
            if (type == kLeafTable) {
                std::uint64_t payload = 0;
                if (!Varint(cell, end, payload))
                    return false;
                ++m_size.entries;
                m_size.bytes += payload;
            } else if (cell + 4 > end || !Walk(Big(cell, 4), depth + 1)) {
                return false;
            }
        }
        if (type == kInteriorTable)
            return Walk(Big(&data[header + 8], 4), depth + 1);
        return true;
    }

    SSchemaSize Size(bool whole) const
    {
        SSchemaSize size = m_size;
        size.incomplete = !whole;
        return size;
    }

private:
    bool Over() const { return m_size.Over(m_maxEntries, m_maxBytes); }

    QFile& m_file;
    std::uint32_t m_pageSize;
    std::uint64_t m_pages;
    std::uint64_t m_maxEntries;
    std::uint64_t m_maxBytes;
    int m_visited = 0;
    SSchemaSize m_size;
};

} // namespace

std::optional<SSchemaSize> ReadSchemaSize(const QString& path, std::uint64_t maxEntries,
                                          std::uint64_t maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::uint8_t header[kHeaderSize];
    if (file.read(reinterpret_cast<char*>(header), kHeaderSize) != kHeaderSize ||
        std::memcmp(header, "SQLite format 3", 16) != 0)
        return std::nullopt;
    std::uint32_t pageSize = Big(header + 16, 2);
    if (pageSize == 1)
        pageSize = 65536;
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0)
        return std::nullopt;
    // Only whole pages: SQLite would read the last page's missing bytes as
    // zeros, which may hide nothing from it but everything from this count.
    SchemaWalk walk(file, pageSize, static_cast<std::uint64_t>(file.size()) / pageSize, maxEntries, maxBytes);
    const bool whole = walk.Walk(1, 0);
    return walk.Size(whole);
}

} // namespace vk

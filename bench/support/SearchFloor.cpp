/*
 * Joins the lower-cased texts of a record list into one buffer at construction, so that the timed
 * search leaves this preparation out. m_starts holds the bounds of the records in that buffer, and
 * both the scan and the shared memory file rely on it. The hit count reads the marks in m_hits,
 * which is handed to the scan.
 */
#include "support/SearchFloor.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "core/Record.h"
#include "core/RecordList.h"

namespace vkbench {

CSearchFloor::CSearchFloor(const CRecordList& records)
{
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* r = static_cast<const CRecord*>(records.GetAt(i));
        m_starts.push_back(m_texts.size());
        for (int v = 0; v < CRecord::kValueCount; ++v) {
            AppendFloorBytes(r->GetValueText(v).toLower(), m_texts);
            // This separator keeps a search text without the byte from matching across two values.
            // A record whose texts are all empty still takes kValueCount + 1 bytes.
            m_texts.push_back('\x01');
        }
        AppendFloorBytes(r->GetNotesText().toLower(), m_texts);
        m_texts.push_back('\0');
    }
    // The extra entry closes the last record: with no records m_starts is {0}, and View reports 0
    // records.
    m_starts.push_back(m_texts.size());
    m_hits.assign(static_cast<std::size_t>(std::max(records.GetCount(), 0)), 0);
}

SFloorTexts CSearchFloor::View() const
{
    return {m_texts.data(), m_texts.size(), m_starts.data(), m_starts.size() - 1};
}

double CSearchFloor::Search(const QString& text)
{
    const auto start = std::chrono::steady_clock::now();
    ScanFloor(View(), text, m_hits);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::size_t CSearchFloor::Hits() const
{
    return static_cast<std::size_t>(std::count(m_hits.begin(), m_hits.end(), std::uint8_t{1}));
}

int CSearchFloor::ShareAsMemoryFile() const
{
    const int fd = ::memfd_create("vkbench-floor", MFD_ALLOW_SEALING | MFD_CLOEXEC);
    if (fd < 0)
        return -1;
    const std::uint64_t records = m_starts.size() - 1;
    const auto put = [fd](const void* data, std::size_t size) {
        const char* at = static_cast<const char*>(data);
        while (size > 0) {
            const ssize_t n = ::write(fd, at, size);
            if (n <= 0)
                return false;
            at += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    };
    // Sealing comes last, since F_SEAL_WRITE refuses later writes. The file offset stays at the
    // end, so a reader has to map or seek.
    if (!put(&records, sizeof records) || !put(m_starts.data(), m_starts.size() * sizeof(std::uint64_t)) ||
        !put(m_texts.data(), m_texts.size()) ||
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace vkbench

#include "support/SearchFloor.h"

#include <string.h>

#include <algorithm>
#include <chrono>

#include "core/Record.h"
#include "core/RecordList.h"

namespace vkbench {

namespace {

// One byte a unit where it fits; the rare unit above U+00FF as UTF-8.
void AppendBytes(const QString& text, std::string& out)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x100)
            out.push_back(static_cast<char>(c.unicode()));
        else
            out += QString(c).toUtf8().toStdString();
    }
}

}  // namespace

CSearchFloor::CSearchFloor(const CRecordList& records)
{
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* r = static_cast<const CRecord*>(records.GetAt(i));
        m_starts.push_back(m_texts.size());
        for (int v = 0; v < CRecord::kValueCount; ++v) {
            AppendBytes(r->GetValueText(v).toLower(), m_texts);
            m_texts.push_back('\x01');
        }
        AppendBytes(r->GetNotesText().toLower(), m_texts);
        m_texts.push_back('\0');
    }
    m_starts.push_back(m_texts.size());
    m_hits.assign(static_cast<std::size_t>(std::max(records.GetCount(), 0)), 0);
}

double CSearchFloor::Search(const QString& text)
{
    const auto start = std::chrono::steady_clock::now();
    std::string query;
    AppendBytes(text.toLower(), query);
    std::fill(m_hits.begin(), m_hits.end(), 0);
    const char* base = m_texts.data();
    std::size_t at = 0;
    std::size_t record = 0;  // hits come in order: the record is found by walking on
    while (const void* hit = ::memmem(base + at, m_texts.size() - at, query.data(), query.size())) {
        const auto offset = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        while (m_starts[record + 1] <= offset)
            ++record;
        m_hits[record] = 1;
        at = m_starts[record + 1];
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::size_t CSearchFloor::Hits() const
{
    return static_cast<std::size_t>(std::count(m_hits.begin(), m_hits.end(), std::uint8_t{1}));
}

}  // namespace vkbench

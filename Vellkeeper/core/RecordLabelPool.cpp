#include "core/RecordLabelPool.h"

#include <cstdint>

const std::string& CRecordLabelPool::KeyOf(const CRecord::LabelSet& labels)
{
    // Each label's length, then its bytes: no two sets give one key.
    m_key.clear();
    for (const UserBytes& label : labels) {
        const auto length = static_cast<std::uint32_t>(label.Length());
        m_key.append(reinterpret_cast<const char*>(&length), sizeof length);
        if (length > 0)
            m_key.append(reinterpret_cast<const char*>(label.Data()), length);
    }
    return m_key;
}

CRecord::SharedLabels* CRecordLabelPool::Find(const CRecord::LabelSet& labels)
{
    const auto it = m_sets.find(KeyOf(labels));
    return it == m_sets.end() ? nullptr : &it->second;
}

void CRecordLabelPool::Keep(const CRecord::SharedLabels& labels)
{
    // The key is the one the last Find made.
    if (m_sets.size() < kMostSets)
        m_sets.emplace(m_key, labels);
}

void CRecordLabelPool::GiveTo(CRecord& record)
{
    // A record with an attachment keeps a set of its own.
    if (record.m_labels && record.m_labels->HasAttachment()) {
        record.LabelsToChange().labels = m_scratch;
        return;
    }
    bool empty = true;
    for (const UserBytes& label : m_scratch)
        empty = empty && label.IsEmpty();
    if (empty) {
        record.m_labels.reset();
        return;
    }
    if (auto* met = Find(m_scratch)) {
        record.m_labels = *met;
        return;
    }
    record.m_labels = new CRecord::SSharedLabels;
    record.m_labels->labels = m_scratch;
    Keep(record.m_labels);
}

void CRecordLabelPool::Share(CRecord& record)
{
    if (!record.m_labels || record.m_labels->HasAttachment())
        return;
    if (auto* met = Find(record.m_labels->labels))
        record.m_labels = *met;
    else
        Keep(record.m_labels);
}

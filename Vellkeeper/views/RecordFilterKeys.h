// What both filter combos count by, for each record of the list in list
// order: its identifier, and its type and category as small numbers (or that
// it is deleted). The records lie all over memory; these lie in one array, so
// a count over every record, or over a search's results, reads no record.
// Made by one walk of the list and kept while nothing that could change them
// was noted (vk::ItemsChangeMark).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/UID.h"

class CRecordList;

class CRecordFilterKeys
{
public:
    static constexpr std::uint32_t kDeleted = static_cast<std::uint32_t>(-1);
    struct SKey
    {
        CUID uid;
        std::uint32_t type = kDeleted;  // kDeleted: the record is deleted
        std::uint32_t category = 0;
    };

    // Whether the keys are those of the list as it is now; the caller holds
    // the wallet's item lock.
    bool IsCurrent(const CRecordList& records) const;
    // Walks the list again unless the keys are current.
    void Follow(const CRecordList& records);

    const std::vector<SKey>& Keys() const { return m_keys; }
    // The identifiers the small numbers stand for.
    const std::vector<CUID>& Types() const { return m_types; }
    const std::vector<CUID>& Categories() const { return m_categories; }

private:
    std::vector<SKey> m_keys;
    std::vector<CUID> m_types;
    std::vector<CUID> m_categories;
    const CRecordList* m_list = nullptr;
    std::uint64_t m_mark = 0;
};

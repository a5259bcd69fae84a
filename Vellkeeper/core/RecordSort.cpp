/*
 * Boils each record down to a key holding the decrypted, case-folded text or the number that one
 * sort kind compares, so a sort need not decrypt again at every comparison. MakeKey fills just the
 * fields its kind uses, and RecordSortLess reads those same fields, so a key must be compared
 * under the kind it was made for. The two MakeRecordSortKey forms share MakeKey and differ in
 * where titles and names come from: the record itself, or the caller's cipher and name cache.
 */
#include "core/RecordSort.h"

#include <QDate>

#include "core/CategoryItem.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"

namespace vk {

bool IsKnownRecordSortKind(int kind)
{
    return kind >= CRecordList::kSortName && kind <= CRecordList::kSortViewCount;
}

namespace {

// foldedTitle: the record's title, case-folded.
template <typename Title, typename Name>
RecordSortKey MakeKey(const CRecord& record, int kind, Title foldedTitle, Name nameOf)
{
    RecordSortKey key;
    key.title = foldedTitle();
    switch (kind) {
    case CRecordList::kSortType:
    case CRecordList::kSortCategory: {
        const UserBytes* name = nullptr;
        if (kind == CRecordList::kSortType && record.GetType())
            name = &record.GetType()->GetName();
        else if (kind == CRecordList::kSortCategory && record.GetCategory())
            name = &record.GetCategory()->GetName();
        // Keys in group 1 compare equal to each other, so under a stable sort the records without
        // a type or category stay in their former order at the end, in both directions.
        key.group = name ? 0 : 1;
        if (name) {
            key.exact = nameOf(*name);
            key.primary = key.exact.toCaseFolded();
        }
        break;
    }
    case CRecordList::kSortDate: {
        QDate date;
        int seconds = 0;
        // Day and seconds join into one number that needs 64 bits: Julian day 2460000 at 3600
        // seconds gives 2460000 * 86400 + 3600 = 212544003600.
        if (record.ReadDateModified(date, seconds))
            key.when = date.toJulianDay() * 86400 + seconds;
        else
            key.group = 1;
        break;
    }
    case CRecordList::kSortViewCount:
        key.views = record.GetViewCount();
        break;
    default:
        break;
    }
    return key;
}

}  // namespace

RecordSortKey MakeRecordSortKey(const CRecord& record, int kind)
{
    return MakeKey(
        record, kind, [&record] { return record.GetValueText(CRecord::kTitleValue).toCaseFolded(); },
        [](const UserBytes& name) { return name.GetWideText(); });
}

RecordSortKey MakeRecordSortKey(const CRecord& record, int kind, const CBlowfish& cipher, std::uint32_t generation,
                                std::unordered_map<const UserBytes*, QString>& names)
{
    return MakeKey(
        record, kind,
        [&] { return record.FoldedTitle(cipher, generation).toString(); },
        [&](const UserBytes& name) {
            // The cache is keyed by the name's address, so types and categories must neither move
            // nor be renamed while the caller uses the same map.
            auto it = names.find(&name);
            if (it == names.end())
                it = names.emplace(&name, name.GetWideTextWith(cipher)).first;
            return it->second;
        });
}

bool RecordSortLess(const RecordSortKey& a, const RecordSortKey& b, int kind, bool descending)
{
    switch (kind) {
    case CRecordList::kSortName:
        return TitleSortLess(a.title, b.title, descending);
    case CRecordList::kSortType:
    case CRecordList::kSortCategory:
        if (a.group != b.group)
            return a.group < b.group;
        if (a.group != 0)
            return false;
        if (a.primary != b.primary)
            return descending ? b.primary < a.primary : a.primary < b.primary;
        // Names equal but for case still form separate groups.
        if (a.exact != b.exact)
            return descending ? b.exact < a.exact : a.exact < b.exact;
        return a.title < b.title;  // ascending whatever the direction
    case CRecordList::kSortDate:
        if (a.group != b.group)
            return a.group < b.group;
        if (a.group != 0)
            return false;
        if (a.when != b.when)
            return descending ? b.when < a.when : a.when < b.when;
        return b.title < a.title;  // titles descending on equal dates
    case CRecordList::kSortViewCount:
        // The highest count comes first whatever the direction: 9 views precede 3 with
        // `descending` true or false.
        if (a.views != b.views)
            return a.views > b.views;
        return b.title < a.title;
    default:
        return false;
    }
}

}  // namespace vk

// The orders of the record list. Each is a strict weak ordering, so records
// that compare equal keep their relative order under a stable sort.
#pragma once

#include <QString>
#include <cstdint>
#include <unordered_map>

class CBlowfish;
class CRecord;
class UserBytes;

namespace vk {

// What a comparison needs of one record, decrypted once.
struct RecordSortKey {
    int group = 0;          // 1: no type / category / date; such records go last
    QString primary;        // folded type or category name
    QString exact;          // the same name as written
    std::int64_t when = 0;  // date modified in seconds
    std::int32_t views = 0;
    QString title;          // folded title
};

bool IsKnownRecordSortKind(int kind);
RecordSortKey MakeRecordSortKey(const CRecord& record, int kind);
// The same with the wallet's schedule fetched once by the caller (of that
// CTitleSortKey generation), the folded title the record keeps between sorts
// when still good, and the names of types and categories decrypted once per
// item in names.
RecordSortKey MakeRecordSortKey(const CRecord& record, int kind, const CBlowfish& cipher, std::uint32_t generation,
                                std::unordered_map<const UserBytes*, QString>& names);
// Folded title a comes before b in the name order and direction.
inline bool TitleSortLess(const QString& a, const QString& b, bool descending)
{
    return descending ? b < a : a < b;
}
// a comes before b in the order of `kind` and direction.
bool RecordSortLess(const RecordSortKey& a, const RecordSortKey& b, int kind, bool descending);

}  // namespace vk

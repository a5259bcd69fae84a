// libFuzzer target for the sync diff the service sends: any text must read
// without harm, and a diff that reads whole must write (as this desktop sends
// its own changes) and read back to the same items.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "cloud/SyncDiffCodec.h"
#include "core/Blowfish.h"
#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/DatabaseCipher.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"

namespace {

std::string Raw(const Bytes& bytes)
{
    return bytes.Data() ? std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<std::size_t>(bytes.Length()))
                        : std::string();
}

// What goes up is what came, but for a one-block text that holds control
// bytes, which goes in its two-block form: the same text.
bool SameCell(const Bytes& came, const Bytes& sent)
{
    if (Raw(came) == Raw(sent))
        return true;
    std::vector<std::uint8_t> twoBlocks;
    return GetDatabaseCipher()->SealTwoBlocks(came.Data(), static_cast<std::size_t>(came.Length()), twoBlocks) &&
           std::string(twoBlocks.begin(), twoBlocks.end()) == Raw(sent);
}

struct Lists
{
    CTypesList types;
    CCategoryList categories;
    CRecordList records;
    std::int32_t timeStamp = 0;
};

bool Parse(const std::string& text, Lists& lists)
{
    std::set<std::uint32_t> archiveIds;
    const CSyncDiffCodec codec(archiveIds);
    return codec.ParseSyncDiff(text, lists.types, lists.categories, lists.records, lists.timeStamp);
}

void CheckSameTypes(const CTypesList& a, const CTypesList& b)
{
    FUZZ_CHECK(a.GetCount() == b.GetCount());
    for (int i = 0; i < a.GetCount(); ++i) {
        const auto& x = *static_cast<const CTypeItem*>(a.GetAt(i));
        const auto& y = *static_cast<const CTypeItem*>(b.GetAt(i));
        FUZZ_CHECK(x.GetUID() == y.GetUID());
        FUZZ_CHECK(SameCell(x.GetName(), y.GetName()));
        FUZZ_CHECK(x.GetIconID() == y.GetIconID() && x.GetMask() == y.GetMask());
        for (int f = 0; f < CTypeItem::kFieldCount; ++f)
            FUZZ_CHECK(SameCell(x.GetFieldLabel(f), y.GetFieldLabel(f)));
        FUZZ_CHECK(x.GetTimeStamp() == y.GetTimeStamp() && x.IsDeleted() == y.IsDeleted());
    }
}

void CheckSameCategories(const CCategoryList& a, const CCategoryList& b)
{
    FUZZ_CHECK(a.GetCount() == b.GetCount());
    for (int i = 0; i < a.GetCount(); ++i) {
        const auto& x = *static_cast<const CCategoryItem*>(a.GetAt(i));
        const auto& y = *static_cast<const CCategoryItem*>(b.GetAt(i));
        FUZZ_CHECK(x.GetUID() == y.GetUID());
        FUZZ_CHECK(SameCell(x.GetName(), y.GetName()));
        FUZZ_CHECK(x.GetTimeStamp() == y.GetTimeStamp() && x.IsDeleted() == y.IsDeleted());
    }
}

void CheckSameRecords(const CRecordList& a, const CRecordList& b)
{
    FUZZ_CHECK(a.GetCount() == b.GetCount());
    for (int i = 0; i < a.GetCount(); ++i) {
        const auto& x = *static_cast<const CRecord*>(a.GetAt(i));
        const auto& y = *static_cast<const CRecord*>(b.GetAt(i));
        FUZZ_CHECK(x.GetUID() == y.GetUID() && x.GetDUID() == y.GetDUID());
        FUZZ_CHECK(x.GetCategoryUID() == y.GetCategoryUID() && x.GetTypeUID() == y.GetTypeUID());
        for (int v = 0; v < CRecord::kValueCount; ++v)
            FUZZ_CHECK(SameCell(x.GetValue(v), y.GetValue(v)));
        FUZZ_CHECK(SameCell(x.GetNotes(), y.GetNotes()));
        FUZZ_CHECK(x.IsCustom() == y.IsCustom());
        if (x.IsCustom()) {
            FUZZ_CHECK(x.GetIconID(true) == y.GetIconID(true) && x.GetMask(true) == y.GetMask(true));
            for (int v = 0; v < CRecord::kValueCount; ++v)
                FUZZ_CHECK(SameCell(x.GetOwnLabel(v), y.GetOwnLabel(v)));
        }
        // This desktop sends a record's time stamp plus one, as the service
        // has always been sent it.
        FUZZ_CHECK(static_cast<std::uint32_t>(y.GetTimeStamp()) == static_cast<std::uint32_t>(x.GetTimeStamp()) + 1u);
        FUZZ_CHECK(x.IsDeleted() == y.IsDeleted());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Cells are ciphertext under the wallet's key; the empty text's old
    // one-block form is recognised with it.
    SetDatabasePasswordSource([] { return QStringLiteral("fuzz wallet password"); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Lists first;
    if (!Parse(text, first))
        return 0;
    for (int i = 0; i < first.types.GetCount(); ++i)
        FUZZ_CHECK(first.types.GetAt(i)->IsSynced() && !first.types.GetAt(i)->GetUID().IsNull());
    for (int i = 0; i < first.records.GetCount(); ++i)
        FUZZ_CHECK(first.records.GetAt(i)->IsSynced() && first.records.GetAt(i)->GetDUID() != 0);

    // What this desktop would send of the same items: every record goes up.
    first.records.SetChangedMarks(true);
    std::set<std::uint32_t> archiveIds;
    const std::string again = CSyncDiffCodec(archiveIds).BuildSyncDiff(first.types, first.records, first.categories,
                                                                         first.timeStamp);
    Lists second;
    FUZZ_CHECK(Parse(again, second));
    FUZZ_CHECK(second.timeStamp == first.timeStamp);
    CheckSameTypes(first.types, second.types);
    CheckSameCategories(first.categories, second.categories);
    CheckSameRecords(first.records, second.records);
    return 0;
}

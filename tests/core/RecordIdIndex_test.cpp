// The index of record ids behind CRecordList::NewRecordID: it follows every
// way a record joins or leaves the list, and a large batch of new ids costs
// no scan of the list per id.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "core/Record.h"
#include "core/RecordList.h"

namespace {

CRecord* Unfilled(std::int32_t id)
{
    auto* record = new CRecord(CRecord::Unfilled{});
    record->SetUID(CUID::New());
    record->SetDUID(id);
    return record;
}

TEST(RecordIdIndex, FollowsEveryWayARecordJoinsOrLeaves)
{
    CRecordList records;
    const auto inUse = [&](std::int32_t id) {
        EXPECT_EQ(records.IsRecordIDInUse(id), records.FindByRecordID(id) != nullptr) << id;
        return records.IsRecordIDInUse(id);
    };
    records.AddItem(Unfilled(1));
    EXPECT_TRUE(inUse(1));  // the index is made here
    EXPECT_FALSE(inUse(2));

    records.AddItem(Unfilled(2));
    records.Sort(-1, false);
    records.InsertSorted(Unfilled(3));  // appended
    records.Sort(CRecordList::kSortViewCount, false);
    records.InsertSorted(Unfilled(4));  // at its place
    records.AddItem(Unfilled(4));       // a second record with the same id
    for (std::int32_t id : {2, 3, 4})
        EXPECT_TRUE(inUse(id));

    CRecord* one = records.FindByRecordID(1);
    std::unique_ptr<CBaseItem> taken(records.RemoveItem(one->GetUID()));
    EXPECT_FALSE(inUse(1));
    std::unique_ptr<CRecord> probe(Unfilled(4));
    records.DeleteRecord(probe.get());
    EXPECT_TRUE(inUse(4)) << "one of the two records with id 4 is left";
    records.DeleteRecord(probe.get());
    EXPECT_FALSE(inUse(4));

    records.AddItem(Unfilled(7));
    EXPECT_TRUE(inUse(7));
    records.DeleteAll();
    EXPECT_FALSE(inUse(2));
    EXPECT_FALSE(inUse(7));
    CRecord* kept = Unfilled(8);
    records.AddItem(kept);
    EXPECT_TRUE(inUse(8));
    records.DetachAll();
    std::unique_ptr<CRecord> owned(kept);
    EXPECT_FALSE(inUse(8));
}

TEST(RecordIdIndex, AHundredThousandNewRecordsTakeNoScanEach)
{
    CRecordList records;
    records.Sort(-1, false);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100000; ++i)
        records.InsertSorted(Unfilled(records.NewRecordID()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(records.GetCount(), 100000);
}

}  // namespace

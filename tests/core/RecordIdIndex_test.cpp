// The index of record ids behind CRecordList::NewRecordID: it follows every
// way a record joins or leaves the list, and a large batch of new ids costs
// no scan of the list per id.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>
#include <unordered_map>

#include "core/Record.h"
#include "core/RecordIdSet.h"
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

// Room made for a batch before the index exists still makes it from the
// list, and the batch's ids join it.
TEST(RecordIdIndex, RoomForABatchKeepsTheIdsInUse)
{
    CRecordList records;
    for (std::int32_t id = 1; id <= 40; ++id)
        records.AddItem(Unfilled(id));
    records.ReserveRecordIds(3000);
    for (std::int32_t id = 1; id <= 40; ++id)
        ASSERT_TRUE(records.IsRecordIDInUse(id)) << id;
    for (int i = 0; i < 3000; ++i)
        records.AddItem(Unfilled(records.NewRecordID()));
    for (int i = 0; i < records.GetCount(); ++i)
        ASSERT_TRUE(records.IsRecordIDInUse(records.GetAt(i)->GetDUID())) << i;
    EXPECT_FALSE(records.IsRecordIDInUse(0));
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

// The flat table against a plain count per id, through runs of inserts and
// erases that collide (few distinct ids, neighbours, zero, negatives, the
// ends of the range), growth from empty and erasing ids never held. A slot
// freed in the middle of a run must not hide the ids placed after it.
TEST(RecordIdIndex, FlatSetCountsLikeAMultiset)
{
    const std::vector<std::int32_t> odd = {0, -1, 1, INT32_MIN, INT32_MAX, 16, 32, 48, 64};
    for (const int range : {8, 40, 5000}) {
        std::mt19937 random(static_cast<unsigned>(range));
        CRecordIdSet set;
        std::unordered_map<std::int32_t, int> model;
        const auto pick = [&] {
            return random() % 5 == 0 ? odd[random() % odd.size()]
                                     : static_cast<std::int32_t>(random() % static_cast<unsigned>(range)) * 16;
        };
        for (int step = 0; step < 60000; ++step) {
            const std::int32_t id = pick();
            if (random() % 3 != 0) {
                set.Insert(id);
                ++model[id];
            } else {
                set.Erase(id);
                if (auto it = model.find(id); it != model.end() && --it->second == 0)
                    model.erase(it);
            }
            if (step % 97 == 0) {
                for (int probe = -2; probe < range + 2; ++probe)
                    ASSERT_EQ(set.Contains(probe * 16), model.count(probe * 16) != 0) << range << " " << probe;
                for (std::int32_t o : odd)
                    ASSERT_EQ(set.Contains(o), model.count(o) != 0) << range << " " << o;
                ASSERT_EQ(set.Size(), model.size());
            }
        }
        set.Clear();
        EXPECT_FALSE(set.Contains(0));
        set.Erase(0);
        set.Insert(0);
        EXPECT_TRUE(set.Contains(0));
    }
}

// A table of a large wallet's ids is mapped on its own: it must hold every id
// through its growth past that size, its erasures and a move.
TEST(RecordIdIndex, ALargeSetKeepsEveryIdThroughGrowthErasureAndMove)
{
    constexpr std::int32_t kIds = 600000;
    const auto id = [](std::int32_t i) { return i * 7 + 1; };
    CRecordIdSet set;
    for (std::int32_t i = 0; i < kIds; ++i)
        set.Insert(id(i));
    set.Insert(id(5));
    ASSERT_EQ(set.Size(), static_cast<std::size_t>(kIds));
    for (std::int32_t i = 0; i < kIds; ++i) {
        ASSERT_TRUE(set.Contains(id(i))) << i;
        ASSERT_FALSE(set.Contains(id(i) + 1)) << i;
    }
    for (std::int32_t i = 0; i < kIds; i += 2)
        set.Erase(id(i));
    CRecordIdSet moved(std::move(set));
    EXPECT_EQ(set.Size(), 0u);
    EXPECT_FALSE(set.Contains(id(1)));
    ASSERT_EQ(moved.Size(), static_cast<std::size_t>(kIds / 2));
    for (std::int32_t i = 0; i < kIds; ++i)
        ASSERT_EQ(moved.Contains(id(i)), i % 2 == 1) << i;
    moved.Erase(id(5));  // two records carried it
    EXPECT_TRUE(moved.Contains(id(5)));
    moved.Erase(id(5));
    EXPECT_FALSE(moved.Contains(id(5)));

    CRecordIdSet reserved;
    reserved.Reserve(150000);
    for (std::int32_t i = 0; i < 150000; ++i)
        reserved.Insert(-id(i));
    reserved = std::move(moved);
    EXPECT_TRUE(reserved.Contains(id(1)));
    EXPECT_FALSE(reserved.Contains(-id(1)));
}

}  // namespace

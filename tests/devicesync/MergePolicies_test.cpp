// The merge rules of the iPhone and Android policies on plain item lists.
#include "HandheldFixture.h"

#include "core/CategoryItem.h"
#include "devicesync/MergePolicies.h"

using namespace handheldtest;

namespace {

// Holds each policy up against hand-built lists, with no connection or script involved. The
// vectors carry bare pointers, so the policies can move one record into both lists while the pool
// keeps the ownership.
class MergePolicies : public HandheldSyncTest
{
protected:
    // Two calls with the same id give records that share a DUID but differ in UID, so the merge
    // has to pair them by DUID. As the first two calls, Rec(1) and Rec(2) get the UIDs 1 and
    // 0x10002.
    CRecord* Rec(std::int32_t id, const std::string& title, std::int32_t stamp, std::uint32_t flags = 0,
                 bool attachment = false)
    {
        auto record = std::make_unique<CRecord>();
        record->SetUID(UidOf(id + m_uidOffset++ * 0x10000));
        record->SetDUID(id);
        record->SetValue(0, UserBytes(title));
        record->SetTimeStamp(stamp);
        record->SetFlags(flags);
        if (attachment)
            record->SetAttachmentName(UserBytes("a.txt"));
        return static_cast<CRecord*>(m_pool.Own(std::move(record)));
    }
    // Keyed by DUID, so a second record with the same DUID overwrites the first and a duplicate
    // does not show here; DuplicatesAreTakenOutByIdentity counts pointers instead.
    static std::map<std::int32_t, std::string> Titles(const ItemVec& items)
    {
        std::map<std::int32_t, std::string> titles;
        for (const CBaseItem* item : items) {
            const auto* r = static_cast<const CRecord*>(item);
            titles[r->GetDUID()] = r->GetValue(0).GetText() + (r->IsDeleted() ? " (deleted)" : "");
        }
        return titles;
    }

    // Must outlive the vectors that point into it; googletest builds a fresh fixture for each
    // test, so nothing carries over.
    CMergeItems m_pool;
    int m_uidOffset = 0;
};

TEST_F(MergePolicies, TwoWayRecordRules)
{
    // Desktop and handheld as the controller hands them over.
    ItemVec desktop{Rec(1, "desktop only", 100), Rec(2, "same", 100), Rec(3, "desktop newer", 300),
                    Rec(4, "desktop older", 100), Rec(5, "desktop local", 100, CBaseItem::kFlagLocal),
                    Rec(6, "deleted here", 100, CBaseItem::kFlagDeleted),
                    Rec(9, "deleted, never on the handheld", 100, CBaseItem::kFlagDeleted),
                    Rec(10, "deleted here first", 100, CBaseItem::kFlagDeleted)};
    ItemVec handheld{Rec(2, "same", 100), Rec(3, "handheld older", 100), Rec(4, "handheld newer", 300),
                     Rec(5, "handheld 5", 100), Rec(7, "handheld only", 100, 0, true), Rec(6, "still there", 100),
                     Rec(10, "changed there later", 300)};
    CAttachmentSyncSets sets;
    CiPhoneRecSync policy(&sets);
    policy.Synchronize(handheld, desktop, &desktop);
    vk::msg::SSyncCounts counts;
    // Counts from the desktop list as the merge left it, so it has to come after Synchronize.
    policy.CountChanges(desktop, counts);
    // At 300 against 100 the later stamp wins: 3 keeps the desktop's title, 4 takes the
    // handheld's. Record 10 takes the later title too but stays deleted, so a later edit does not
    // bring a deleted record back.
    EXPECT_EQ(Titles(desktop), (std::map<std::int32_t, std::string>{{1, "desktop only"},
                                                                     {2, "same"},
                                                                     {3, "desktop newer"},
                                                                     {4, "handheld newer"},
                                                                     {5, "desktop local"},
                                                                     {6, "deleted here (deleted)"},
                                                                     {7, "handheld only"},
                                                                     {9, "deleted, never on the handheld (deleted)"},
                                                                     {10, "changed there later (deleted)"}}));
    // 5 is gone because the desktop's copy is local, and 9 is not passed on because the handheld
    // never had it. 6 keeps its own title and takes over only the deletion, although both stamps
    // are 100.
    EXPECT_EQ(Titles(handheld), (std::map<std::int32_t, std::string>{{1, "desktop only"},
                                                                      {2, "same"},
                                                                      {3, "desktop newer"},
                                                                      {4, "handheld newer"},
                                                                      {6, "still there (deleted)"},
                                                                      {7, "handheld only"},
                                                                      {10, "changed there later (deleted)"}}));
    // 7 came, 4 took the handheld's; 10, deleted on both sides in the end,
    // is no change.
    EXPECT_EQ(counts, (vk::msg::SSyncCounts{1, 0, 1}));
    // Only 7 was built with an attachment, and it came from the handheld.
    EXPECT_EQ(sets.m_takeFromDevice, std::set<std::int32_t>{7});
    // Every record deleted on the desktop is listed, 9 included, though the handheld knew nothing
    // of it.
    EXPECT_EQ(sets.m_deleteOnDesktop, (std::set<std::int32_t>{6, 9, 10}));
}

TEST_F(MergePolicies, OverridesKeepOnlyLiveSharedItems)
{
    ItemVec desktop{Rec(1, "a", 1, 0, true), Rec(2, "b", 1, CBaseItem::kFlagLocal),
                    Rec(3, "c", 1, CBaseItem::kFlagDeleted)};
    ItemVec handheld{Rec(9, "z", 1)};
    CAttachmentSyncSets sets;
    // Source first, target second. The handheld's own 9 is dropped, and 2 (local) and 3 (deleted)
    // are held back, which leaves 1 and its attachment to send.
    CiPhoneRecSync(&sets).OverrideWith(desktop, handheld, 1);
    EXPECT_EQ(Titles(handheld), (std::map<std::int32_t, std::string>{{1, "a"}}));
    EXPECT_EQ(sets.m_sendToDevice, std::set<std::int32_t>{1});
    // The other direction: the desktop list still holds 1, 2 and 3, and all of them go, so the
    // local flag does not protect a record when the desktop is the target.
    CAndroidRecSync().OverrideWith(ItemVec{Rec(8, "y", 1)}, desktop, 0);
    EXPECT_EQ(Titles(desktop), (std::map<std::int32_t, std::string>{{8, "y"}}));
}

TEST_F(MergePolicies, CategoriesMatchByIdentifierOnly)
{
    auto* a = static_cast<CCategoryItem*>(m_pool.Own(std::make_unique<CCategoryItem>()));
    a->SetUID(UidOf(1));
    a->SetNameText("Web");
    auto* b = static_cast<CCategoryItem*>(m_pool.Own(std::make_unique<CCategoryItem>()));
    b->SetUID(UidOf(2));
    b->SetNameText("Web");
    ItemVec desktop{a}, handheld{b};
    // Both are called "Web" but have UIDs 1 and 2. Matching by name would leave one category on
    // each side; here each side ends with both.
    CiPhoneCatSync(nullptr).Synchronize(desktop, handheld);
    EXPECT_EQ(desktop.size(), 2u);
    EXPECT_EQ(handheld.size(), 2u);
}

TEST_F(MergePolicies, DuplicatesAreTakenOutByIdentity)
{
    // A handheld file with the same record twice: the merge must keep each
    // object once and the pool must free each once (the sanitizer checks).
    CRecord* first = Rec(5, "first", 100);
    CRecord* second = Rec(5, "second", 200);
    ItemVec handheld{first, second, first};
    ItemVec desktop{Rec(5, "desktop", 150, CBaseItem::kFlagLocal)};
    // The list goes in with three entries for two objects. Both share DUID 5, so the count below
    // compares pointers: dropping one as a duplicate of the other would give 1, leaving the repeat
    // in would give 3.
    CAndroidRecSync().Synchronize(handheld, desktop);
    EXPECT_EQ(std::count(handheld.begin(), handheld.end(), first) + std::count(handheld.begin(), handheld.end(), second),
              2);
    CCategoryList list;
    m_pool.GiveTo(ItemVec{first, first}, list);
    EXPECT_EQ(list.GetCount(), 1);
}

TEST_F(MergePolicies, BlackBerryNotesEveryDeletionAndEveryAttachment)
{
    using namespace BlackBerrySync;
    auto* desktopCategory = static_cast<CCategoryItem*>(m_pool.Own(std::make_unique<CCategoryItem>()));
    desktopCategory->SetUID(UidOf(1));
    desktopCategory->SetDUID(77);
    auto* handheldCategory = static_cast<CCategoryItem*>(m_pool.Own(std::make_unique<CCategoryItem>()));
    handheldCategory->SetUID(UidOf(1));
    handheldCategory->SetDUID(77);
    handheldCategory->SetDeleted(true);
    ItemVec desktopCategories{desktopCategory}, handheldCategories{handheldCategory};
    CAttachmentSyncSets sets;
    // The desktop list comes first here, while the record policies in these tests are given the
    // handheld's list first. The handheld's deletion must reach the desktop's object, and the set
    // notes it by DUID 77, not by UID 1.
    CBlackBerryCatSync(&sets).Synchronize(desktopCategories, handheldCategories);
    EXPECT_TRUE(desktopCategory->IsDeleted());
    EXPECT_EQ(desktopCategory->GetChangeCode(), CBaseItem::kChangeDeleted);
    EXPECT_EQ(sets.m_deleteOnDesktop, std::set<std::int32_t>{77});

    sets.Clear();
    ItemVec desktop{Rec(1, "desktop attachment", 100, 0, true)};
    ItemVec handheld{Rec(2, "handheld attachment", 100, 0, true)};
    CBlackBerryRecSync records(&sets);
    // Neither side knows the other's record, so each gains one: afterwards both lists hold 1 and
    // 2, which the overrides below rely on.
    records.Synchronize(handheld, desktop);
    vk::msg::SSyncCounts counts;
    records.CountChanges(desktop, counts);
    EXPECT_EQ(counts.added, 1u);
    EXPECT_EQ(sets.m_takeFromDevice, std::set<std::int32_t>{2});
    EXPECT_EQ(sets.m_sendToDevice, std::set<std::int32_t>{1});

    // The merge left 1 in the send set and 2 in the take set; emptied, the sets show only what the
    // overrides note themselves.
    sets.Clear();
    ItemVec target;
    // The last argument picks the set: 1 notes the attachments as sent to the handheld, 0 as taken
    // from it.
    records.OverrideWith(desktop, target, 1);
    EXPECT_EQ(sets.m_sendToDevice, (std::set<std::int32_t>{1, 2}));
    records.OverrideWith(handheld, target, 0);
    EXPECT_EQ(sets.m_takeFromDevice, (std::set<std::int32_t>{1, 2}));
}

} // namespace

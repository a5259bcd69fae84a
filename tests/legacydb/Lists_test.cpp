/*
 * Checks the category, type and record lists of the legacy database in memory, with no wallet file
 * involved. The tests allocate items, hand them to a list, and then look at what deletion,
 * look-up, sorted insertion or filtering leaves behind. Pointers kept from before the hand-over
 * are compared with what the list returns, so identity is checked as well as content. The order of
 * insertion is part of several expectations and must be kept.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "legacydb/CategoryList.h"
#include "legacydb/LegacyFixture.h"
#include "legacydb/RecordList.h"
#include "legacydb/TypesList.h"

using namespace VKDB7;

namespace {

CUID Id(std::uint8_t last)
{
    const std::uint8_t b[8] = {0xAB, 0, 0, 0, 0, 0, 0, last};
    return CUID(b);
}

// An id of 0 leaves the unique ID as the constructor set it. The item is a bare allocation that
// the caller has to hand on to a list.
template <class Item>
Item* Named(const std::string& name, std::uint8_t id = 0)
{
    auto* item = new Item;
    item->SetName(name);
    if (id)
        item->SetUniqueID(Id(id));
    return item;
}

std::vector<std::string> Names(const CObjectList& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.GetCount(); ++i)
        names.push_back(list.GetAt(i)->GetName());
    return names;
}

}  // namespace

TEST(LegacyLists, DeletingKeepsWhatWasSyncedAndAlwaysKeepsRecords)
{
    CCategoryList categories;
    CCategoryItem* fresh = Named<CCategoryItem>("Fresh", 1);
    // Record ID 0 is what sets this item apart from synced, which keeps the constructor's value:
    // the first is dropped on deletion, the second only flagged.
    fresh->SetRecordID(0);
    CCategoryItem* synced = Named<CCategoryItem>("Synced", 2);
    categories.AddItem(fresh);
    categories.AddItem(synced);
    categories.SetDeleted(fresh, "", 1);
    categories.SetDeleted(synced, "", 1);
    ASSERT_EQ(categories.GetCount(), 1);
    EXPECT_EQ(categories.GetAt(0), synced);
    EXPECT_TRUE(synced->IsDeleted());
    EXPECT_TRUE(synced->NeedsSync());
    EXPECT_FALSE(synced->getCloudSync());

    CRecordList records;
    auto* record = new CRecord;
    // The same ID 0 that let the category go must not remove a record; it stays, flagged, until
    // PurgeDeleted.
    record->SetRecordID(0);
    records.AddItem(record);
    records.SetDeleted(record, std::string());
    ASSERT_EQ(records.GetCount(), 1);
    EXPECT_TRUE(record->IsDeleted());
    records.PurgeDeleted();
    EXPECT_EQ(records.GetCount(), 0);
}

TEST(LegacyLists, TypeLookUps)
{
    CTypesList types;
    CTypeItem* gone = Named<CTypeItem>("Cards", 1);
    // The deleted namesake goes in first, so a look-up that ignored the flag would find it instead
    // of cards.
    gone->SetDeleted(true);
    CTypeItem* cards = Named<CTypeItem>("Cards", 2);
    cards->SetIconIndex(7);
    cards->SetMaskBits(0x10);
    cards->SetLabel(1, "PIN");
    types.AddItem(gone);
    types.AddItem(cards);

    EXPECT_EQ(types.GetTypeByName("CARDS"), cards);
    // The index skips deleted types: cards sits at position 1 but answers to index 0, and index 1
    // is already past the end.
    EXPECT_EQ(types.GetTypeIDByIndex(0), Id(2));
    EXPECT_TRUE(types.GetTypeIDByIndex(1).IsNull());
    EXPECT_EQ(types.GetTypeName(Id(2)), "Cards");
    EXPECT_EQ(types.GetTypeName(Id(9)), "Unfiled");
    // Icon index 7 comes back as 3007, with 3000 added; an unknown type gives 3024.
    EXPECT_EQ(types.GetTypeIcon(Id(2)), 3007u);
    EXPECT_EQ(types.GetTypeIcon(Id(9)), 3024u);
    EXPECT_EQ(types.GetTypeMask(Id(2)), 0x10);
    EXPECT_EQ(types.GetLabel(Id(2), 1), "PIN");
    // Label 2 was not set, so a known type answers "Field 3" with a space, while an unknown one
    // answers "Field1" without. Index 12 is held to the last label, "Field10".
    EXPECT_EQ(types.GetLabel(Id(2), 2), "Field 3");
    EXPECT_EQ(types.GetLabel(Id(9), 0), "Field1");
    EXPECT_EQ(types.GetLabel(Id(9), 8), "Field9");
    EXPECT_EQ(types.GetLabel(Id(9), 12), "Field10");
    // For an unknown type the whole array is numbered from 0, unlike GetLabel, which starts at 1.
    EXPECT_EQ(types.GetTypeLabels(Id(9))[0], "Field0");
    EXPECT_EQ(types.GetTypeLabels(Id(2))[1], "PIN");
}

TEST(LegacyLists, SortedInsertionPutsEqualNamesFirst)
{
    CCategoryList categories;
    categories.InsertSorted(Named<CCategoryItem>("b"));
    categories.InsertSorted(Named<CCategoryItem>("a"));
    CCategoryItem* upper = Named<CCategoryItem>("A");
    categories.InsertSorted(upper);
    EXPECT_EQ(Names(categories), (std::vector<std::string>{"A", "a", "b"}));
    EXPECT_EQ(categories.GetAt(0), upper);

    // Resort gives what inserting every item again in turn gives.
    CTypesList types;
    CTypeItem* first = Named<CTypeItem>("Same", 1);
    CTypeItem* second = Named<CTypeItem>("same", 2);
    types.AddItem(first);
    types.AddItem(Named<CTypeItem>("\xC9t\xE9"));  // sorts after every ASCII name
    // Its name equals first's when case is ignored, so reinsertion puts it in front and the two
    // change places.
    types.AddItem(second);
    types.AddItem(Named<CTypeItem>("Alpha"));
    types.Resort();
    EXPECT_EQ(Names(types), (std::vector<std::string>{"Alpha", "same", "Same", "\xC9t\xE9"}));
    EXPECT_EQ(types.GetAt(1), second);

    auto* added = Named<CTypeItem>("Beta");
    types.AddWithNewID(added);
    EXPECT_FALSE(added->GetUniqueID().IsNull());
    EXPECT_EQ(types.GetAt(1), added);
}

TEST(LegacyLists, RecordFiltersMatchingAndTypeChanges)
{
    CRecordList records;
    auto make = [&](std::uint8_t type, std::uint8_t category, std::uint32_t id) {
        auto* record = new CRecord;
        record->SetTypeID(Id(type));
        record->SetCategoryID(Id(category));
        record->SetRecordID(id);
        record->SetFieldLabels({"own0", "own1", "own2"});
        records.AddItem(record);
        return record;
    };
    CRecord* a = make(1, 1, 10);
    CRecord* b = make(1, 2, 11);
    CRecord* c = make(2, 1, 12);
    // Matches type 1 and category 1, so counting it would give 4, 3 and 2 for a, b and c's filters
    // below in place of 3, 2 and 2.
    CRecord* deleted = make(1, 1, 13);
    deleted->SetDeleted(true);

    const CUID all = CUID::All();
    EXPECT_EQ(records.GetCount(all, all), 3);
    EXPECT_EQ(records.GetCount(Id(1), all), 2);
    EXPECT_EQ(records.GetCount(all, Id(1)), 2);
    EXPECT_EQ(records.GetCount(Id(1), Id(2)), 1);
    EXPECT_EQ(records.GetRecord(Id(1), all, 1), b);
    EXPECT_EQ(records.GetRecord(Id(1), all, 2), nullptr);

    CRecord probe;
    probe.SetRecordID(12);
    EXPECT_EQ(records.MatchItem(&probe), c);
    // The probe still carries record ID 12, so finding a rather than c shows that the PKID alone
    // now decides.
    records.SetSyncType(SyncByPKID);
    probe.SetPKID(a->GetPKID());
    EXPECT_EQ(records.MatchItem(&probe), a);
    EXPECT_EQ(records.GetRecord(0u), nullptr);

    CTypeItem type;
    type.SetUniqueID(Id(1));
    type.SetMaskBits(0x0004);
    type.SetIconIndex(40);
    // Bit 0 of 0x0001 empties label 0; label 1 stays although 0x0006 has bit 1 set.
    records.UpdateRecordsOnTypeChange(type, 0x0001, 0x0006, true);
    for (CRecord* changed : {a, b}) {
        EXPECT_EQ(changed->GetFieldLabelA(0), "");
        EXPECT_EQ(changed->GetFieldLabelA(1), "own1");
        EXPECT_EQ(changed->GetMaskBits(), 0x0004);
        EXPECT_EQ(changed->GetIconIndex(), 40);
        EXPECT_TRUE(changed->NeedsSync());
    }
    // One has another type and the other is deleted, so the type change passes both by.
    EXPECT_EQ(c->GetFieldLabelA(0), "own0");
    EXPECT_EQ(deleted->GetFieldLabelA(0), "own0");

    // Passing true takes the item out of the list, so the unique_ptr must delete it. The plain
    // count of 3 still includes the deleted record.
    std::unique_ptr<CBaseItem> taken(records.GetItemByRecordID(11, true));
    EXPECT_EQ(taken.get(), b);
    EXPECT_EQ(records.GetCount(), 3);
}

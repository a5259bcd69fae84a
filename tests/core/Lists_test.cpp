/*
 * Checks the lists that hold wallet items: look-ups by identifier and name, ownership, default
 * content, counts under filters, and above all the record sorts. Items made with new go into a
 * list by AddItem or InsertSorted and belong to it from then on; RemoveItem hands one back and
 * DetachAll lets go of them all. Sort is compared with fixed title orders or with std::stable_sort
 * over keys made apart from it. Ties depend on the order before a sort, so such expectations are
 * worked out before Sort runs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <set>

#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/DatabaseCipher.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/RecordSort.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "support/WalletFixture.h"

namespace {

using Lists = vktest::WalletTest;

// The caller gets a raw pointer, which a list takes over on AddItem. If uid is left out it is
// null, and AddItem puts a new identifier in its place.
CCategoryItem* NewCategory(const QString& name, const CUID& uid = CUID())
{
    auto* item = new CCategoryItem;
    item->SetNameText(name);
    item->SetUID(uid);
    return item;
}

// An identifier told apart by its last byte, the form the default categories and types use; last
// is cut to 8 bits.
CUID Uid(unsigned last)
{
    CUID uid;
    uid.Data()[7] = static_cast<std::uint8_t>(last);
    return uid;
}

QStringList Names(const CBaseList& list)
{
    QStringList names;
    for (int i = 0; i < list.GetCount(); ++i)
        names.append(list.GetAt(i)->GetNameBytes()->GetWideText());
    return names;
}

QStringList Titles(const CRecordList& list)
{
    QStringList titles;
    for (int i = 0; i < list.GetCount(); ++i)
        titles.append(static_cast<CRecord*>(list.GetAt(i))->GetValueText(0));
    return titles;
}

}  // namespace

TEST_F(Lists, LookUpsByIdentifierAndName)
{
    CCategoryList list;
    auto* unnamed = NewCategory("Work");
    list.AddItem(unnamed);
    EXPECT_FALSE(unnamed->GetUID().IsNull()) << "a null identifier is replaced";
    auto* fixed = NewCategory("Home", Uid(9));
    list.AddItem(fixed);
    EXPECT_EQ(fixed->GetUID(), Uid(9));

    // An item without identifier can only be put in place directly.
    auto* nullItem = NewCategory("Null");
    list.AddItem(nullItem);
    nullItem->SetUID(CUID());

    EXPECT_EQ(list.FindByUID(Uid(9)), fixed);
    // The plain look-up treats a null identifier as not found although the list holds such an
    // item; FindAnyByUID is the one that returns it.
    EXPECT_EQ(list.FindByUID(CUID()), nullptr);
    EXPECT_EQ(list.FindAnyByUID(CUID()), nullItem);
    EXPECT_EQ(list.GetNameByUID(Uid(9)), "Home");
    EXPECT_EQ(list.GetNameByUID(Uid(200)), "Unfiled");
    EXPECT_EQ(list.FindByName("HOME"), fixed);

    fixed->SetDeleted(true);
    EXPECT_EQ(list.FindByName("home"), nullptr) << "deleted items are not found by name";
    // Deleted items do not count toward the index: 0 is Work and 1 is Null, whose own identifier
    // is null. Index 2 is past the remaining items and gives null as well, so the two null answers
    // have different causes.
    EXPECT_EQ(list.GetUIDAt(0), unnamed->GetUID());
    EXPECT_TRUE(list.GetUIDAt(1).IsNull()) << "the deleted item is skipped";
    EXPECT_TRUE(list.GetUIDAt(2).IsNull());
    EXPECT_EQ(list.GetAt(3), nullptr);

    // RemoveItem finds a deleted item too and gives it back to the caller, who then has to delete
    // it.
    CBaseItem* removed = list.RemoveItem(Uid(9));
    ASSERT_EQ(removed, fixed);
    delete removed;
    EXPECT_EQ(list.RemoveItem(Uid(9)), nullptr);
    EXPECT_EQ(Names(list), QStringList({"Work", "Null"}));

    // The argument says changed, so false makes the items count as synced and true undoes that.
    list.SetChangedMarks(false);
    EXPECT_TRUE(unnamed->IsSynced());
    list.SetChangedMarks(true);
    EXPECT_FALSE(unnamed->IsSynced());
}

// A choice of records (a check mode's Select All) is looked up in one pass:
// each identifier answers as FindByUID does, in the choice's order, and a
// hundred thousand of them take no look-up per identifier.
TEST_F(Lists, EachOfAChoiceIsFoundInOnePassInTheChoicesOrder)
{
    CCategoryList small;
    auto* first = NewCategory("First", Uid(3));
    auto* one = NewCategory("One", Uid(1));
    auto* second = NewCategory("Second", Uid(7));
    small.AddItem(first);
    small.AddItem(one);
    small.AddItem(second);
    // First and Second now share Uid(3). Both look-ups must settle on the earlier one in the list,
    // which the checks on found[0] and found[4] name outright.
    second->SetUID(Uid(3));  // a second item with the same identifier
    auto* nullItem = NewCategory("Null");
    small.AddItem(nullItem);
    nullItem->SetUID(CUID());
    // One identifier is repeated, one is missing and one is null. The result keeps a place for
    // each, with nullptr for the latter two, so found[i] belongs to choice[i].
    const std::vector<CUID> choice = {Uid(3), Uid(200), CUID(), Uid(1), Uid(3)};
    const std::vector<CBaseItem*> found = small.FindEachByUID(choice);
    ASSERT_EQ(found.size(), choice.size());
    for (std::size_t i = 0; i < choice.size(); ++i)
        EXPECT_EQ(found[i], small.FindByUID(choice[i])) << i;
    EXPECT_EQ(found[0], first);
    EXPECT_EQ(found[4], first);
    EXPECT_TRUE(small.FindEachByUID({}).empty());

    constexpr int kCount = 100003;
    CRecordList records;
    std::vector<CUID> all;
    for (int i = 0; i < kCount; ++i) {
        CUID uid;
        // Writes i + 1 low byte first into bytes 4 to 7, so i = 255 gives 0, 1, 0, 0. Counting
        // from 1 keeps the first identifier from being null; AddItem would replace a null one, and
        // the record would no longer match its entry in all.
        for (int b = 0; b < 4; ++b)
            uid.Data()[4 + b] = static_cast<std::uint8_t>((i + 1) >> (8 * b));
        auto* record = new CRecord(CRecord::Unfilled{});
        record->SetUID(uid);
        records.AddItem(record);
        all.push_back(uid);
    }
    // Asking in the reverse of the list's order catches a result that comes back in list order.
    std::reverse(all.begin(), all.end());
    const auto start = std::chrono::steady_clock::now();
    const std::vector<CBaseItem*> each = records.FindEachByUID(all);
    // The limit is wide for one pass, while a walk of the list for each identifier comes to about
    // 5 billion comparisons (100003 * 100003 / 2).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ASSERT_EQ(each.size(), all.size());
    for (std::size_t i = 0; i < each.size(); ++i)
        ASSERT_EQ(each[i], records.GetAt(static_cast<int>(kCount - 1 - i))) << i;
}

TEST_F(Lists, DetachAllLeavesTheItemsToTheirOwner)
{
    CCategoryItem kept;
    kept.SetNameText("kept");
    {
        CCategoryList list;
        list.AddItem(&kept);
        // The list would otherwise delete its items when the block ends, and kept is a local
        // object that must not be deleted.
        list.DetachAll();
        EXPECT_EQ(list.GetCount(), 0);
    }
    EXPECT_EQ(kept.GetNameText(), "kept");
}

TEST_F(Lists, NameSortDropsTheUnfiledEntryAndIgnoresCase)
{
    CCategoryList list;
    list.AddItem(NewCategory("Banana", Uid(1)));
    list.AddItem(NewCategory("apple", Uid(2)));
    list.AddItem(NewCategory("cherry", Uid(3)));
    list.AddItem(NewCategory("Unfiled", Uid(4)));
    // Set after AddItem, which would have replaced a null identifier. This is then the one entry
    // without an identifier, and Sort drops it.
    list.GetAt(3)->SetUID(CUID());
    list.AddItem(NewCategory("APPLE", Uid(5)));
    list.Sort();
    // The names apple and APPLE are equal without case, so they stay in the order they were added,
    // Uid(2) before Uid(5).
    EXPECT_EQ(Names(list), QStringList({"apple", "APPLE", "Banana", "cherry"}));
    EXPECT_EQ(list.FindAnyByUID(CUID()), nullptr);
}

TEST_F(Lists, DefaultCategoriesAndTypes)
{
    CCategoryList categories;
    categories.CreateDefaults();
    ASSERT_EQ(categories.GetCount(), 2);
    EXPECT_EQ(categories.GetNameByUID(Uid(0x33)), "Business");
    EXPECT_EQ(categories.GetNameByUID(Uid(0x34)), "Personal");
    EXPECT_EQ(categories.GetAt(0)->GetTimeStamp(), 1);
    EXPECT_FALSE(categories.GetAt(0)->IsSynced());

    CTypesList types;
    types.CreateDefaults();
    // The defaults come in this fixed order, not by number: 0x13 stands between 0x07 and 0x09.
    const unsigned order[] = {0x01, 0x04, 0x05, 0x06, 0x07, 0x13, 0x09, 0x0A,
                              0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x14, 0x10, 0x12};
    ASSERT_EQ(types.GetCount(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(types.GetAt(i)->GetUID(), Uid(order[i])) << i;

    struct Expect {
        unsigned uid;
        const char* name;
        int icon, mask;
        QStringList labels;
    };
    // A mask covers labels by its bits: 0x04 is label 2 (PIN or Password), and 0x12 is 0x02 +
    // 0x10, so labels 1 and 4, the card number and its PIN.
    const Expect expected[] = {
        {0x01, "Bank Accounts", 2, 0x04,
         {"Description", "Account #", "PIN", "Name", "Branch", "Phone #", "Field 7", "Field 8", "Field 9",
          "Date Modified"}},
        {0x06, "Credit Cards", 3, 0x12,
         {"Description", "Card #", "Expir Date", "Name", "PIN", "Bank", "Field 7", "Field 8", "Field 9",
          "Date Modified"}},
        {0x13, "Files", 31, 0,
         {"Description", "Document Type", "Creator", "Date", "Field 5", "Field 6", "Field 7", "Field 8",
          "Field 9", "Date Modified"}},
        {0x10, "Vehicles", 14, 0,
         {"Make/Model", "Lic Plate #", "VIN #", "Insurance", "Year", "Field 6", "Field 7", "Field 8", "Field 9",
          "Date Modified"}},
        {0x12, "Web Logins", 21, 0x04,
         {"Description", "Username", "Password", "URL", "Field 5", "Field 6", "Field 7", "Field 8", "Field 9",
          "Date Modified"}},
    };
    for (const auto& e : expected) {
        const auto* type = dynamic_cast<const CTypeItem*>(types.FindByUID(Uid(e.uid)));
        ASSERT_NE(type, nullptr) << e.name;
        EXPECT_EQ(type->GetNameText(), e.name);
        EXPECT_EQ(type->GetIconID(), e.icon) << e.name;
        EXPECT_EQ(type->GetMask(), e.mask) << e.name;
        QStringList labels;
        types.GetTypeLabels(type->GetUID(), labels);
        EXPECT_EQ(labels, e.labels) << e.name;
        EXPECT_EQ(type->GetTimeStamp(), 1);
    }
    EXPECT_EQ(types.FindByName("web logins"), types.FindByUID(Uid(0x12)));

    // An unknown type still gives ten labels, and they replace what the list held instead of
    // following it.
    QStringList labels = {"stale"};
    types.GetTypeLabels(Uid(0x99), labels);
    EXPECT_EQ(labels.size(), 10);
    EXPECT_EQ(labels.first(), "Custom 1");
    EXPECT_EQ(labels.last(), "Custom 10");
}

TEST_F(Lists, RecordCountsPagingAndDeletion)
{
    CRecordList records;
    CTypeItem type;
    type.SetUID(Uid(1));
    for (int i = 0; i < 6; ++i) {
        auto* record = new CRecord;
        record->SetDUID(i + 1);
        record->SetValueText(0, QString("r%1").arg(i));
        // Odd i gets the type: r1, r3 and r5. With r5 (number 6) marked deleted below, the type
        // counts 2, the records without one 3 (r0, r2, r4), and both together 5.
        if (i % 2)
            record->SetType(&type);
        records.AddItem(record);
    }
    records.FindByRecordID(6)->SetDeleted(true);
    const CUID all = CUID::AllItems();
    EXPECT_EQ(records.GetCount(all, all), 5);
    EXPECT_EQ(records.GetCount(Uid(1), all), 2);
    EXPECT_EQ(records.GetCount(CUID(), all), 3);
    // The index counts within the filter: r1 is 0 and r3 is 1, while 2 gives null because r5 is
    // deleted.
    EXPECT_EQ(records.GetRecord(Uid(1), all, 1)->GetValueText(0), "r3");
    EXPECT_EQ(records.GetRecord(Uid(1), all, 2), nullptr);

    // A record that is not in the list must be left alone. Deleting it would be fatal here, as
    // stranger is a local object.
    CRecord stranger;
    stranger.SetDUID(999);
    records.DeleteRecord(&stranger);
    EXPECT_EQ(records.GetCount(), 6);
    records.DeleteRecord(records.FindByRecordID(3));
    EXPECT_EQ(records.GetCount(), 5);
    EXPECT_EQ(records.FindByRecordID(3), nullptr);
}

TEST_F(Lists, NewRecordIdsAreValidUniqueAndQuick)
{
    CRecordList records;
    std::set<std::int32_t> seen;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10000; ++i) {
        // The id is asked for with the earlier records already in the list, so NewRecordID can
        // tell which are taken; seen checks the answer independently.
        const std::int32_t id = records.NewRecordID();
        ASSERT_GT(id, 0);
        ASSERT_TRUE(seen.insert(id).second);
        auto* record = new CRecord(CRecord::Unfilled{});
        record->SetDUID(id);
        records.AddItem(record);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

namespace {

// Records for the sort tests: title, type name (empty: none), date text, views.
struct Row {
    const char* title;
    const char* type;
    const char* date;
    int views;
};

class RecordSorting : public vktest::WalletTest
{
protected:
    void Fill(std::initializer_list<Row> rows)
    {
        for (const Row& row : rows) {
            auto* record = new CRecord;
            record->SetValueText(0, row.title);
            record->SetValueText(9, row.date);
            record->SetViewCount(row.views);
            if (*row.type) {
                record->SetType(TypeNamed(row.type));
            }
            m_records.AddItem(record);
        }
    }
    // One type per exact name, so that names differing in case are two types.
    CTypeItem* TypeNamed(const QString& name)
    {
        // FindByName ignores case and would take cards for Cards, so the names are compared
        // directly.
        for (int i = 0; i < m_types.GetCount(); ++i) {
            if (m_types.GetAt(i)->GetNameBytes()->GetWideText() == name)
                return static_cast<CTypeItem*>(m_types.GetAt(i));
        }
        auto* type = new CTypeItem;
        type->SetNameText(name);
        m_types.AddItem(type);
        return type;
    }

    // Declared before m_records and so destroyed after it, because the records point to these
    // types.
    CTypesList m_types;
    CRecordList m_records;
};

}  // namespace

TEST_F(RecordSorting, EachKindInBothDirections)
{
    Fill({{"b", "Cards", "March 02, 2024", 1},
          {"A", "", "not a date", 5},
          {"c", "banks", "January 05, 2024", 5},
          {"d", "Cards", "March 02, 2024", 0},
          {"e", "", "January 05, 2023", 2}});

    struct Case {
        int kind;
        bool descending;
        QStringList titles;
    };
    const Case cases[] = {
        {CRecordList::kSortName, false, {"A", "b", "c", "d", "e"}},
        {CRecordList::kSortName, true, {"e", "d", "c", "b", "A"}},
        // Records without a type come last either way, in the order they had;
        // titles ascend within a type.
        {CRecordList::kSortType, false, {"c", "b", "d", "e", "A"}},
        {CRecordList::kSortType, true, {"b", "d", "c", "e", "A"}},
        // Unreadable dates last; equal dates put the later title first.
        {CRecordList::kSortDate, false, {"e", "c", "d", "b", "A"}},
        {CRecordList::kSortDate, true, {"d", "b", "c", "e", "A"}},
        // Most viewed first whatever the direction; ties: later title first.
        {CRecordList::kSortViewCount, false, {"c", "A", "e", "b", "d"}},
        {CRecordList::kSortViewCount, true, {"c", "A", "e", "b", "d"}},
    };
    // The cases run on one list, so ties start from the order the case before left. After names
    // descending (e, d, c, b, A), the records without a type follow as e, A, which is what the
    // type cases expect.
    for (const auto& c : cases) {
        m_records.Sort(c.kind, c.descending);
        EXPECT_EQ(Titles(m_records), c.titles) << "kind " << c.kind << " descending " << c.descending;
    }

    const QStringList before = Titles(m_records);
    // The list takes 9 as its kind all the same, and GetSortKind returns it.
    m_records.Sort(9, false);
    EXPECT_EQ(Titles(m_records), before) << "an unknown kind keeps the order";
    EXPECT_EQ(m_records.GetSortKind(), 9);
}

TEST_F(RecordSorting, TypeNamesDifferingOnlyInCaseStayGrouped)
{
    Fill({{"1", "cards", "", 0}, {"2", "Cards", "", 0}, {"3", "cards", "", 0}, {"4", "Cards", "", 0}});
    m_records.Sort(CRecordList::kSortType, false);
    const QStringList titles = Titles(m_records);
    // Cards goes before cards although the two are equal without case. Were that a tie, the titles
    // would order both types together as 1, 2, 3, 4 and split the groups.
    EXPECT_EQ(titles, QStringList({"2", "4", "1", "3"}));
}

TEST_F(RecordSorting, TenThousandEqualKeysKeepTheirOrder)
{
    // Every kind must be a valid ordering: with all keys equal a stable sort
    // keeps the list as it is, and the sanitizers watch the sort itself.
    CTypeItem* type = new CTypeItem;
    type->SetNameText("Same");
    m_types.AddItem(type);
    for (int i = 0; i < 10000; ++i) {
        auto* record = new CRecord(CRecord::Unfilled{});
        record->SetDUID(i + 1);
        // The titles are equal once folded, and neither date text can be read, so the kinds tried
        // in the first loop see equal keys throughout.
        record->SetValueText(0, i % 2 ? "same" : "SAME");
        record->SetValueText(9, i % 3 ? "garbage" : "");
        if (i % 5)
            record->SetTypeLink(type);
        m_records.AddItem(record);
    }
    // Sorting by type is checked apart after this loop, as every fifth record has no type and has
    // to move behind the others.
    for (int kind : {0, 3, 4}) {
        for (bool descending : {false, true}) {
            m_records.Sort(kind, descending);
            for (int i = 0; i < 10000; ++i)
                ASSERT_EQ(m_records.GetAt(i)->GetDUID(), i + 1) << "kind " << kind;
        }
    }
    m_records.Sort(CRecordList::kSortType, true);
    // The start values lie outside the list, so the loop finds the highest typed and the lowest
    // untyped place, here 7999 and 8000.
    int lastTyped = -1, firstUntyped = 10000;
    for (int i = 0; i < 10000; ++i) {
        if (static_cast<CRecord*>(m_records.GetAt(i))->GetType())
            lastTyped = i;
        else
            firstUntyped = std::min(firstUntyped, i);
    }
    EXPECT_LT(lastTyped, firstUntyped);
}

TEST_F(RecordSorting, InsertSortedKeepsTheListInOrder)
{
    // A fixed seed gives the same records on each run, so a failure can be repeated.
    std::mt19937 random(7);
    const char* typeNames[] = {"", "Cards", "banks", "cards"};
    for (int kind = 0; kind <= 4; ++kind) {
        for (bool descending : {false, true}) {
            CRecordList list;
            // Sorting the empty list sets the kind and direction that InsertSorted then keeps to.
            list.Sort(kind, descending);
            for (int i = 0; i < 300; ++i) {
                auto* record = new CRecord;
                record->SetDUID(i + 1);
                // Fifty possible titles for 300 records, so many inserts meet an equal title.
                record->SetValueText(0, QString("t%1").arg(random() % 50));
                record->SetValueText(9, i % 7 ? QString("March %1, 2024").arg(1 + random() % 9) : "-");
                record->SetViewCount(static_cast<int>(random() % 5));
                if (const char* name = typeNames[random() % 4]; *name)
                    record->SetType(TypeNamed(name));
                list.InsertSorted(record);
            }
            ASSERT_EQ(list.GetCount(), 300);
            for (int i = 1; i < list.GetCount(); ++i) {
                const auto prev = vk::MakeRecordSortKey(*static_cast<CRecord*>(list.GetAt(i - 1)), kind);
                const auto next = vk::MakeRecordSortKey(*static_cast<CRecord*>(list.GetAt(i)), kind);
                // Neighbours may be equal; what must not happen is the later one sorting before
                // the earlier. Checking neighbours is enough for the whole list, as a valid
                // ordering is transitive.
                ASSERT_FALSE(vk::RecordSortLess(next, prev, kind, descending)) << "kind " << kind << " at " << i;
            }
        }
    }

    CRecordList unknownKind;
    unknownKind.Sort(8, false);
    unknownKind.InsertSorted(new CRecord);
    EXPECT_EQ(unknownKind.GetCount(), 1) << "a record is never dropped";
}

// Sorts keep each record's folded title for the next sort and sort only what
// follows the sorted front of the list. Whatever happened between two sorts
// (records added at the end, titles edited, another wallet key, the kept
// titles wiped), the order is the one a stable sort of the whole list by
// freshly made keys gives, for every kind and direction, on lists long enough
// for the worker threads.
TEST_F(RecordSorting, EverySortEqualsAStableSortOfTheWholeListByFreshKeys)
{
    std::mt19937 random(11);
    const char* typeNames[] = {"", "Cards", "banks", "cards"};
    int nextId = 0;
    auto newRecord = [&] {
        auto* record = new CRecord;
        record->SetDUID(++nextId);
        // Few distinct titles: many equal keys, whose order is the list's;
        // some too long to be kept beside the record's other fields.
        record->SetValueText(0, QString(random() % 3 ? "t%1" : "T%1").arg(random() % 400) +
                                    (random() % 4 ? QString() : QStringLiteral(" of a title longer than most")));
        record->SetValueText(9, random() % 7 ? QString("March %1, 2024").arg(1 + random() % 9) : "-");
        record->SetViewCount(static_cast<int>(random() % 5));
        if (const char* name = typeNames[random() % 4]; *name)
            record->SetType(TypeNamed(name));
        return record;
    };
    // Numbers are compared, not titles, since many records share a title and a swap of two such
    // records would not show.
    const auto ids = [](const CRecordList& list) {
        std::vector<std::int32_t> out;
        for (int i = 0; i < list.GetCount(); ++i)
            out.push_back(list.GetAt(i)->GetDUID());
        return out;
    };
    // Gives the order Sort must reach, from keys made now, and leaves the list's order as it is.
    // Equal keys keep their present places, so it has to be called after the last change to the
    // list and before Sort.
    const auto expected = [&](int kind, bool descending) {
        std::vector<std::pair<vk::RecordSortKey, std::int32_t>> keyed;
        for (int i = 0; i < m_records.GetCount(); ++i) {
            const auto* record = static_cast<const CRecord*>(m_records.GetAt(i));
            keyed.emplace_back(vk::MakeRecordSortKey(*record, kind), record->GetDUID());
        }
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            return vk::RecordSortLess(a.first, b.first, kind, descending);
        });
        std::vector<std::int32_t> out;
        for (const auto& entry : keyed)
            out.push_back(entry.second);
        return out;
    };

    // The password source reads this variable by reference, so changing it later in the test puts
    // the wallet under another key.
    QString password = QStringLiteral("test wallet password");
    SetDatabasePasswordSource([&password] { return password; });
    for (int i = 0; i < 6000; ++i)
        m_records.AddItem(newRecord());
    int round = 0;
    for (int kind = 0; kind <= 4; ++kind) {
        for (bool descending : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " descending " << descending);
            auto want = expected(kind, descending);
            m_records.Sort(kind, descending);
            ASSERT_EQ(ids(m_records), want) << "the first sort";

            // New records at the end, as an import adds them; an import
            // sorts beside its write, with CPUs left to it (more than the
            // machine has among them).
            for (int i = 0; i < 700; ++i)
                m_records.AddItem(newRecord());
            want = expected(kind, descending);
            const unsigned busyCpus[] = {0, 1, 1000};
            // The index, kind * 2 + direction modulo 3, goes through 0, 1 and 1000 in turn over
            // the ten rounds: kind 0 uses 0 and 1, and kind 1 starts with 1000. The resulting
            // order must not depend on it.
            m_records.Sort(kind, descending, busyCpus[(kind * 2 + (descending ? 1 : 0)) % 3]);
            ASSERT_EQ(ids(m_records), want) << "after additions";

            // Titles edited in place after their keys were kept, through
            // every way a record's title is set.
            for (int i = 0; i < 300; ++i) {
                auto* record = static_cast<CRecord*>(m_records.GetAt(static_cast<int>(random() % 6000)));
                const QString title = QString("e%1").arg(random() % 400) +
                                      (random() % 4 ? QString() : QStringLiteral(" of a title longer than most"));
                CRecord other;
                other.SetValueText(0, title);
                // CopyFrom and assignment bring over the number of other as well, so the record's
                // own is put back after the switch; comparing by ids needs the numbers to stay
                // unique.
                const std::int32_t id = record->GetDUID();
                switch (i % 5) {
                case 0:
                    record->SetValueText(0, title);
                    break;
                case 1:
                    record->SetValue(0, other.GetValue(0));
                    break;
                case 2:
                    record->SetFieldValues({title, "b"});
                    break;
                case 3:
                    record->CopyFrom(other);
                    break;
                default:
                    *record = other;
                    break;
                }
                record->SetDUID(id);
            }
            want = expected(kind, descending);
            m_records.Sort(kind, descending);
            ASSERT_EQ(ids(m_records), want) << "after edits";

            // Another wallet key: the titles read otherwise (here as other
            // bytes), and no title kept under the old key may be taken.
            if (++round % 3 == 0) {
                // Runs in rounds 3, 6 and 9 of the ten. The expected order is made anew, since the
                // stored bytes open to other titles under the changed key.
                password += u'x';
                want = expected(kind, descending);
                m_records.Sort(kind, descending);
                ASSERT_EQ(ids(m_records), want) << "under another key";
            }

            // Wiped, as at a lock: nothing is kept, and the next sort is
            // still right.
            m_records.ForgetSortKeys();
            // Checked before the next Sort, which would keep titles again.
            for (int i = 0; i < m_records.GetCount(); ++i)
                ASSERT_FALSE(static_cast<CRecord*>(m_records.GetAt(i))->TitleSortKey().IsKept());
            want = expected(kind, descending);
            m_records.Sort(kind, descending);
            ASSERT_EQ(ids(m_records), want) << "after the wipe";
        }
    }
}

// The name order compares the first units of the titles in one array and the
// whole titles only when those are equal. Titles alike in their first eight
// units, titles that end where another goes on, zero units, characters above
// the surrogates and surrogate pairs, folded case: on a list long enough for
// every worker (and an odd number of them), in both directions, the order is
// a stable sort by the titles themselves.
TEST_F(RecordSorting, TheNameOrderIsThatOfTheWholeTitlesWhateverTheirFirstUnits)
{
    // Bankname is exactly eight units, so several of these titles differ from the ninth on. Bank
    // with and without a zero unit differ in length alone, 5 against 4. U+1F600 starts with the
    // unit D83D, which is below FFFD although the character's own number is higher.
    const QString titles[] = {
        QStringLiteral("Bankname"),          QStringLiteral("Bankname "),        QStringLiteral("Bankname A"),
        QStringLiteral("Bankname a"),        QStringLiteral("bankname B"),       QStringLiteral("Bankname"),
        QStringLiteral("Bank"),              QStringLiteral("Bank\u0000"),       QString(QChar(u'\0')),
        QStringLiteral(""),                  QStringLiteral("Bankname\u0000z"),  QStringLiteral("Bankname\uFFFD"),
        QStringLiteral("Bankname\U0001F600"), QStringLiteral("\uE000 private"), QStringLiteral("\U00010348 gothic"),
        QStringLiteral("\uFFFF"),            QStringLiteral("Straße"),           QStringLiteral("STRASSE"),
        QStringLiteral("A title well over eight units, same start"),
        QStringLiteral("A title well over eight units, same start!"),
    };
    std::mt19937 random(3);
    for (int i = 0; i < 20000; ++i) {
        auto* record = new CRecord;
        record->SetDUID(i + 1);
        QString title = titles[random() % std::size(titles)];
        // About a third get a number, which makes further titles that are nearly alike. The rest
        // repeat a handful of titles over thousands of records, so there are long runs of ties.
        if (random() % 3 == 0)
            title += QString::number(random() % 50);
        record->SetValueText(0, title);
        m_records.AddItem(record);
    }
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending);
        std::vector<std::pair<QString, std::int32_t>> keyed;
        // The keys are taken in the order the list has now, before Sort. In the second round that
        // is the ascending order, and ties must keep it.
        for (int i = 0; i < m_records.GetCount(); ++i) {
            const auto* record = static_cast<const CRecord*>(m_records.GetAt(i));
            keyed.emplace_back(record->GetValueText(0).toCaseFolded(), record->GetDUID());
        }
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
            return vk::TitleSortLess(a.first, b.first, descending);
        });
        m_records.Sort(CRecordList::kSortName, descending);
        ASSERT_EQ(m_records.GetCount(), static_cast<int>(keyed.size()));
        for (int i = 0; i < m_records.GetCount(); ++i)
            ASSERT_EQ(m_records.GetAt(i)->GetDUID(), keyed[static_cast<std::size_t>(i)].second) << "place " << i;
    }
}

// A kept title is the record's own title, case-folded, whichever road makes
// it: short ASCII titles are folded on their own, any other the general way.
TEST_F(RecordSorting, AKeptTitleIsTheFoldedTitleOnEveryRoad)
{
    // The characters @, [, { and the backtick sit directly beside the letter ranges in ASCII, so a
    // fold whose range is off by one would alter them. Titles with accents, Greek letters or a
    // surrogate pair are not ASCII and have to go the general way.
    const QString titles[] = {
        QString(),
        QStringLiteral("A"),
        QStringLiteral("Bank ACCOUNT @[Z]`{a}"),
        QStringLiteral("\t\u0001 Tab AND control"),
        QStringLiteral("a\u0000B after a zero unit"),
        // Sealed texts either side of the longest folded on their own.
        QString(55, u'Q'),
        QString(56, u'Q'),
        QString(63, u'Q'),
        QString(64, u'q'),
        QString(65, u'Q'),
        QString(200, u'W'),
        QStringLiteral("Straße"),
        QStringLiteral("ÀÉ and ASCII"),
        QStringLiteral("\U0001F600 SMILE"),
        QStringLiteral("ΣΊΣΥΦΟΣ"),
        QString(60, u'Z') + QStringLiteral("é"),
    };
    const auto cipher = GetDatabaseCipher();
    // FoldedTitle is given the generation along with the cipher, so that a title kept under
    // another key can be told from a current one.
    const std::uint32_t generation = CTitleSortKey::Generation(cipher);
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        CRecord record;
        record.SetValueText(0, title);
        // The first call has nothing kept to use and makes the title; the second, after the IsKept
        // check, finds it kept and must give the same text.
        EXPECT_EQ(record.FoldedTitle(*cipher, generation).toString(), record.GetValueText(0).toCaseFolded());
        EXPECT_TRUE(record.TitleSortKey().IsKept());
        EXPECT_EQ(record.FoldedTitle(*cipher, generation).toString(), record.GetValueText(0).toCaseFolded())
            << "taken as kept";
    }
}

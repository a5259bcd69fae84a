// What the record list pane and its index answer on a large wallet, against
// a plain walk over the records: the rows listed and the counts per category
// and type in the filter combos, and the records found by identifier after
// the list changed behind the index's back.
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <map>
#include <random>
#include <unordered_map>

#include "core/INIAppPrefs.h"
#include "controls/VellComboBox.h"
#include "support/RecordViewsFixture.h"
#include "views/RecordIndex.h"
#include "views/RecordListModel.h"
#include "views/RecordListPane.h"
#include "views/SearchEdit.h"

namespace {

class RecordListCounts : public vktest::RecordViewsTest
{
protected:
    // n more records of every type and category (none, one that is gone),
    // some deleted, straight into the list.
    void AddMany(int n)
    {
        std::mt19937 random(5);
        const CUID types[] = {logins->GetUID(), loyalty->GetUID(), CUID(), gone};
        const CUID categories[] = {personal->GetUID(), travel->GetUID(), CUID(), gone};
        for (int i = 0; i < n; ++i) {
            auto* r = new CRecord;
            r->SetUID(CUID::New());
            r->SetDUID(1000 + i);
            r->SetValueText(0, QString("Record %1 %2").arg(i).arg(random() % 3 ? "plain" : "marked"));
            r->SetTypeUID(types[random() % 4]);
            r->SetCategoryUID(categories[random() % 4]);
            r->SetDeleted(random() % 10 == 0);
            wallet->GetRecordList().AddItem(r);
        }
    }

    // Entry identifier -> count, as a combo shows them ("All …" under the
    // all-items identifier).
    static std::map<std::string, int> Shown(QComboBox* combo)
    {
        std::map<std::string, int> counts;
        for (int i = 0; i < combo->count(); ++i) {
            const QString text = combo->itemText(i);
            const qsizetype open = text.lastIndexOf(u'(');
            counts[combo->itemData(i).toString().toStdString()] = text.mid(open + 1).chopped(1).toInt();
        }
        return counts;
    }

    // The same by a plain walk over `records`: byCategory counts the records
    // of the type filter per category, else those of the category filter per
    // type; every live item of the list has its entry, and so does unfiled.
    std::map<std::string, int> Walked(const std::vector<const CRecord*>& records, bool byCategory)
    {
        const CUID typeFilter = Prefs()->GetTypeFilter();
        const CUID categoryFilter = Prefs()->GetCategoryFilter();
        const CBaseList& items = byCategory ? static_cast<const CBaseList&>(wallet->GetCategoryList())
                                            : static_cast<const CBaseList&>(wallet->GetTypesList());
        std::map<std::string, int> counts;
        counts[CUID::FormatHex(CUID::AllItems())] = 0;
        counts[CUID::FormatHex(CUID())] = 0;
        for (int i = 0; i < items.GetCount(); ++i)
            if (!items.GetAt(i)->IsDeleted())
                counts[CUID::FormatHex(items.GetAt(i)->GetUID())] = 0;
        for (const CRecord* r : records) {
            if (r->IsDeleted())
                continue;
            const CUID& other = byCategory ? r->GetTypeUID() : r->GetCategoryUID();
            const CUID& own = byCategory ? r->GetCategoryUID() : r->GetTypeUID();
            if (!((byCategory ? typeFilter : categoryFilter) == CUID::AllItems() ||
                  other == (byCategory ? typeFilter : categoryFilter)))
                continue;
            ++counts[CUID::FormatHex(CUID::AllItems())];
            if (const auto it = counts.find(CUID::FormatHex(own)); it != counts.end())
                ++it->second;
        }
        return counts;
    }

    std::vector<const CRecord*> AllRecords()
    {
        std::vector<const CRecord*> records;
        for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i)
            records.push_back(static_cast<const CRecord*>(wallet->GetRecordList().GetAt(i)));
        return records;
    }

    const CUID gone = CUID::New();
};

TEST_F(RecordListCounts, RowsAndFilterCountsAreThoseOfAPlainWalkForEveryFilter)
{
    // Enough records for the walks to be split over threads.
    AddMany(40000);
    const struct
    {
        const char* name;
        CUID type;
        CUID category;
    } filters[] = {
        {"all", CUID::AllItems(), CUID::AllItems()},
        {"one type", loyalty->GetUID(), CUID::AllItems()},
        {"one category", CUID::AllItems(), travel->GetUID()},
        {"both", logins->GetUID(), personal->GetUID()},
        {"unfiled category", CUID::AllItems(), CUID()},
        {"untyped, unfiled", CUID(), CUID()},
    };
    for (const auto& filter : filters) {
        SCOPED_TRACE(filter.name);
        Prefs()->SetTypeFilter(filter.type);
        Prefs()->SetCategoryFilter(filter.category);
        CRecordListPane pane(host, wallet);
        pane.InitList();

        std::vector<CUID> listed;
        for (const CRecord* r : AllRecords())
            if (r->IsInView(filter.type, filter.category))
                listed.push_back(r->GetUID());
        EXPECT_EQ(pane.Model()->Rows(), listed);
        EXPECT_EQ(Shown(pane.CategoryCombo()), Walked(AllRecords(), true));
        EXPECT_EQ(Shown(pane.TypeCombo()), Walked(AllRecords(), false));

        // A search: the counts cover what it found.
        pane.SearchBox()->setText(QStringLiteral("marked"));
        pane.ShowPendingRecord(); // the typing pauses
        std::vector<const CRecord*> found;
        for (const CUID& uid : pane.Model()->Rows())
            found.push_back(Find(uid));
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(Shown(pane.CategoryCombo()), Walked(found, true));
        EXPECT_EQ(Shown(pane.TypeCombo()), Walked(found, false));
        pane.SearchBox()->setText(QString());
        pane.ShowPendingRecord(); // the typing pauses
        EXPECT_EQ(Shown(pane.CategoryCombo()), Walked(AllRecords(), true));
    }
}

// The combos count from what they kept of each record: a record's type,
// category or deleted mark changed in place (its time stamp left as it was),
// a record gone and the list sorted otherwise, each between two keystrokes or
// between a search and a recount, shows in the counts at once.
// A keystroke changes the counts the filter combos show in place: their
// entries stay, their lists are not made anew; a category added since is
// there at the next refill.
TEST_F(RecordListCounts, AKeystrokeChangesTheFilterCountsInPlace)
{
    AddMany(300);
    CRecordListPane pane(host, wallet);
    pane.InitList();
    QSignalSpy categoriesRemoved(pane.CategoryCombo()->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy typesRemoved(pane.TypeCombo()->model(), &QAbstractItemModel::rowsRemoved);
    for (const QString& text : {QStringLiteral("marked"), QStringLiteral("plain"), QString()}) {
        pane.SearchBox()->setText(text);
        pane.ShowPendingRecord(); // the typing pauses
        std::vector<const CRecord*> found;
        for (const CUID& uid : pane.Model()->Rows())
            found.push_back(Find(uid));
        EXPECT_EQ(Shown(pane.CategoryCombo()), Walked(found, true)) << text.toStdString();
        EXPECT_EQ(Shown(pane.TypeCombo()), Walked(found, false)) << text.toStdString();
    }
    EXPECT_EQ(categoriesRemoved.count(), 0);
    EXPECT_EQ(typesRemoved.count(), 0);

    auto* garden = new CCategoryItem;
    garden->SetNameText("Garden");
    ASSERT_TRUE(wallet->AddCategory(garden));
    pane.RefillAndSelect(CUID());
    EXPECT_EQ(Shown(pane.CategoryCombo()), Walked(AllRecords(), true));
    EXPECT_EQ(Shown(pane.CategoryCombo()).count(CUID::FormatHex(garden->GetUID())), 1u);
}

TEST_F(RecordListCounts, CountsFollowRecordsChangedInPlaceBetweenKeystrokes)
{
    AddMany(40000);
    CRecordList& list = wallet->GetRecordList();
    CRecordListPane pane(host, wallet);
    pane.InitList();
    // Identifiers are unique here: one look-up table for the whole list.
    const auto byUid = [&] {
        std::unordered_map<CUID, const CRecord*, CUIDHash> records;
        for (const CRecord* r : AllRecords())
            records.emplace(r->GetUID(), r);
        return records;
    };
    const auto found = [&] {
        const auto records = byUid();
        std::vector<const CRecord*> rows;
        for (const CUID& uid : pane.Model()->Rows())
            rows.push_back(records.at(uid));
        return rows;
    };
    const auto expectCounts = [&](const std::vector<const CRecord*>& records) {
        EXPECT_EQ(Shown(pane.CategoryCombo()), Walked(records, true));
        EXPECT_EQ(Shown(pane.TypeCombo()), Walked(records, false));
    };
    const auto record = [&](int i) { return static_cast<CRecord*>(list.GetAt(i)); };
    // Each changes every sixth record from `from` on.
    const std::pair<const char*, std::function<void(int)>> changes[] = {
        {"categories", [&](int from) { for (int i = from; i < 6000; i += 6) record(i)->SetCategoryUID(travel->GetUID()); }},
        {"types", [&](int from) { for (int i = from; i < 6000; i += 6) record(i)->SetTypeUID(CUID()); }},
        {"deleted marks",
         [&](int from) { for (int i = from; i < 6000; i += 6) record(i)->SetDeleted(!record(i)->IsDeleted()); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        pane.SearchBox()->setText(QStringLiteral("marked"));
        pane.ShowPendingRecord(); // the typing pauses
        expectCounts(found());
        change(0);
        pane.SearchBox()->setText(QStringLiteral("marke"));
        pane.ShowPendingRecord(); // the typing pauses
        expectCounts(found());
        change(1);
        pane.SearchBox()->setText(QString());
        pane.ShowPendingRecord(); // the typing pauses
        expectCounts(AllRecords());
    }

    // Records gone and the rest in another order after the search: the
    // recount finds each result where it stands now.
    pane.SearchBox()->setText(QStringLiteral("marked"));
    pane.ShowPendingRecord(); // the typing pauses
    const std::vector<CUID> shown = pane.Model()->Rows();
    const auto before = byUid();
    for (std::size_t k = 0; k < shown.size(); k += 9)
        const_cast<CRecord*>(before.at(shown[k]))->SetCategoryUID(personal->GetUID());
    {
        auto lock = wallet->LockItems();
        list.Sort(CRecordList::kSortName, true);
    }
    std::vector<std::unique_ptr<CBaseItem>> removed;
    for (int i = 0; i < 100; ++i)
        removed.emplace_back(list.RemoveItem(list.GetAt(i * 13)->GetUID()));
    std::vector<const CRecord*> left;
    const auto records = byUid();
    for (const CUID& uid : shown)
        if (const auto it = records.find(uid); it != records.end())
            left.push_back(it->second);
    ASSERT_LT(left.size(), shown.size());
    pane.FillFilterCombos();
    expectCounts(left);
}

// The index answers the record with an identifier that stands first in the
// list now (an identifier may stand twice), whatever happened to the list
// since the index last looked: records dropped, the list sorted otherwise,
// records added, a record given another identifier.
TEST_F(RecordListCounts, TheIndexFindsTheFirstRecordOfAnIdentifierAfterEveryChange)
{
    AddMany(5000);
    CRecordList& list = wallet->GetRecordList();
    // Identifiers standing twice.
    for (int i = 0; i < 40; ++i) {
        auto* twin = new CRecord;
        twin->SetUID(list.GetAt(i * 97)->GetUID());
        twin->SetDUID(90000 + i);
        list.AddItem(twin);
    }
    CRecordIndex index(wallet);
    const auto check = [&] {
        std::vector<CUID> asked;
        std::vector<int> want;
        for (int i = 0; i < list.GetCount(); ++i) {
            const CUID uid = list.GetAt(i)->GetUID();
            int first = 0;
            while (!(list.GetAt(first)->GetUID() == uid))
                ++first;
            asked.push_back(uid);
            want.push_back(first);
        }
        for (int i = 0; i < 20; ++i) {
            asked.push_back(CUID::New());  // in no record
            want.push_back(-1);
        }
        EXPECT_EQ(index.PositionsOf(asked), want);
        for (std::size_t k = 0; k < asked.size(); k += 7) {
            const CLockedRecord found = index.Find(asked[k]);
            EXPECT_EQ(found.get(), want[k] < 0 ? nullptr : list.GetAt(want[k])) << k;
        }
        EXPECT_FALSE(index.Find(CUID()));
    };
    check();

    const std::pair<const char*, std::function<void()>> changes[] = {
        {"records dropped",
         [&] {
             for (int i = 0; i < 300; ++i)
                 delete list.RemoveItem(list.GetAt((i * 31) % list.GetCount())->GetUID());
         }},
        {"sorted otherwise", [&] { list.Sort(CRecordList::kSortName, true); }},
        {"records added",
         [&] {
             for (int i = 0; i < 400; ++i) {
                 auto* r = new CRecord;
                 r->SetUID(CUID::New());
                 list.AddItem(r);
             }
         }},
        {"an identifier changed", [&] { list.GetAt(17)->SetUID(CUID::New()); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        change();
        check();
    }
}

}  // namespace

// The record list pane on the fixture wallet: filters with their counts,
// search and type-ahead, sort kept in the preferences, check marks that
// belong to records, Move and Delete written to the wallet file.
#include <QMenu>
#include <QTest>

#include "core/INIAppPrefs.h"
#include "controls/IconListCtrl.h"
#include "controls/ColorBGButton.h"
#include "controls/VellComboBox.h"
#include "views/PngButton.h"
#include "support/RecordViewsFixture.h"
#include "views/RecordListModel.h"
#include "views/RecordListPane.h"
#include "views/SearchEdit.h"

namespace {

class RecordListPaneTest : public vktest::RecordViewsTest
{
protected:
    std::unique_ptr<CRecordListPane> MakePane()
    {
        auto pane = std::make_unique<CRecordListPane>(host, wallet);
        pane->InitList();
        pane->resize(320, 480);
        pane->show();
        return pane;
    }
    static QStringList ComboTexts(QComboBox* combo)
    {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    }
    QStringList Titles(CRecordListPane& pane)
    {
        QStringList titles;
        for (const CUID& uid : pane.Model()->Rows())
            titles << Find(uid)->GetValueText(0);
        return titles;
    }
    // Typed, then a pause: the form and the counts follow.
    void Search(CRecordListPane& pane, const QString& text)
    {
        pane.SearchBox()->setText(text);
        pane.ShowPendingRecord();
    }
    void ChooseFilter(QComboBox* combo, const QString& prefix)
    {
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemText(i).startsWith(prefix)) {
                combo->setCurrentIndex(i);
                emit combo->activated(i);
                return;
            }
        FAIL() << "no entry " << prefix.toStdString();
    }
};

TEST_F(RecordListPaneTest, FiltersListAndCountLiveRecordsWithUnfiled)
{
    auto pane = MakePane();
    EXPECT_EQ(pane->Model()->rowCount(), 4) << "the deleted record is never listed";
    const QStringList categories = ComboTexts(pane->CategoryCombo());
    EXPECT_EQ(categories.first(), "All Categories (4)");
    EXPECT_TRUE(categories.contains("Personal (2)"));
    EXPECT_TRUE(categories.contains("Travel (1)"));
    EXPECT_EQ(categories.last(), "Unfiled (1)");
    EXPECT_TRUE(ComboTexts(pane->TypeCombo()).contains("Loyalty (1)"));
    EXPECT_EQ(host.LastShown(), pane->GetCurrentRecord()) << "the first record is handed to the frame";

    ChooseFilter(pane->CategoryCombo(), "Unfiled");
    EXPECT_EQ(Titles(*pane), QStringList{"Loose Note"});
    EXPECT_TRUE(Prefs()->GetCategoryFilter().IsNull()) << "the filter is kept in the preferences";
    EXPECT_EQ(pane->CategoryCombo()->currentText(), "Unfiled (1)");
    EXPECT_EQ(ComboTexts(pane->TypeCombo()).first(), "All Types (1)") << "type counts follow the category filter";

    ChooseFilter(pane->CategoryCombo(), "Travel");
    EXPECT_EQ(Titles(*pane), QStringList{"Ferry Pass"});

    // A filter naming an item that no longer exists falls back to all items.
    Prefs()->SetCategoryFilter(CUID::New());
    auto fresh = MakePane();
    EXPECT_EQ(fresh->Model()->rowCount(), 4);
    EXPECT_EQ(Prefs()->GetCategoryFilter(), CUID::AllItems());
    EXPECT_EQ(fresh->CategoryCombo()->currentIndex(), 0);
}

TEST_F(RecordListPaneTest, SearchFindsMaskedValuesAndNotesAndNarrowsAndClears)
{
    auto pane = MakePane();
    struct Case
    {
        QString text;
        QStringList titles;
    };
    const Case cases[] = {
        {"TIDE-77", {"Harbor Bank"}},           // a masked password, any case
        {"gate code", {"Harbor Bank"}},         // the notes
        {"fer", {"Ferry Pass", "Loose Note"}},  // a title and another record's notes
        {"ferry", {"Ferry Pass", "Loose Note"}},
        {"ferry p", {"Ferry Pass"}},            // narrowing the last result
        {"quill", {"Mail Account"}},            // a text that does not hold the last one
        {"zz-none", {}},
    };
    for (const Case& c : cases) {
        Search(*pane, c.text);
        QStringList titles = Titles(*pane);
        titles.sort();
        EXPECT_EQ(titles, c.titles) << c.text.toStdString();
        EXPECT_TRUE(pane->IsSearchActive());
    }
    EXPECT_TRUE(host.LastShown().IsNull()) << "no result shows no record";
    EXPECT_EQ(pane->CategoryCombo()->itemText(0), "All Categories (0)") << "counts cover the results";

    Search(*pane, "ferry");
    // Type-ahead compares descriptions among the search results, any case.
    EXPECT_EQ(pane->Model()->FindTypeAhead("LOO", 0), Titles(*pane).indexOf("Loose Note"));
    EXPECT_EQ(pane->Model()->FindTypeAhead("harbor", 0), -1) << "not among the results";

    Search(*pane, "");
    EXPECT_FALSE(pane->IsSearchActive());
    EXPECT_EQ(pane->Model()->rowCount(), 4);
    EXPECT_EQ(pane->CategoryCombo()->itemText(0), "All Categories (4)");

    // An edit the list is told about is searched by its new text.
    Find(mail)->SetValueText(2, "Velvet-5512");
    pane->RefillAndSelect(mail);
    Search(*pane, "velvet");
    EXPECT_EQ(Titles(*pane), QStringList{"Mail Account"});
}

TEST_F(RecordListPaneTest, SortColumnAndDirectionAreKeptInThePreferences)
{
    auto pane = MakePane();
    pane->OnSortCommand(0);
    const QStringList first = Titles(*pane);
    pane->OnSortCommand(0); // the same column again flips the direction
    QStringList reversed = first;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(Titles(*pane), reversed);
    EXPECT_EQ(Prefs()->GetSortColumn(), 0);
    const int direction = Prefs()->GetSortDescending();
    pane->OnSortCommand(1); // another column keeps the direction
    EXPECT_EQ(Prefs()->GetSortColumn(), 1);
    EXPECT_EQ(Prefs()->GetSortDescending(), direction);

    CRecordListPane again(host, wallet); // a new pane starts from the preferences
    again.OnSortCommand(1);
    EXPECT_NE(Prefs()->GetSortDescending(), direction);
}

TEST_F(RecordListPaneTest, CheckMarksBelongToRecordsAcrossSearchAndRefill)
{
    auto pane = MakePane();
    pane->ToggleCheckMode();
    ASSERT_TRUE(pane->IsCheckMode());
    EXPECT_EQ(pane->SelectAllButton()->text(), "Select All");
    const int mailRow = pane->Model()->RowOf(mail);
    pane->ListCtrl()->ToggleCheck(mailRow);

    // A refill in another order and a search that hides the record must not
    // move the check to whatever record now sits at that row.
    pane->OnSortCommand(0);
    pane->ToggleCheckMode(); // the sort left check mode: check again
    pane->ListCtrl()->ToggleCheck(pane->Model()->RowOf(mail));
    pane->RefillAndSelect(CUID());
    Search(*pane, "ferry");
    EXPECT_TRUE(pane->GetCheckedRecords().empty()) << "the checked record is not shown";
    EXPECT_FALSE(pane->IsCheckMode());

    Search(*pane, "");
    pane->ToggleCheckMode();
    pane->ListCtrl()->ToggleCheck(pane->Model()->RowOf(mail));
    Search(*pane, "a");
    EXPECT_EQ(pane->GetCheckedRecords(), std::vector<CUID>{mail});

    // Select All turns into Unselect All and back.
    pane->ToggleCheckMode();
    pane->OnSelectAll();
    EXPECT_EQ(pane->SelectAllButton()->text(), "Unselect All");
    EXPECT_EQ(pane->ListCtrl()->GetCheckedCount(), pane->Model()->rowCount());
    pane->OnSelectAll();
    EXPECT_EQ(pane->ListCtrl()->GetCheckedCount(), 0);
}

TEST_F(RecordListPaneTest, MoveMenuCarriesIdentitiesAndMovesAreWrittenAtOnce)
{
    auto pane = MakePane();
    std::unique_ptr<QMenu> menu(pane->BuildMoveMenu(nullptr));
    const QList<QAction*> sub = menu->actions();
    ASSERT_EQ(sub.size(), 2);
    QAction* toTravel = nullptr;
    QAction* toLoyalty = nullptr;
    for (QAction* a : sub[0]->menu()->actions())
        if (a->text() == "Travel")
            toTravel = a;
    for (QAction* a : sub[1]->menu()->actions())
        if (a->text() == "Loyalty")
            toLoyalty = a;
    ASSERT_TRUE(toTravel && toLoyalty);
    EXPECT_EQ(UIDFromHexString(toTravel->data().toString().toStdString()), travel->GetUID());
    EXPECT_EQ(sub[1]->menu()->actions().size(), 17) << "every live type, none of the categories";

    Find(bank)->SetCustom(1);
    Find(bank)->SetSynced(true);
    pane->ToggleCheckMode();
    pane->ListCtrl()->ToggleCheck(pane->Model()->RowOf(bank));
    pane->ListCtrl()->ToggleCheck(pane->Model()->RowOf(loose));
    toTravel->trigger();
    EXPECT_FALSE(pane->IsCheckMode());
    EXPECT_FALSE(Find(bank)->IsSynced());
    EXPECT_EQ(host.syncs, 1);
    ASSERT_FALSE(host.refreshed.empty());

    pane->ToggleCheckMode();
    pane->ListCtrl()->ToggleCheck(pane->Model()->RowOf(bank));
    toLoyalty->trigger();
    EXPECT_FALSE(Find(bank)->IsCustom()) << "the record takes the type's labels again";

    auto fresh = Reopen();
    for (const CUID& uid : {bank, loose})
        EXPECT_EQ(FindIn(*fresh, uid)->GetCategoryUID(), travel->GetUID());
    EXPECT_EQ(FindIn(*fresh, bank)->GetTypeUID(), loyalty->GetUID());
    EXPECT_EQ(FindIn(*fresh, mail)->GetCategoryUID(), personal->GetUID()) << "an unchecked record stays";
}

// "Set Type" with a type deleted while the menu was open: the records lose
// the type but keep its labels, mask and icon, so nothing hidden shows.
TEST_F(RecordListPaneTest, SetTypeToATypeDeletedMeanwhileKeepsTheLayoutTheRecordsShow)
{
    auto pane = MakePane();
    std::unique_ptr<QMenu> menu(pane->BuildMoveMenu(nullptr));
    QAction* toLoyalty = nullptr;
    for (QAction* a : menu->actions()[1]->menu()->actions())
        if (a->text() == "Loyalty")
            toLoyalty = a;
    ASSERT_NE(toLoyalty, nullptr);
    loyalty->SetDeleted(true);
    ASSERT_TRUE(wallet->UpdateType(loyalty));

    pane->ToggleCheckMode();
    pane->ListCtrl()->ToggleCheck(pane->Model()->RowOf(bank));
    toLoyalty->trigger();
    auto fresh = Reopen();
    const CRecord* r = FindIn(*fresh, bank);
    EXPECT_TRUE(r->GetTypeUID().IsNull());
    EXPECT_TRUE(r->IsCustom());
    EXPECT_EQ(r->GetMask(), logins->GetMask());
    EXPECT_EQ(r->GetIconID(), logins->GetIconID());
    EXPECT_EQ(r->GetFieldDisplayText(2, true), "****") << "the password stays hidden";
}

TEST_F(RecordListPaneTest, DeleteMarksTheCurrentRecordAndSelectionCountsViews)
{
    auto pane = MakePane();
    const int row = pane->Model()->RowOf(mail);
    const int views = Find(mail)->GetViewCount();
    pane->ListCtrl()->setCurrentIndex(pane->Model()->index(row));
    EXPECT_EQ(host.LastShown(), mail);
    EXPECT_EQ(Find(mail)->GetViewCount(), views + 1);
    ASSERT_EQ(pane->GetCurrentRecord(), mail);

    pane->DeleteCurrentRecord();
    EXPECT_TRUE(Find(mail)->IsDeleted()) << "kept in the list so the next upload carries the deletion";
    EXPECT_FALSE(Find(mail)->IsSynced());
    EXPECT_EQ(host.syncs, 1);
    pane->RefillAndSelect(CUID());
    EXPECT_EQ(pane->Model()->RowOf(mail), -1);
    auto fresh = Reopen();
    EXPECT_TRUE(FindIn(*fresh, mail)->IsDeleted());
}

} // namespace

// The types view's two panes: listing and searching, showing, editing and
// saving a type, and deleting one; a refused save leaves the wallet file as
// it was.
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "TypesFixture.h"
#include "support/StampClock.h"
#include "controls/ColorBGButton.h"
#include "controls/IconListCtrl.h"
#include "controls/VellComboBox.h"
#include "core/DatabaseObj.h"
#include "core/TypeItem.h"
#include "views/PngButton.h"
#include "views/RecordDetailsForm.h"
#include "views/RecordToolbar.h"
#include "views/SearchEdit.h"
#include "views/TypeEdit.h"
#include "views/TypesDetailsPane.h"
#include "views/TypesListPane.h"

namespace {

using namespace vktest;

// Both panes stand in one real window and are wired to each other: a click in the list drives the
// details pane, and a save there drives the list. The tests act through the controls and then
// compare the panes, the wallet in memory and the wallet file opened anew.
class TypesPanesTest : public TypesViewsTest
{
protected:
    void SetUp() override
    {
        TypesViewsTest::SetUp();
        view.resize(900, 700);
        auto* row = new QHBoxLayout(&view);
        list = new CTypesListPane(wallet);
        details = new CTypesDetailsPane(host, wallet);
        list->SetIcons(&icons48);
        details->SetIcons(&icons64);
        // The layout makes both panes children of view, which deletes them. As view belongs to
        // this class, they go before the icon lists of the base class that they were given.
        row->addWidget(list, 2);
        row->addWidget(details, 3);
        // As the frame wires them.
        QObject::connect(list, &CTypesListPane::typeChosen, details,
                         [this](const CUID& t) { details->ShowType(t, t.IsNull()); });
        // A save made while moving to another type only refreshes the rows, so the type just
        // clicked stays selected. A plain save may change the sorted place of the type, so the
        // list is filled again and the saved type selected.
        QObject::connect(details, &CTypesDetailsPane::typeSaved, list, [this](const CUID& t, bool switching) {
            if (switching)
                list->RefreshRows();
            else
                list->RefillAndSelect(t);
        });
        // As a loaded wallet holds them.
        wallet->GetTypesList().Sort();
        view.show();
        view.activateWindow();
        // The tests start editing by giving a field the focus, which works only in an active
        // window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
        // Comes after the connections, because the type the list chooses here reaches the details
        // pane through typeChosen.
        list->ResetList();
    }

    QStringList Names() const
    {
        QStringList names;
        // Rows() gives only ids, so the names are looked up with the wallet's items locked until
        // the last one is copied.
        const auto lock = wallet->LockItems();
        for (const CUID& uid : list->Rows())
            names << static_cast<const CTypeItem*>(wallet->GetTypesList().FindByUID(uid))->GetNameText();
        return names;
    }
    QString ShownName() const { return details->NameEdit()->text(); }
    void Click(int row)
    {
        // visualRect is in viewport coordinates, and the viewport is also what takes the mouse
        // events of an item view. The row counts among those listed now, so a search changes which
        // type it means.
        const QRect r = list->ListCtrl()->visualRect(list->ListCtrl()->model()->index(row, 0));
        QTest::mouseClick(list->ListCtrl()->viewport(), Qt::LeftButton, {}, r.center());
    }
    STypeEdit Stored(const CUID& uid)
    {
        // Reads the type from a wallet opened anew, so a change that is only in memory does not
        // show. The values are copied out while fresh still holds the type; a missing type fails
        // the test and gives empty values.
        auto fresh = Reopen();
        const auto* t = static_cast<const CTypeItem*>(fresh->GetTypesList().FindAnyByUID(uid));
        EXPECT_NE(t, nullptr);
        return t ? STypeEdit::From(*t) : STypeEdit{};
    }
    int StoredTypeCount() { return Reopen()->GetTypesList().GetCount(); }

    QWidget view;
    CTypesListPane* list = nullptr;
    CTypesDetailsPane* details = nullptr;
};

TEST_F(TypesPanesTest, TheListSearchesInAnyCaseAndRemembersTheLastClickedType)
{
    EXPECT_EQ(Names().size(), 17);
    EXPECT_EQ(Names().first(), "Bank Accounts");
    EXPECT_EQ(list->SearchBox()->placeholderText(), "You have 17 types. Type to search...");
    // Nothing was clicked yet: the list chose its first row itself.
    EXPECT_EQ(ShownName(), "Bank Accounts");
    EXPECT_FALSE(list->AddButton()->isVisible());

    const int loyaltyRow = static_cast<int>(Names().indexOf("Loyalty"));
    Click(loyaltyRow);
    EXPECT_EQ(ShownName(), "Loyalty");

    list->SearchBox()->setText("lO");
    // The text matches anywhere in the name, whatever the case: "Clothes", "Loyalty" and "Logins"
    // each contain "lo".
    EXPECT_EQ(Names(), (QStringList{"Clothes Size", "Loyalty", "Web Logins"}));
    EXPECT_EQ(ShownName(), "Clothes Size"); // the first hit is shown
    Click(2);
    EXPECT_EQ(ShownName(), "Web Logins");
    // Row 1 of the three hits is Loyalty. This is the last click before the box is cleared, so the
    // full list must come back with Loyalty selected.
    Click(1);

    list->SearchBox()->clear();
    EXPECT_EQ(Names().size(), 17);
    EXPECT_EQ(list->SelectedType(), loyalty->GetUID());
    EXPECT_EQ(ShownName(), "Loyalty");
}

TEST_F(TypesPanesTest, ClickingIntoTheTypeStartsEditingAndSaveStoresIt)
{
    Click(static_cast<int>(Names().indexOf("Loyalty")));
    CRecordToolbar* bar = details->Toolbar();
    EXPECT_TRUE(bar->TrashButton()->isVisible());
    EXPECT_FALSE(bar->SaveButton()->isVisible());
    EXPECT_FALSE(bar->DuplicateButton()->isVisible());

    // The focus alone starts editing. LabelEdit counts from 1, so field 3 is labels[2] in the
    // stored type.
    details->LabelEdit(3)->setFocus();
    EXPECT_TRUE(details->IsEditMode());
    EXPECT_TRUE(bar->SaveButton()->isVisible());
    EXPECT_TRUE(bar->CancelButton()->isVisible());
    EXPECT_FALSE(bar->TrashButton()->isVisible());
    EXPECT_FALSE(bar->ShareButton()->isVisible());

    // A mask box clicked in view mode keeps its click.
    details->CancelEdit();
    QTest::mouseClick(details->MaskBox(5), Qt::LeftButton);
    EXPECT_TRUE(details->IsEditMode());
    EXPECT_TRUE(details->MaskBox(5)->isChecked());

    // Taken before the save, as the lower bound for the time stamp the save gives the type.
    const std::int32_t before = vktest::EarliestStamp();
    details->LabelEdit(3)->setText("Points");
    details->NameEdit()->setText("Rewards");
    ASSERT_TRUE(details->Save());
    EXPECT_FALSE(details->IsEditMode());
    EXPECT_EQ(host.syncs, 1);
    const STypeEdit stored = Stored(loyalty->GetUID());
    EXPECT_EQ(stored.name, "Rewards");
    EXPECT_EQ(stored.labels[2], "Points");
    // MaskBox counts from 1 too: box 5 is bit 4, value 16. It was set by the click that started
    // editing, so entering edit mode must not load the boxes again over that click.
    EXPECT_EQ(stored.mask & (1 << 4), 1 << 4);
    // A saved type must count as not synced, or the next sync would have no reason to send it.
    EXPECT_FALSE(loyalty->IsSynced());
    EXPECT_GE(loyalty->GetTimeStamp(), before);
    // The list takes the new name at its sorted place and keeps it shown.
    EXPECT_EQ(list->SelectedType(), loyalty->GetUID());
    EXPECT_EQ(Names().indexOf("Rewards"), Names().indexOf("Prescriptions") + 1);
}

TEST_F(TypesPanesTest, ARefusedSaveLeavesTheWalletAsItWas)
{
    // New types and renames alike: the name is checked against the live
    // types and "Unfiled"; tags anywhere are refused; nothing of a refused
    // save stays in the type, in memory or in the file.
    const QString empty = "Type name cannot be empty.";
    const QString taken = StringTableText(35);
    const QString unsafe = StringTableText(260);
    // A label of 0 means that no label is edited. "web LOGINS" clashes with "Web Logins" in
    // another case, and "&lt;style" is a tag in escaped form. "Loyalty Plus" is a good name with a
    // bad label, so the name must not be kept when the label is refused.
    const struct {
        bool newType;
        const char* name;
        int label;
        const char* labelText;
        QString message;
    } cases[] = {
        {true, "web LOGINS", 0, "", taken},
        {true, "Unfiled", 0, "", taken},
        {true, "", 0, "", empty},
        {false, "Servers", 0, "", taken},
        {false, "UNFILED", 0, "", taken},
        {false, "", 0, "", empty},
        {false, "<script>", 0, "", unsafe},
        {false, "Loyalty Plus", 2, "<img src=x>", unsafe},
        {true, "Library", 9, "&lt;style", unsafe},
    };
    // A copy of the values, since loyalty points to the live type that a save would change.
    const STypeEdit before = STypeEdit::From(*loyalty);
    const int typesBefore = StoredTypeCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.newType ? "new " : "rename ") + c.name + " / " + c.labelText);
        // Forgets the messages of the case before, so that exactly one message is expected below.
        prompts.Clear();
        if (c.newType)
            details->ShowType(CUID(), true);
        else
            details->ShowType(loyalty->GetUID(), true);
        details->NameEdit()->setText(QString::fromUtf8(c.name));
        if (c.label)
            details->LabelEdit(c.label)->setText(QString::fromUtf8(c.labelText));
        EXPECT_FALSE(details->Save());
        EXPECT_EQ(prompts.ShownTexts(), QStringList{c.message});
        EXPECT_TRUE(details->IsEditMode()); // the user's text stays to be mended
        EXPECT_EQ(details->NameEdit()->text(), QString::fromUtf8(c.name));
        details->CancelEdit();
        EXPECT_EQ(STypeEdit::From(*loyalty).name, before.name);
        // Writes the type as it is in memory. Had the refused save left a name or label in it,
        // this write would carry it into the file, where the checks below would find it.
        ASSERT_TRUE(wallet->UpdateType(loyalty)); // a later write of the type
        const STypeEdit stored = Stored(loyalty->GetUID());
        EXPECT_EQ(stored.name, before.name);
        EXPECT_EQ(stored.labels, before.labels);
        EXPECT_EQ(StoredTypeCount(), typesBefore);
    }
    // No case got as far as asking the host for a sync.
    EXPECT_EQ(host.syncs, 0);
}

TEST_F(TypesPanesTest, ANewTypeGetsItsDefaultsAndIsAddedStamped)
{
    // A null id stands for a type that does not exist yet; true opens it in edit mode.
    details->ShowType(CUID(), true);
    EXPECT_EQ(ShownName(), "New Type Name");
    EXPECT_EQ(details->LabelEdit(1)->text(), "Field 1");
    EXPECT_EQ(details->ChosenIcon(), 24);
    EXPECT_TRUE(details->Toolbar()->SaveButton()->isVisible());

    // The step is queued before the click, because the chooser runs inside the click and needs its
    // answer there. It calls accept itself, since the runner only passes on the dialog's result.
    Expect<CChooseIconDlg>([](CChooseIconDlg& chooser) {
        EXPECT_EQ(chooser.GetSelectedIconId(), 24);
        chooser.SetSelectedIcon(7);
        chooser.accept();
    });
    QTest::mouseClick(details->IconButton(), Qt::LeftButton);
    EXPECT_EQ(details->ChosenIcon(), 7);
    details->NameEdit()->setText("Library Cards");
    const std::int32_t before = vktest::EarliestStamp();
    ASSERT_TRUE(details->Save());
    // The pane moves from the null id to the id of the added type, so a second save would change
    // this type and not add another.
    const CUID added = details->ShownType();
    ASSERT_FALSE(added.IsNull());
    EXPECT_FALSE(details->IsNewType());
    EXPECT_EQ(list->SelectedType(), added);
    const STypeEdit stored = Stored(added);
    EXPECT_EQ(stored.name, "Library Cards");
    EXPECT_EQ(stored.iconId, 7);
    // Only the name and the icon were changed, so the tenth label is stored with its default text.
    EXPECT_EQ(stored.labels[9], StringTableText(249));
    const auto* t = static_cast<const CTypeItem*>(wallet->GetTypesList().FindByUID(added));
    EXPECT_FALSE(t->IsSynced());
    EXPECT_GE(t->GetTimeStamp(), before);

    // Cancel drops an unsaved new type and shows the listed one again.
    details->ShowType(CUID(), true);
    details->CancelEdit();
    EXPECT_FALSE(details->IsNewType());
    // The 17 types of the start and Library Cards make 18; the cancelled one was not stored.
    EXPECT_EQ(StoredTypeCount(), 18);
}

TEST_F(TypesPanesTest, LeavingAnEditedTypeOffersToSaveIt)
{
    Click(static_cast<int>(Names().indexOf("Loyalty")));
    details->NameEdit()->setFocus();
    details->NameEdit()->setText("Club Cards");
    // Queued first, because the question is asked while the click is still being handled.
    prompts.QueueAnswer(kPromptYes);
    Click(0);
    EXPECT_EQ(prompts.ShownTexts(), QStringList{StringTableText(36)});
    EXPECT_EQ(ShownName(), "Bank Accounts");
    // The save happens in the middle of the switch, and the list must not jump back to the saved
    // type.
    EXPECT_EQ(list->SelectedType(), TypeNamed(*wallet, "Bank Accounts")->GetUID());
    EXPECT_EQ(Stored(loyalty->GetUID()).name, "Club Cards");
    EXPECT_TRUE(Names().contains("Club Cards"));

    // No leaves the type as stored.
    details->LabelEdit(1)->setFocus();
    details->LabelEdit(1)->setText("Sort code");
    prompts.QueueAnswer(kPromptNo);
    // Bank Accounts is row 0, so row 1 leaves it and the question comes again.
    Click(1);
    EXPECT_EQ(Stored(TypeNamed(*wallet, "Bank Accounts")->GetUID()).labels[0], "Description");
}

TEST_F(TypesPanesTest, DeletingATypeUnfilesItsRecordsAndKeepsItDeleted)
{
    Click(static_cast<int>(Names().indexOf("Web Logins")));
    ASSERT_TRUE(list->DeleteSelectedType());
    EXPECT_FALSE(Names().contains("Web Logins"));
    auto fresh = Reopen();
    // The deleted type stays in the file, marked as deleted and not synced, so that the deletion
    // itself can still be sent to other devices.
    const CBaseItem* gone = fresh->GetTypesList().FindByUID(logins->GetUID());
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(gone->IsDeleted());
    EXPECT_FALSE(gone->IsSynced());
    for (const CUID& r : {bank, mail, loose}) {
        const CRecord* record = FindIn(*fresh, r);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->GetTypeUID().IsNull());
    }

    // A new record never lands on the deleted type, though it is still the
    // default one.
    CRecordDetailsForm form(host, wallet);
    form.NewRecord();
    EXPECT_EQ(form.TypeCombo()->currentText(), "Unfiled");
}

} // namespace

// The types view in the main frame: reached from the navigation pane, with
// "Add Type" on the caption bar and the toolbar's Save and Trash routed to
// it; and Edit Categories, whose changes reach the records view's filter.
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "RecordsFrameFixture.h"
#include "controls/ColorBGButton.h"
#include "controls/IconListBox.h"
#include "controls/VellComboBox.h"
#include "core/CategoryItem.h"
#include "core/TypeItem.h"
#include "shell/AnchorPane.h"
#include "shell/InfoBar.h"
#include "shell/MainFrame.h"
#include "shell/TypesFrameView.h"
#include "shell/VellSplitterWnd.h"
#include "views/DefineCategoryDlg.h"
#include "views/EditItemsDlg.h"
#include "views/PngButton.h"
#include "views/RecordToolbar.h"
#include "views/SearchEdit.h"
#include "views/TypesDetailsPane.h"
#include "views/TypesListPane.h"

using namespace frametest;

namespace {

// Drives a real main frame and checks that the types list, the details pane and the wallet file
// agree. The fixture registers the types view on top of the records fixture; a test then makes the
// frame, opens the view and acts through widgets or frame commands. Prompts are scripted: an
// answer is queued before the action that asks, and the shown texts are compared afterwards. What
// must last is read from a reopened wallet, not from the one the frame holds.
class TypesFrameTest : public RecordsFrameTest {
protected:
    void SetUp() override
    {
        RecordsFrameTest::SetUp();
        CTypesFrameView::Register();
    }
    void TearDown() override
    {
        // The reverse of SetUp: the registration is shared by the whole process, so it is
        // withdrawn here before the base fixture goes, and later tests start without the types
        // view.
        UnregisterFrameView(kViewTypes);
        RecordsFrameTest::TearDown();
    }
    // Null while another view is current. The helpers below use the result unchecked, so a test
    // must have opened the types view first.
    CTypesFrameView* Types() { return dynamic_cast<CTypesFrameView*>(frame->CurrentView()); }
    QString ShownName() { return Types()->DetailsPane()->NameEdit()->text(); }
    // Searches the rows the list pane shows, not the wallet's own list: a deleted type stays in
    // the wallet but must no longer count as listed.
    bool Listed(const QString& name)
    {
        // The items found belong to the wallet, so the lock covers the whole walk, including the
        // reading of each name.
        const auto lock = wallet->LockItems();
        for (const CUID& uid : Types()->ListPane()->Rows())
            if (static_cast<const CTypeItem*>(wallet->GetTypesList().FindByUID(uid))->GetNameText() == name)
                return true;
        return false;
    }
};

TEST_F(TypesFrameTest, TheTypesViewAddsSavesAndTrashesTypes)
{
    CMainFrame& f = MakeFrame();
    f.NavigationPane()->List()->setCurrentRow(CAnchorPane::kEntryEditTypes);
    QApplication::processEvents(); // the entry's action runs once the pick is over
    // Fatal, because everything after this dereferences Types().
    ASSERT_NE(Types(), nullptr);
    EXPECT_EQ(f.GetActiveView(), kViewTypes);
    EXPECT_EQ(f.InnerSplitter()->widget(0), Types()->ListPane());
    EXPECT_EQ(f.InnerSplitter()->widget(1), Types()->DetailsPane());
    EXPECT_EQ(f.CaptionBar()->Button()->text(), QStringLiteral("  Add Type "));
    EXPECT_EQ(ShownName(), "Bank Accounts");

    // "Add Type", then the toolbar's Save.
    f.OnCommand(vk::cmd::ID_CAPTION_BUTTON);
    CTypesDetailsPane* details = Types()->DetailsPane();
    EXPECT_TRUE(details->IsNewType());
    EXPECT_EQ(ShownName(), "New Type Name");
    details->NameEdit()->setText("Boats");
    QTest::mouseClick(details->Toolbar()->SaveButton(), Qt::LeftButton);
    EXPECT_FALSE(details->IsEditMode());
    EXPECT_TRUE(Listed("Boats"));
    // Kept by UID, so the type can still be looked up in the file once its row is gone.
    const CUID boats = Types()->ListPane()->SelectedType();
    EXPECT_EQ(ShownName(), "Boats");
    EXPECT_NE(Reopen()->GetTypesList().FindByUID(boats), nullptr);

    // Trash asks first; No keeps the type.
    prompts.QueueAnswer(kPromptNo);
    // The question is asked and answered inside the click, which is why the answer had to be
    // queued before it.
    QTest::mouseClick(details->Toolbar()->TrashButton(), Qt::LeftButton);
    EXPECT_EQ(prompts.ShownTexts().back(),
              vktest::StringTableText(14) + QStringLiteral("\n\n\u201CBoats\u201D"));
    EXPECT_TRUE(Listed("Boats"));
    prompts.QueueAnswer(kPromptYes);
    QTest::mouseClick(details->Toolbar()->TrashButton(), Qt::LeftButton);
    EXPECT_FALSE(Listed("Boats"));
    // Deleting marks the type and leaves it in the file: the lookup still finds it, now with its
    // deleted flag set.
    EXPECT_TRUE(Reopen()->GetTypesList().FindByUID(boats)->IsDeleted());

    // Leaving an edited type offers to save it.
    details->NameEdit()->setFocus();
    details->NameEdit()->setText("Banking");
    // Drops the two Trash questions, so the comparison below sees exactly one text, the offer to
    // save.
    prompts.Clear();
    prompts.QueueAnswer(kPromptYes);
    ASSERT_TRUE(f.ShowRecordsView(0));
    EXPECT_EQ(prompts.ShownTexts(), QStringList{vktest::StringTableText(36)});
    EXPECT_NE(Reopen()->GetTypesList().FindByName("Banking"), nullptr);
}

// The types view has one current type: keys move the list's highlight as a
// click does and the details pane shows the type under it, a search
// highlights the type it shows, a Ctrl+click leaves the highlight where it
// is, and Trash asks about the type the pane shows, by name, and deletes
// that one alone.
TEST_F(TypesFrameTest, TheHighlightAndTheDetailsPaneShowOneType)
{
    CMainFrame& f = MakeFrame();
    ASSERT_TRUE(f.ShowTypesView());
    CTypesListPane* list = Types()->ListPane();
    CIconListCtrl* rows = list->ListCtrl();
    // Gives an empty name for a UID the wallet does not hold.
    auto nameOf = [this](const CUID& uid) {
        const auto lock = wallet->LockItems();
        const CBaseItem* t = wallet->GetTypesList().FindByUID(uid);
        return t ? static_cast<const CTypeItem*>(t)->GetNameText() : QString();
    };
    // Compares the selection, the current row and the details pane after each step. A fatal
    // assertion in here leaves the lambda and not the test, so later steps still run; the trace
    // names the step that failed.
    auto expectOne = [&](const char* where) {
        SCOPED_TRACE(where);
        // Lets any update still waiting in the event queue reach both panes before they are
        // compared.
        QApplication::processEvents();
        const QModelIndexList selected = rows->selectionModel()->selectedIndexes();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(rows->currentIndex().row(), selected.first().row());
        // The row number indexes Rows() directly, so Rows() has to keep the order of the list on
        // screen.
        const CUID highlighted = list->Rows()[static_cast<std::size_t>(selected.first().row())];
        EXPECT_EQ(Types()->DetailsPane()->ShownType(), highlighted);
        EXPECT_EQ(ShownName(), nameOf(highlighted));
    };
    expectOne("opened");
    rows->setFocus();
    QTest::keyClick(rows, Qt::Key_Down);
    expectOne("Down");
    // The view opens with row 0 highlighted, so one Down must give row 1.
    EXPECT_EQ(rows->currentIndex().row(), 1);
    QTest::keyClick(rows, Qt::Key_End);
    expectOne("End");
    QTest::keyClick(rows, Qt::Key_Home);
    QTest::keyClick(rows, Qt::Key_Down);
    QTest::keyClick(rows, Qt::Key_Down);
    expectOne("Home, Down, Down");
    const QRect current = rows->visualRect(rows->currentIndex());
    // In a list with extended selection, a Ctrl+click on the selected row would deselect it;
    // expectOne would then find no selection instead of one.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, Qt::ControlModifier, current.center());
    expectOne("Ctrl+click");

    list->SearchBox()->setFocus();
    // The filter may remove the highlighted row, and the highlight and the pane must then move
    // together to a row that is still shown.
    QTest::keyClicks(list->SearchBox(), QStringLiteral("c"));
    expectOne("a search");
    list->SearchBox()->clear();
    expectOne("the search emptied");
    rows->setFocus();
    QTest::keyClick(rows, Qt::Key_End);
    QTest::keyClick(rows, Qt::Key_Up);
    expectOne("End, Up");

    // The UID and the name are taken before Trash, since the pane moves on to another type
    // afterwards.
    const CUID shown = Types()->DetailsPane()->ShownType();
    const QString name = nameOf(shown);
    prompts.Clear();
    prompts.QueueAnswer(kPromptYes);
    f.OnTrash();
    EXPECT_EQ(prompts.ShownTexts(),
              QStringList{vktest::StringTableText(14) + QStringLiteral("\n\n\u201C%1\u201D").arg(name)});
    auto file = Reopen();
    int deleted = 0;
    // Counts over the whole file: a total of 1, together with the lookup by UID below, shows that
    // no other type was deleted along with it.
    for (int i = 0; i < file->GetTypesList().GetCount(); ++i)
        deleted += file->GetTypesList().GetAt(i)->IsDeleted();
    EXPECT_EQ(deleted, 1);
    EXPECT_TRUE(file->GetTypesList().FindByUID(shown)->IsDeleted());
    expectOne("after Trash");
}

// Runs the categories command with real dialogs but no modal loop: the frame calls the hook, the
// hook's OnNew opens the define dialog, and the modal runner fills that in and accepts it.
TEST_F(TypesFrameTest, EditCategoriesRefillsTheRecordsViewsFilter)
{
    FrameHooks().runEditCategories = [this](QWidget* parent) {
        CEditItemsDlg edit(wallet, CBaseItem::kListCategories, parent);
        edit.OnNew();
        // This result tells the frame whether the categories changed.
        return edit.Changed();
    };
    // Takes the place of exec() for each dialog opened from here on. One of another class is left
    // untouched and returns its current result.
    vk::SetModalRunner([](QDialog& dialog) {
        if (auto* define = qobject_cast<CDefineCategoryDlg*>(&dialog)) {
            define->NameEdit()->setText("Garden");
            define->OnOK();
        }
        return dialog.result();
    });
    CMainFrame& f = MakeFrame();
    ASSERT_EQ(List()->CategoryCombo()->findText("Garden"), -1);
    f.NavigationPane()->List()->setCurrentRow(CAnchorPane::kEntryEditCategories);
    QApplication::processEvents();
    // The entry opens a dialog and no view of its own, so the records view must still be the
    // active one.
    EXPECT_EQ(f.GetActiveView(), kViewRecords);
    // Matched by its start, so any text after the name in the entry does not matter.
    EXPECT_NE(List()->CategoryCombo()->findText("Garden", Qt::MatchStartsWith), -1);
}

TEST_F(TypesFrameTest, TypesViewPicture)
{
    CResourceImageList icons64(64);
    icons64.LoadFolder(vktest::BinDir() + QStringLiteral("/icons/64px"), true);
    CMainFrame& f = MakeFrame();
    f.SetRecordIcons(&icons, &icons64);
    f.resize(1200, 760);
    ASSERT_TRUE(f.ShowTypesView());
    CIconListCtrl* rows = Types()->ListPane()->ListCtrl();
    // Index 3 is the fourth row. The click goes to the centre of its rectangle, in viewport
    // coordinates, as a user's would.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(3, 0)).center());
    EXPECT_EQ(ShownName(), "Credit Cards");
    QApplication::processEvents();
    const QImage picture = f.grab().toImage();
    EXPECT_TRUE(vktest::HasDetail(picture));
    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    // Saving a picture does not create folders, so the gallery has to exist first.
    QDir().mkpath(dir);
    EXPECT_TRUE(picture.save(dir + QStringLiteral("/types-view.png")));
    Types()->DetailsPane()->LabelEdit(2)->setFocus();
    // Shows the selected type again in edit mode for the second picture.
    Types()->DetailsPane()->ShowType(Types()->ListPane()->SelectedType(), true);
    QApplication::processEvents();
    EXPECT_TRUE(f.grab().toImage().save(dir + QStringLiteral("/types-view-edit.png")));
}

} // namespace

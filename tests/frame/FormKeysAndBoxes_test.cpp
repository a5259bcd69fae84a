// The record form and the types view by real input: a pick in a read-only
// form's category or type box is the edit's first change; keyboard users
// start, type, save and cancel an edit by Tab, the keys, Ctrl+S and Esc; the
// arrow keys walk the types list and stay in it; a box the form hides under
// a key or press does nothing; and the list with the keyboard focus shows
// it.
#include "RecordRefillFixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QDir>
#include <QImage>
#include <QToolButton>

#include "controls/ColorBGButton.h"
#include "controls/IconListCtrl.h"
#include "controls/VellComboBox.h"
#include "controls/VellEditCtrl.h"
#include "core/TypeItem.h"
#include "shell/TypesFrameView.h"
#include "views/FieldWnd.h"
#include "views/RecordToolbar.h"
#include "views/SearchEdit.h"
#include "views/TypesDetailsPane.h"
#include "views/TypesListPane.h"

using namespace frametest;

namespace {

class FormKeysAndBoxesTest : public RecordRefillTest
{
protected:
    void SetUp() override
    {
        RecordRefillTest::SetUp();
        CTypesFrameView::Register();
    }
    void TearDown() override
    {
        frame.reset();
        UnregisterFrameView(kViewTypes);
        RecordRefillTest::TearDown();
    }

    void MakeActiveFrame()
    {
        MakeFrame();
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
    }

    // A key as a user presses it: to whatever holds the focus.
    void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "no window holds the focus";
        QTest::keyClick(focused, key, modifiers);
        QApplication::processEvents();
    }
    void TypeText(const QString& text)
    {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClicks(focused, text);
    }

    // Tab from the list until one of the form's boxes holds the focus;
    // no read-only value of the form may take it on the way (it would take
    // keys that go nowhere).
    void TabToABox(bool back = false)
    {
        for (int i = 0; i < 16; ++i) {
            Press(Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
            QWidget* focused = QApplication::focusWidget();
            if (focused == Form()->CategoryCombo() || focused == Form()->TypeCombo())
                return;
            ASSERT_FALSE(qobject_cast<CVellEditCtrl*>(focused) && Form()->isAncestorOf(focused) &&
                         !Form()->IsEditMode())
                << "Tab reached a read-only value of the form, in a "
                << focused->parentWidget()->metaObject()->className();
        }
        FAIL() << "Tab never reached a box of the form";
    }

    QString StoredValue(const CUID& uid, int n)
    {
        auto file = Reopen();
        const CRecord* r = FindIn(*file, uid);
        return r ? r->GetValueText(n) : QString();
    }
    CUID StoredCategory(const CUID& uid)
    {
        auto file = Reopen();
        const CRecord* r = FindIn(*file, uid);
        return r ? r->GetCategoryUID() : CUID();
    }
    CUID StoredType(const CUID& uid)
    {
        auto file = Reopen();
        const CRecord* r = FindIn(*file, uid);
        return r ? r->GetTypeUID() : CUID();
    }
};

// A click on the box and a pick from its list, or Tab onto the box and Down:
// the edit starts with the pick, and Save (the button, or Ctrl+S) stores it.
TEST_F(FormKeysAndBoxesTest, APickInAReadOnlyBoxIsTheEditsFirstChange)
{
    struct Case
    {
        const char* road;
        bool categoryBox;
        bool byKeyboard;
    };
    const Case cases[] = {
        {"click the category box, pick", true, false},
        {"click the type box, pick", false, false},
        {"Tab onto the category box, Down", true, true},
        {"Shift+Tab onto the type box, Down", false, true},
    };
    MakeActiveFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        const CUID record = c.categoryBox ? bank : mail;
        ClickRecord(record);
        ASSERT_FALSE(Form()->IsEditMode());
        CVellComboBox* box = c.categoryBox ? Form()->CategoryCombo() : Form()->TypeCombo();
        const QString before = box->currentText();
        QString picked;
        if (c.byKeyboard) {
            // The category box comes after the list, the type box before it.
            TabToABox(!c.categoryBox);
            ASSERT_TRUE(Form()->IsEditMode()) << "a box taking the focus starts the edit";
            ASSERT_EQ(QApplication::focusWidget(), box);
            ASSERT_EQ(box->currentIndex() + 1 < box->count(), true);
            picked = box->itemText(box->currentIndex() + 1);
            Press(Qt::Key_Down);
        } else {
            QTest::mouseClick(box, Qt::LeftButton);
            ASSERT_TRUE(box->view()->isVisible()) << "the box's list opens";
            ASSERT_TRUE(Form()->IsEditMode()) << "the box's focus started the edit";
            QAbstractItemView* view = box->view();
            const int row = box->findText(c.categoryBox ? QStringLiteral("Travel") : QStringLiteral("Loyalty"));
            ASSERT_GE(row, 0);
            picked = box->itemText(row);
            // The list takes no release that closely follows its opening.
            QTest::qWait(QApplication::doubleClickInterval() + 50);
            const QModelIndex index = view->model()->index(row, 0);
            view->scrollTo(index);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
            QApplication::processEvents();
        }
        ASSERT_NE(picked, before);
        EXPECT_EQ(box->currentText(), picked) << "the box keeps the pick";
        if (c.byKeyboard)
            Press(Qt::Key_S, Qt::ControlModifier);
        else
            QTest::mouseClick(Form()->Toolbar()->SaveButton(), Qt::LeftButton);
        Settle();
        ASSERT_FALSE(Form()->IsEditMode());
        auto lock = wallet->LockItems();
        const CUID stored = c.categoryBox ? StoredCategory(record) : StoredType(record);
        const QString storedName = c.categoryBox ? wallet->GetCategoryList().GetNameByUID(stored)
                                                 : wallet->GetTypesList().GetNameByUID(stored);
        EXPECT_EQ(storedName, picked) << "Save stored the pick";
    }
}

// Tab from the list reaches a box, which starts the edit; Tab walks the
// form's values; keys type, Ctrl+S saves, Esc throws an edit away.
TEST_F(FormKeysAndBoxesTest, KeyboardUsersStartTypeSaveAndCancelAnEdit)
{
    MakeActiveFrame();
    ClickRecord(mail);
    ASSERT_EQ(List()->ListCtrl(), QApplication::focusWidget()) << "a shown record gives the list the focus";
    const QString login = StoredValue(mail, 1);

    // Tab until the first field's value, which the form's tab list puts
    // after the icon and the description.
    auto tabToFirstField = [this] {
        TabToABox();
        ASSERT_TRUE(Form()->IsEditMode());
        for (int i = 0; i < 4 && QApplication::focusWidget() != Form()->Field(1)->ValueEdit(); ++i)
            Press(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), Form()->Field(1)->ValueEdit());
    };
    tabToFirstField();
    TypeText(QStringLiteral("kb"));
    EXPECT_EQ(Form()->Field(1)->GetValue(), login + QStringLiteral("kb"));
    Press(Qt::Key_S, Qt::ControlModifier);
    Settle();
    EXPECT_FALSE(Form()->IsEditMode()) << "Ctrl+S ends the edit";
    EXPECT_EQ(StoredValue(mail, 1), login + QStringLiteral("kb"));

    ClickRecord(mail);
    tabToFirstField();
    TypeText(QStringLiteral("zz"));
    Press(Qt::Key_Escape);
    EXPECT_FALSE(Form()->IsEditMode()) << "Esc ends the edit";
    EXPECT_EQ(Form()->Field(1)->GetValue(), login + QStringLiteral("kb"));
    EXPECT_EQ(StoredValue(mail, 1), login + QStringLiteral("kb"));
    EXPECT_EQ(Form()->GetShownRecord(), mail);
}

// Down and Up walk the types list, each key showing its type read-only;
// the focus stays in the list and no edit starts.
TEST_F(FormKeysAndBoxesTest, ArrowKeysInTheTypesListStayInTheList)
{
    MakeActiveFrame();
    ASSERT_TRUE(frame->ShowTypesView());
    auto* types = dynamic_cast<CTypesFrameView*>(frame->CurrentView());
    ASSERT_NE(types, nullptr);
    CIconListCtrl* rows = types->ListPane()->ListCtrl();
    ASSERT_GE(rows->model()->rowCount(), 4);
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->visualRect(rows->model()->index(0, 0)).center());
    QApplication::processEvents();
    const std::pair<Qt::Key, int> keys[] = {{Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Down, 3}, {Qt::Key_Up, 2}};
    for (const auto& [key, row] : keys) {
        SCOPED_TRACE(row);
        Press(key);
        EXPECT_EQ(QApplication::focusWidget(), rows) << "the list keeps the focus";
        EXPECT_EQ(rows->currentIndex().row(), row);
        EXPECT_FALSE(types->DetailsPane()->IsEditMode()) << "no edit starts";
        EXPECT_EQ(types->DetailsPane()->ShownType(), types->ListPane()->Rows()[static_cast<std::size_t>(row)]);
    }
}

// Up and Down typed into the search box move the list's current record,
// which the form shows, and the keys stay in the box: typing goes on into
// the search, whose results the keys then walk, also before its pause.
TEST_F(FormKeysAndBoxesTest, UpAndDownInTheSearchBoxMoveTheListAndTheKeysStay)
{
    MakeActiveFrame();
    ClickRecord(List()->Model()->UIDAt(0));
    Press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), SearchBox()) << "Ctrl+F reaches the search box";
    ASSERT_GE(List()->Model()->rowCount(), 3);
    auto expectOnRow = [this](int row) {
        EXPECT_EQ(QApplication::focusWidget(), SearchBox()) << "the keys stay in the search box";
        ExpectListAndFormOn(List()->Model()->UIDAt(row));
    };
    const std::pair<Qt::Key, int> walk[] = {
        {Qt::Key_Up, 0}, {Qt::Key_Down, 1}, {Qt::Key_Down, 2}, {Qt::Key_Up, 1}};
    for (const auto& [key, row] : walk) {
        SCOPED_TRACE(row);
        Press(key);
        expectOnRow(row);
    }
    const int last = List()->Model()->rowCount() - 1;
    for (int i = 0; i < last + 2; ++i)
        Press(Qt::Key_Down);
    expectOnRow(last);

    // Typing goes on in the box; Down walks the search's results before the
    // typing pauses, and the form follows the key, not the pause.
    TypeText(QStringLiteral("a"));
    EXPECT_EQ(SearchBox()->text(), QStringLiteral("a"));
    ASSERT_TRUE(List()->IsRecordPending());
    ASSERT_GE(List()->Model()->rowCount(), 2) << "the search lists two records or more";
    const int current = List()->ListCtrl()->currentIndex().row();
    Press(Qt::Key_Down);
    EXPECT_FALSE(List()->IsRecordPending());
    expectOnRow(std::min(current + 1, List()->Model()->rowCount() - 1));
    TypeText(QStringLiteral("b"));
    EXPECT_EQ(SearchBox()->text(), QStringLiteral("ab"));
}

// Keys typed into the search list nothing; before the typing pauses the
// form still shows the record before. A press on its box first shows what
// the list shows (nothing): the box, hidden by that, opens no list and puts
// no icon on the empty form.
TEST_F(FormKeysAndBoxesTest, ABoxTheFormHidesUnderAPressDoesNothing)
{
    MakeActiveFrame();
    for (bool categoryBox : {true, false}) {
        SCOPED_TRACE(categoryBox ? "the category box" : "the type box");
        Search(QString());
        ClickRecord(bank);
        CVellComboBox* box = categoryBox ? Form()->CategoryCombo() : Form()->TypeCombo();
        SearchBox()->setFocus();
        QTest::keyClicks(SearchBox(), QStringLiteral("qqzz"));
        ASSERT_TRUE(List()->IsRecordPending());
        ASSERT_EQ(Form()->GetShownRecord(), bank) << "the form still shows the record before";
        QTest::mouseClick(box, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_TRUE(Form()->GetShownRecord().IsNull());
        EXPECT_FALSE(box->view()->isVisible()) << "a hidden box opened its list";
        EXPECT_TRUE(Form()->IconButton()->isHidden()) << "the empty form shows an icon";
        EXPECT_FALSE(Form()->IsEditMode());
        if (box->view()->isVisible())
            box->hidePopup();
    }
}

} // namespace

namespace {

// The list with the keyboard focus frames its current row (or itself, on
// no row); the highlight alone looks the same wherever the focus is.
TEST_F(FormKeysAndBoxesTest, TheListWithTheFocusShowsAFocusFrame)
{
    MakeActiveFrame();
    CIconListCtrl* view = List()->ListCtrl();
    auto framePixels = [view] {
        const QImage picture = view->viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                n += picture.pixelColor(x, y) == CIconListDelegate::FocusFrame();
        return n;
    };
    ClickRecord(bank);
    ASSERT_EQ(QApplication::focusWidget(), view);
    const QRect row = view->visualRect(view->currentIndex());
    EXPECT_GE(framePixels(), 2 * row.width()) << "Tab or a click into the list shows where the keys go";
    SearchBox()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(framePixels(), 0) << "the focus elsewhere: no frame";
    // Tab back to the list from the search box's neighbours.
    for (int i = 0; i < 8 && QApplication::focusWidget() != view; ++i)
        Press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), view);
    EXPECT_GE(framePixels(), 2 * row.width());
    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    EXPECT_TRUE(frame->grab().toImage().save(dir + QStringLiteral("/records-list-focus-frame.png")));
}

// Every stop Tab reaches in the main window, read-only and in an edit, looks
// other while it holds the keyboard focus than without it.
TEST_F(FormKeysAndBoxesTest, EveryTabStopShowsThatItHoldsTheFocus)
{
    MakeActiveFrame();
    ClickRecord(bank);
    QStringList unmarked;
    std::vector<QWidget*> seen;
    for (int i = 0; i < 60; ++i) {
        Press(Qt::Key_Tab);
        QWidget* stop = QApplication::focusWidget();
        ASSERT_NE(stop, nullptr) << "Tab left the window";
        if (std::find(seen.begin(), seen.end(), stop) != seen.end())
            break; // around once
        seen.push_back(stop);
        // The caret of a text blinks: a text shows it at once on the focus.
        const QImage focused = stop->grab().toImage();
        frame->RecordsView()->ListPane()->ListCtrl()->setFocus();
        QApplication::processEvents();
        if (stop == QApplication::focusWidget())
            continue;
        const QImage without = stop->grab().toImage();
        stop->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        if (focused == without) {
            QString name = QString::fromLatin1(stop->metaObject()->className()) + QStringLiteral(" in ") +
                           QString::fromLatin1(stop->parentWidget()->metaObject()->className());
            if (auto* button = qobject_cast<QAbstractButton*>(stop); button && !button->text().isEmpty())
                name += QStringLiteral(" \"") + button->text() + u'"';
            unmarked << name;
        }
    }
    EXPECT_GE(seen.size(), 8u);
    EXPECT_TRUE(unmarked.isEmpty()) << "no focus mark on: " << unmarked.join(QStringLiteral(", ")).toStdString();
}

} // namespace

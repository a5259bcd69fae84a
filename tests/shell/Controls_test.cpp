// The shell's shared controls: buttons, separator, combo box, icon lists,
// bars, splitter, about box and the message-box prompts.
#include "support/QtTestApp.h"

#include "controls/ColorBGButton.h"
#include "controls/ColoredButton.h"
#include "controls/IconListBox.h"
#include "controls/IconListCtrl.h"
#include "controls/ResourceImageList.h"
#include "controls/Separator.h"
#include "controls/SupportSettings.h"
#include "controls/ToggleButton.h"
#include "controls/VellComboBox.h"
#include "core/GuiServices.h"
#include "core/Utilities.h"
#include "shell/AboutDlg.h"
#include "shell/InfoBar.h"
#include "shell/MessageBoxPrompts.h"
#include "shell/VellSplitterWnd.h"
#include "shell/VellVisualManagerWindows.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// The widget is rendered off screen, so it need not be shown first. The point is read in image
// pixels, which match the widget's own coordinates only at a device pixel ratio of 1.
QColor PixelAt(QWidget& w, QPoint p)
{
    return w.grab().toImage().pixelColor(p);
}

// The colours are read from the painted result, the sinking from FaceRect alone.
TEST(ColorBGButton, DisabledFaceIsWashedOutAndPressedTextSinks)
{
    CColorBGButton b;
    b.setText(QStringLiteral("NEXT"));
    b.resize(120, 32);
    EXPECT_EQ(PixelAt(b, {3, 3}), QColor(0, 127, 255));
    b.setEnabled(false);
    // The washed colour is the enabled face moved half way to white: red (0 + 255) / 2 = 127,
    // green (127 + 255) / 2 = 191, while blue is already 255. The tolerance of 2 on red and green
    // takes up rounding.
    const QColor washed = PixelAt(b, {3, 3});
    EXPECT_NEAR(washed.red(), 127, 2);
    EXPECT_NEAR(washed.green(), 191, 2);
    EXPECT_EQ(washed.blue(), 255);
    // The same rectangle goes in both times, so the pressed face must start exactly one pixel
    // lower than the unpressed one.
    EXPECT_EQ(CColorBGButton::FaceRect(QRect(0, 0, 120, 32), true).top(),
              CColorBGButton::FaceRect(QRect(0, 0, 120, 32), false).top() + 1);
}

TEST(ColoredButton, BorderTurnsBluishWhilePressed)
{
    EXPECT_EQ(CColoredButton::BorderColors(false).first, QColor(240, 240, 240));
    EXPECT_EQ(CColoredButton::BorderColors(true).second, QColor(200, 200, 250));
    CColoredButton b;
    b.SetFaceColor(QColor(250, 250, 250));
    b.setText(QStringLiteral("Copy"));
    b.resize(80, 26);
    // A point near the left edge lies inside the border but clear of the centred caption, so it
    // shows the plain face colour.
    EXPECT_EQ(PixelAt(b, {10, 10}), QColor(250, 250, 250));
}

// The button flips its own state on a click and must still let the ordinary clicked signal out,
// since the owner acts on that signal.
TEST(ToggleButton, EveryClickFlipsItAndStillReachesTheOwner)
{
    CToggleButton t(343, 344);
    t.setText(QStringLiteral("Select"));
    t.resize(90, 28);
    QSignalSpy clicks(&t, &QAbstractButton::clicked);
    QTest::mouseClick(&t, Qt::LeftButton);
    EXPECT_EQ(t.GetState(), 1);
    EXPECT_EQ(t.TextColor(), QColor(0, 127, 255));
    QTest::mouseClick(&t, Qt::LeftButton);
    EXPECT_EQ(t.GetState(), 0);
    EXPECT_EQ(clicks.size(), 2);
    // Switched on and then disabled: the palette's disabled colour has to win over the blue that
    // state 1 gave above.
    t.SetState(1);
    t.setEnabled(false);
    EXPECT_EQ(t.TextColor(), t.palette().color(QPalette::Disabled, QPalette::WindowText));
}

TEST(Separator, LinePlacementFollowsTheControlsShape)
{
    // The line stops 2 pixels short of each end and sits at half the thickness, rounded up. For
    // 100 x 3 that gives x from 2 to 99 - 2 = 97 and y = (3 + 1) / 2 = 2. For the last case the
    // offsets count from the rectangle's corner: x from 5 + 2 = 7 to 44 - 2 = 42, and y = 7 + 1 =
    // 8.
    struct Case
    {
        QRect client;
        QLine line;
    } cases[] = {
        {{0, 0, 10, 10}, {2, 5, 7, 5}},  // square: horizontal
        {{0, 0, 100, 3}, {2, 2, 97, 2}}, // 3 high: second row below the top
        {{0, 0, 3, 50}, {2, 2, 2, 47}},  // taller than wide: vertical
        {{5, 7, 40, 1}, {7, 8, 42, 8}},  // 1 high: the row below it
    };
    for (const Case& c : cases)
        EXPECT_EQ(CSeparator::LineFor(c.client), c.line) << c.client.width() << "x" << c.client.height();

    // The parent alone differs between the two separators: one that sits directly on a dialog
    // fills its background, one on a plain widget does not.
    QDialog dlg;
    QWidget page;
    CSeparator onDialog(&dlg);
    CSeparator onPage(&page);
    EXPECT_TRUE(onDialog.FillsBackground());
    EXPECT_FALSE(onPage.FillsBackground());
    // At 60 x 3 the line runs along row 2 from x = 2 to 57, so the pixel (10, 2) must carry the
    // line colour.
    onDialog.resize(60, 3);
    EXPECT_EQ(onDialog.grab().toImage().pixelColor(10, 2), CSeparator::LineColor());
}

// The delegate is called directly with a hand-made option, so neither the size nor the drawing
// depends on an open list.
TEST(VellComboBox, OwnerDrawnItemsAreTallAndTheNoItemIndexDrawsNothing)
{
    CVellComboBox combo;
    combo.SetOwnerDrawn(true);
    combo.addItems({QStringLiteral("Business"), QStringLiteral("Personal")});
    CVellComboBoxDelegate delegate;
    QStyleOptionViewItem opt;
    opt.rect = QRect(0, 0, 150, 60);
    EXPECT_EQ(delegate.sizeHint(opt, combo.model()->index(0, 0)).height(), 60);

    // One flat colour covers the canvas first, so anything painted for the invalid index would
    // stand out as detail.
    QImage canvas(150, 60, QImage::Format_ARGB32);
    canvas.fill(QColor(1, 2, 3));
    QPainter p(&canvas);
    delegate.paint(&p, opt, QModelIndex());
    // The painter is ended before the image is read, and also because an image can have only one
    // active painter at a time; a second one starts on it below.
    p.end();
    EXPECT_FALSE(vktest::HasDetail(canvas));

    canvas.fill(QColor(1, 2, 3));
    opt.state = QStyle::State_Selected;
    QPainter p2(&canvas);
    delegate.paint(&p2, opt, combo.model()->index(1, 0));
    p2.end();
    // The corner pixel is away from the item's text, so it shows the selection background and not
    // a letter.
    EXPECT_EQ(canvas.pixelColor(2, 2), CVellComboBoxDelegate::SelectedBackground());
}

// A long list of tall rows opens no taller than the screen: it shows a
// limited number of rows and scrolls.
TEST(VellComboBox, TheOpenListStaysOnTheScreenAndScrolls)
{
    QWidget holder;
    // The holder owns the combo box and deletes it with itself at the end of the test.
    auto* combo = new CVellComboBox(&holder);
    combo->SetOwnerDrawn(true);
    for (int i = 0; i < 40; ++i)
        combo->addItem(QStringLiteral("Type %1").arg(i));
    combo->setGeometry(10, 10, 200, 40);
    holder.resize(300, 100);
    holder.show();
    // The holder must be laid out and on screen before the list opens, because the popup is placed
    // and sized from the combo box's position.
    QApplication::processEvents();
    combo->showPopup();
    QApplication::processEvents();
    // The view sits inside a separate popup window; that window's height, frame included, is what
    // has to fit the screen.
    QWidget* popup = combo->view()->window();
    ASSERT_TRUE(popup->isVisible());
    const QRect screen = combo->screen()->availableGeometry();
    EXPECT_LE(popup->height(), screen.height());
    // Ten rows plus the popup's frame come to a little more than ten row heights, so the bound is
    // eleven.
    EXPECT_LE(popup->height(), 11 * CVellComboBoxDelegate::ItemHeight()) << "about ten rows at most";
    // A viewport shorter than all 40 rows together means the rest can be reached only by
    // scrolling.
    EXPECT_LT(combo->view()->viewport()->height(), 40 * CVellComboBoxDelegate::ItemHeight());
    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    // Saving a picture does not create missing folders, so the path is made first.
    QDir().mkpath(dir);
    EXPECT_TRUE(popup->grab().save(dir + QStringLiteral("/type-list-open.png")));
    combo->hidePopup();
}

// Rows that also give every key at once (AllKeysRole), as the record
// list's model does; only while the keys are of one length.
class CAllKeysModel : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;
    // The question for every key comes with an invalid index, as it belongs to no single row. Such
    // a call joins the keys in row order without separators, and whoever asks can cut them apart
    // again only by their common length. Any other call goes to the base class. Every row must
    // have an item, since item(r) is used unchecked.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (index.isValid() || role != CIconListCtrl::AllKeysRole)
            return QStandardItemModel::data(index, role);
        QByteArray all;
        for (int r = 0; r < rowCount(); ++r) {
            const QByteArray key = item(r)->data(CIconListCtrl::KeyRole).toByteArray();
            // With r keys joined so far, all.size() / r is their common length: after "ann" and
            // "bob" it is 6 / 2 = 3. A key of another length makes the answer an invalid value,
            // which tells the list to ask row by row. Row 0 has nothing to compare with, and the
            // test of r also avoids dividing by zero.
            if (r > 0 && key.size() != all.size() / r)
                return {};
            all += key;
        }
        return all;
    }
};

// A record list with identities, as the record list pane supplies it.
QStandardItemModel* MakeRows(QObject* parent, const QStringList& keys, bool allKeys = false)
{
    // The parent owns the model and the model owns its items, so a caller that passes the list has
    // nothing to delete.
    auto* model = allKeys ? new CAllKeysModel(parent) : new QStandardItemModel(parent);
    for (const QString& k : keys) {
        // The character 0x00AF divides the parts of a row's text; here each row gets a main part
        // and one further part.
        auto* item = new QStandardItem(k + QChar(0x00AF) + QStringLiteral("detail"));
        item->setData(k.toUtf8(), CIconListCtrl::KeyRole);
        item->setData(21, CIconListCtrl::IconIdRole);
        model->appendRow(item);
    }
    return model;
}

TEST(IconListCtrl, CheckMarksBelongToItemsNotPositions)
{
    CIconListCtrl list;
    QStandardItemModel* model = MakeRows(&list, {"a", "b", "c", "d"});
    list.setModel(model);
    // Checks are kept only while check mode is on, so it is switched on before the first tick.
    list.ToggleCheckMode();
    list.ToggleCheck(1);
    list.ToggleCheck(3);
    EXPECT_EQ(list.GetCheckedCount(), 2);

    // The owner refills the list in another order and without "b".
    model->clear();
    for (const char* k : {"d", "c", "a", "e", "f"}) {
        auto* item = new QStandardItem(QString::fromLatin1(k));
        item->setData(QByteArray(k), CIconListCtrl::KeyRole);
        model->appendRow(item);
    }
    EXPECT_EQ(list.CheckedRows(), QList<int>{0}); // "d" only, now at the top
    // Row 3 was ticked when it held "d". It now holds "e", which nobody ticked, so a check kept by
    // position would show up here.
    EXPECT_FALSE(list.IsChecked(3));
    list.CheckAll();
    // All five present rows count, including "e" and "f", which were not there when the first
    // checks were made.
    EXPECT_EQ(list.GetCheckedCount(), 5);
    list.UncheckAll();
    EXPECT_EQ(list.GetCheckedCount(), 0);

    list.ToggleCheck(2);
    list.ToggleCheckMode(); // leaving forgets the checks
    EXPECT_EQ(list.GetCheckedCount(), 0);
    list.ToggleCheckMode();
    EXPECT_EQ(list.GetCheckedCount(), 0);
}

// The checked rows are kept between asks (a question over 100,000 checked
// records asks more than once): after any change of the model's rows they
// are still the rows whose items are checked, and a tick after the change
// lands on its own row; alike whether the model gives every key at once.
TEST(IconListCtrl, CheckedRowsFollowEveryChangeOfTheRows)
{
    // The cases below hold this by reference, so the one that swaps the model builds the same kind
    // of model as the current run uses.
    bool allKeys = false;
    // Every key in this test has three letters. A key of another length would make the model
    // decline to give all keys at once, and the runs meant for that path would no longer exercise
    // it.
    const auto row = [](const char* key) {
        auto* item = new QStandardItem(QString::fromLatin1(key));
        item->setData(QByteArray(key), CIconListCtrl::KeyRole);
        return item;
    };
    struct SCase
    {
        const char* name;
        std::function<void(QStandardItemModel&, CIconListCtrl&)> change;
    };
    // With "ann" and "cid" ticked in rows 0 and 2, the checked rows afterwards are 0 and 1 once
    // "bob" is removed, 1 and 3 below "zed", 2 and 4 in descending order, 0 alone when "cid"
    // becomes "yan", 2 and 3 after the refill, and 0 and 3 in the other model.
    const SCase cases[] = {
        {"a row removed", [](QStandardItemModel& m, CIconListCtrl&) { m.removeRow(1); }},
        {"a row inserted above", [&](QStandardItemModel& m, CIconListCtrl&) { m.insertRow(0, row("zed")); }},
        {"sorted the other way", [](QStandardItemModel& m, CIconListCtrl&) { m.sort(0, Qt::DescendingOrder); }},
        {"a row's key changed",
         [](QStandardItemModel& m, CIconListCtrl&) { m.item(2)->setData(QByteArray("yan"), CIconListCtrl::KeyRole); }},
        {"refilled", [&](QStandardItemModel& m, CIconListCtrl&) {
             m.clear();
             for (const char* k : {"eve", "xav", "cid", "ann"})
                 m.appendRow(row(k));
         }},
        {"another model", [&](QStandardItemModel&, CIconListCtrl& list) {
             list.setModel(MakeRows(&list, {"cid", "quo", "eve", "ann"}, allKeys));
         }},
    };
    // The expected rows are worked out afresh from each row's present key, without using anything
    // the list has kept. They come in ascending order, so the comparison also checks the order of
    // CheckedRows.
    const auto expected = [](const CIconListCtrl& list, const QSet<QByteArray>& checked) {
        std::vector<int> rows;
        for (int r = 0; r < list.model()->rowCount(); ++r)
            if (checked.contains(list.KeyOf(r)))
                rows.push_back(r);
        return rows;
    };
    // As a vector: two empty lists compare their null data.
    const auto checkedRows = [](const CIconListCtrl& list) {
        const QList<int> rows = list.CheckedRows();
        return std::vector<int>(rows.begin(), rows.end());
    };
    for (const SCase& c : cases) {
        for (const int run : {0, 1, 2, 3}) {
            // The four runs cover both choices in every combination: even runs check all rows and
            // odd ones tick two, while runs 2 and 3 use the model that gives every key at once.
            const bool all = run % 2 == 0, givesAll = run >= 2;
            allKeys = givesAll;
            SCOPED_TRACE(std::string(c.name) + (all ? ", all checked" : ", two ticked") +
                         (givesAll ? ", every key at once" : ""));
            // A new list for each run keeps checks from an earlier case out of this one; its
            // models go with it.
            CIconListCtrl list;
            QStandardItemModel* model = MakeRows(&list, {"ann", "bob", "cid", "dee", "eve"}, givesAll);
            list.setModel(model);
            list.ToggleCheckMode();
            QSet<QByteArray> checked;
            if (all) {
                list.CheckAll();
                checked = {"ann", "bob", "cid", "dee", "eve"};
            } else {
                list.ToggleCheck(0);
                list.ToggleCheck(2);
                checked = {"ann", "cid"};
            }
            // Asking once before the change gives the list the chance to keep its rows. Without
            // this question a stale answer after the change could go unnoticed.
            ASSERT_EQ(checkedRows(list), expected(list, checked));
            c.change(*model, list);
            EXPECT_EQ(checkedRows(list), expected(list, checked));
            EXPECT_EQ(std::size_t(list.GetCheckedCount()), expected(list, checked).size());
            // Row 0 may hold another item by now, so the expected set is flipped by key. In the
            // other model it is "cid": if ticked before, this click clears it and leaves "ann" in
            // row 3.
            const QByteArray first = list.KeyOf(0);
            list.ToggleCheck(0);
            if (checked.contains(first))
                checked.remove(first);
            else
                checked.insert(first);
            EXPECT_EQ(checkedRows(list), expected(list, checked));
            // IsChecked answers for one row at a time and must agree with the list of rows
            // compared just above, also for unchecked rows.
            for (int r = 0; r < list.model()->rowCount(); ++r)
                EXPECT_EQ(list.IsChecked(r), checked.contains(list.KeyOf(r))) << r;
        }
    }
}

TEST(IconListCtrl, RowGeometryFollowsTheLineCount)
{
    CIconListCtrl list;
    CResourceImageList icons(48);
    list.SetFonts(QStringLiteral("Open Sans"), 12);
    list.SetRowLines(1);
    EXPECT_EQ(list.IconSize(), 32);
    EXPECT_EQ(list.Margin(), 4);
    // A one-line row is as high as the taller of icon and text, plus the margin of 4 above and
    // below.
    EXPECT_EQ(list.RowHeight(), std::max(32, list.MainLineHeight()) + 8);
    list.SetRowLines(3);
    EXPECT_EQ(list.IconSize(), 48);
    // This holds before any icons are set: one main line and two secondary ones.
    EXPECT_EQ(list.TextBlockHeight(), list.MainLineHeight() + 2 * list.SecondaryLineHeight());
    list.SetIcons(&icons);
    // With 48 pixel icons the text block may not be lower than the icon, whatever the font's line
    // heights are.
    EXPECT_GE(list.TextBlockHeight(), 48);
    EXPECT_EQ(list.RowHeight(), list.TextBlockHeight() + 20);
    EXPECT_EQ(list.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(IconListCtrl, ThreeLineRowWithEmptySecondPartKeepsTheThirdInPlace)
{
    CIconListCtrl list;
    auto* model = new QStandardItemModel(&list);
    const QChar sep(0x00AF);
    // Two separators in a row leave the second part empty. If the drawing skipped empty parts,
    // "Third line" would move up into the second line's place.
    model->appendRow(new QStandardItem(QStringLiteral("Title") + sep + sep + QStringLiteral("Third line")));
    list.setModel(model);
    list.SetRowLines(3);
    list.resize(300, 200);
    // The row height depends on the number of lines, so the canvas can be made only after
    // SetRowLines.
    QImage canvas(300, list.RowHeight(), QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    QStyleOptionViewItem opt;
    opt.rect = QRect(0, 0, 300, list.RowHeight());
    list.itemDelegate()->paint(&p, opt, model->index(0, 0));
    p.end();
    // Text starts to the right of the 48 pixel icon, with a margin on each side of it. Looking
    // only from there on keeps the icon's area out of the three checks.
    const int x = 48 + 2 * list.Margin();
    const int second = list.Margin() + list.MainLineHeight();
    const int third = second + list.SecondaryLineHeight();
    auto inkIn = [&](int top, int h) { return vktest::HasDetail(canvas.copy(x, top, 200, h)); };
    EXPECT_TRUE(inkIn(list.Margin(), list.MainLineHeight()));
    // The strip leaves out one pixel at its top and one at its bottom, so the edges of letters in
    // the neighbouring lines do not count as text in the empty one.
    EXPECT_FALSE(inkIn(second + 1, list.SecondaryLineHeight() - 2));
    EXPECT_TRUE(inkIn(third, list.SecondaryLineHeight()));
}

namespace {
// Rows of a list (a search's results), counting the indexes the view asks for.
class CCountedRows : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("Row %1").arg(index.row())) : QVariant();
    }
    // Views reach a row through this call, so counting here shows how many rows they touch. The
    // count is mutable because the method is const.
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = {}) const override
    {
        ++asked;
        return QAbstractListModel::index(row, column, parent);
    }
    // A reset makes the view drop its current row and its knowledge of all rows, as when a search
    // puts up new results.
    void SetRows(int rows)
    {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    mutable long asked = 0;

private:
    int m_rows = 0;
};
} // namespace

// A keystroke that lists tens of thousands of rows places every one of them
// at once, yet asks the model only for the rows its paint shows: the rows have
// one height, so the view needs no pass over them. Whatever needs a row far
// down (scrolling to it, the End key, the scroll bar) finds it in place, and
// the scroll bar spans every row.
TEST(IconListCtrl, ALongListPlacesEveryRowAtOnceAskingOnlyForTheRowsShown)
{
    constexpr int kRows = 50000;
    CIconListCtrl list;
    CCountedRows rows;
    list.setModel(&rows);
    list.resize(300, 400);
    list.show();
    // A row counts as shown if any part of it lies inside the viewport. The check asks for an
    // index itself and so adds to the count.
    const auto shown = [&](int row) {
        EXPECT_TRUE(list.viewport()->rect().intersects(list.visualRect(rows.index(row)))) << row;
    };
    rows.SetRows(kRows);
    list.setCurrentIndex(rows.index(0));
    QCoreApplication::processEvents();
    const int maximum = list.verticalScrollBar()->maximum();
    // Later checks compare with this value, so it must first be plausible: a bar covering only the
    // rows placed so far would end far below 25,000.
    ASSERT_GT(maximum, kRows / 2);
    const auto newRows = [&](int fewer) {
        // Counting starts before the reset, so the reset, the new current row and the paint all
        // fall under the limit of 1000.
        rows.asked = 0;
        rows.SetRows(kRows - fewer);
        list.setCurrentIndex(rows.index(0));
        // This paints at once, without the event loop, so no layout put off until later can have
        // helped.
        list.viewport()->repaint();
        EXPECT_LT(rows.asked, 1000) << "only the rows a paint shows";
        shown(0);
        const QModelIndex last = rows.index(kRows - fewer - 1);
        EXPECT_TRUE(list.visualRect(last).isValid()) << "the last row is placed at once";
        // The bar counts in rows: three fewer rows must take exactly 3 off its maximum.
        EXPECT_EQ(list.verticalScrollBar()->maximum(), maximum - fewer);
        // Any layout that was put off runs now and must change neither the bar nor the row shown.
        QCoreApplication::processEvents();
        EXPECT_EQ(list.verticalScrollBar()->maximum(), maximum - fewer);
        shown(0);
    };
    // The row count both shrinks and grows between calls, and returns to the full number twice, so
    // sizes kept from the previous rows would be noticed.
    for (const int fewer : {1, 2, 0, 3, 0})
        newRows(fewer);

    // A row of -1 marks a use whose landing place depends on the viewport's height; the loop then
    // takes the row found at the top of the view.
    const struct
    {
        const char* what;
        std::function<void()> use;
        int row;
    } uses[] = {
        {"scrolled to", [&] { list.scrollTo(rows.index(kRows - 10)); }, kRows - 10},
        {"the End key", [&] { QTest::keyClick(&list, Qt::Key_End); }, kRows - 1},
        {"the Page Down key", [&] {
             list.setCurrentIndex(rows.index(kRows / 2));
             QTest::keyClick(&list, Qt::Key_PageDown);
         }, -1},
        {"current, moved to", [&] { list.setCurrentIndex(rows.index(kRows / 2)); }, kRows / 2},
        {"the scroll bar dragged to its end",
         [&] { list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum()); }, kRows - 1},
        {"the scroll bar moved half way",
         [&] { list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum() / 2); }, -1},
    };
    for (const auto& use : uses) {
        SCOPED_TRACE(use.what);
        // Each use starts from the top with freshly reset rows, so it cannot profit from where the
        // previous one left the list.
        list.scrollToTop();
        rows.SetRows(kRows);
        list.setCurrentIndex(rows.index(0));
        list.viewport()->repaint();
        EXPECT_EQ(list.verticalScrollBar()->maximum(), maximum);
        use.use();
        const int row = use.row >= 0 ? use.row : list.indexAt(QPoint(1, 1)).row();
        // For the uses without a fixed row this is the real check: had nothing moved, the top row
        // would be 0.
        EXPECT_GT(row, 1000) << "a row far down is shown";
        shown(row);
        EXPECT_EQ(list.verticalScrollBar()->maximum(), maximum);
        // New rows while the list is scrolled down.
        rows.SetRows(kRows);
        // The scroll comes straight after the reset, before any events run, so the row must
        // already have its place; the events that follow must not move it away.
        list.scrollTo(rows.index(row));
        shown(row);
        QCoreApplication::processEvents();
        shown(row);
    }
    // Home goes back to the first row; Left and Right move nothing.
    list.setCurrentIndex(rows.index(kRows / 2));
    QTest::keyClick(&list, Qt::Key_Right);
    QTest::keyClick(&list, Qt::Key_Left);
    EXPECT_EQ(list.currentIndex().row(), kRows / 2);
    QTest::keyClick(&list, Qt::Key_Home);
    EXPECT_EQ(list.currentIndex().row(), 0);
    shown(0);
}

TEST(IconListBox, EntriesKeepAtMost255Characters)
{
    CIconListBox box;
    box.AddItem(QString(300, QLatin1Char('x')), 2);
    // The text is cut to the limit, not refused, and the image index given with it is kept.
    EXPECT_EQ(box.item(0)->data(CIconListBox::TextRole).toString().size(), 255);
    EXPECT_EQ(box.item(0)->data(CIconListBox::ImageIndexRole).toInt(), 2);
}

TEST(VisualManager, CaptionCentresShortTitlesAndCutsLongOnesFromTheLeft)
{
    const QFontMetrics fm(QFont(QStringLiteral("Open Sans"), 10));
    const QRect caption(100, 0, 300, 30);
    const SCaptionLayout shortTitle =
        CVellVisualManagerWindows::LayoutCaption(caption, QStringLiteral("Vellkeep"), fm, false, 16, 30);
    EXPECT_EQ(shortTitle.text, QStringLiteral("Vellkeep"));
    // The caption's centre and the text's are whole pixels, so an odd difference in width can move
    // them apart by one.
    EXPECT_NEAR(shortTitle.textRect.center().x(), caption.center().x(), 1);
    // Two hundred wide letters cannot fit into 300 pixels, which forces the cut. The text then
    // starts at the left, keeps its beginning and ends in an ellipsis.
    const QString longTitle(200, QLatin1Char('W'));
    const SCaptionLayout cut = CVellVisualManagerWindows::LayoutCaption(caption, longTitle, fm, true, 16, 22);
    EXPECT_EQ(cut.textRect.left(), caption.left() + 22); // right after the icon's square
    EXPECT_TRUE(cut.text.endsWith(QChar(0x2026)));
    EXPECT_LE(fm.horizontalAdvance(cut.text), cut.textRect.width());
    // The 16 pixel icon is centred in its 22 pixel square and in the 30 pixel height: 100 + (22 -
    // 16) / 2 = 103 and (30 - 16) / 2 = 7.
    EXPECT_EQ(cut.iconRect, QRect(103, 7, 16, 16));
    // The application button's four colours differ.
    EXPECT_NE(CVellVisualManagerWindows::ButtonFill(true), CVellVisualManagerWindows::ButtonFill(false));
    EXPECT_NE(CVellVisualManagerWindows::ButtonOutline(true),
              CVellVisualManagerWindows::ButtonOutline(false));
    EXPECT_EQ(CVellVisualManagerWindows::ApplicationButtonEllipse(QRect(0, 0, 45, 45)), QRect(12, 2, 41, 41));
}

TEST(InfoBar, ButtonStaysBlueAndWhiteWhenDisabled)
{
    CInfoBar bar;
    bar.SetMessage(QStringLiteral("<b>No records</b>"));
    bar.SetButtonText(QStringLiteral("  Add Record "));
    bar.resize(500, 36);
    bar.Button()->setEnabled(false);
    bar.show();
    // The button's place is read below, so the bar must be on screen and laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    const QRect b = bar.Button()->geometry();
    // The bar is grabbed together with its children, so a point just inside the button's corner
    // shows the button's face even while it is disabled.
    EXPECT_EQ(PixelAt(bar, b.topLeft() + QPoint(2, 2)), CInfoBarButton::FaceColor());
    EXPECT_EQ(PixelAt(bar, {2, 2}), CVellVisualManagerWindows::BarColor());
    QSignalSpy clicked(&bar, &CInfoBar::buttonClicked);
    // A disabled button sends no clicked signal, so it is enabled again before the click that the
    // bar has to pass on.
    bar.Button()->setEnabled(true);
    QTest::mouseClick(bar.Button(), Qt::LeftButton);
    EXPECT_EQ(clicked.size(), 1);
    EXPECT_EQ(bar.GetMessage(), QStringLiteral("<b>No records</b>"));
}

TEST(VellSplitterWnd, ReplaceViewFillsAnEmptyPaneAndRetiresTheOldView)
{
    CVellSplitterWnd splitter;
    splitter.resize(800, 400);
    auto* left = new QLabel(QStringLiteral("navigation"));
    // Asking for a pane that does not exist yet adds one, so the same call serves for filling the
    // window and for changing a view later.
    EXPECT_TRUE(splitter.ReplaceView(0, left, 130)); // no pane yet
    auto* list = new QLabel(QStringLiteral("list"));
    EXPECT_TRUE(splitter.ReplaceView(1, list, 200));
    ASSERT_EQ(splitter.count(), 2);
    // The guarded pointer turns null when the label is destroyed, which makes the old view's end
    // visible without touching freed memory.
    QPointer<QLabel> old = list;
    auto* dashboard = new QLabel(QStringLiteral("dashboard"));
    EXPECT_TRUE(splitter.ReplaceView(1, dashboard, 300));
    EXPECT_EQ(splitter.count(), 2);
    EXPECT_EQ(splitter.widget(1), dashboard);
    // Objects given to deleteLater wait for this event. Sending it here carries out such a delete
    // without a running event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}

// Records what the program asks the desktop to open.
class RecordingGui : public IGuiServices
{
public:
    bool BrowseForFolder(QObject*, const QString&, QString&) override { return false; }
    bool ShowFileDialog(bool, QObject*, const QString&, const QString&, QString&, const QString&) override
    {
        return false;
    }
    bool IsFontInstalled() override { return true; }
    bool InstallAppFont() override { return true; }
    void OpenWithShell(const QString& what) override { opened << what; }
    void ShowMessage(const QString&) override {}
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    QStringList opened;
};

TEST(AboutDlg, ShowsTheVersionAndOpensTheSupportPage)
{
    // The test keeps its own share of the recorder, so the list of opened pages can still be read
    // after the program has let go of it.
    auto gui = std::make_shared<RecordingGui>();
    SetGuiServices(gui);
    CAboutDlg dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Vellkeep"));
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("productName"))->text(), QStringLiteral("Vellkeeper"));
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("version"))->text(),
              CUtilities::GetInstance()->GetAppVersion());
    // Three dots mean a version of four parts.
    EXPECT_EQ(dlg.GetVersionText().count(QLatin1Char('.')), 3);
    auto* link = dlg.findChild<QLabel*>(QStringLiteral("supportLink"));
    ASSERT_NE(link, nullptr);
    // The signal is sent directly, which avoids having to find the link's position in the label.
    // The page opened comes from SupportPageUrl and not from the link text passed here.
    emit link->linkActivated(QStringLiteral("support"));
    // The recorder is taken out before the last check, so later tests do not run with it.
    SetGuiServices(nullptr);
    EXPECT_EQ(gui->opened, QStringList{vk::SupportPageUrl().toString()});
}

TEST(MessageBoxPrompts, AWorkerWaitsForTheAnswerGivenOnTheInterfaceThread)
{
    CMessageBoxPrompts prompts;
    // The timer fires on the interface thread, also inside the message box's own event loop, and
    // so can answer while Show is still waiting.
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [] {
        // Ticks that come before the box is up find no modal window and do nothing; the next one
        // tries again 10 ms later.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            EXPECT_EQ(box->text(), QStringLiteral("Delete <all>?"));
            // As plain text "<all>" stays readable; taken as rich text it would be treated as a
            // tag and vanish from the question.
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            box->button(QMessageBox::Yes)->click();
        }
    });
    clicker.start(10);
    // Written by the worker and read by the waiting loop, hence atomic; 0 stands for no answer
    // yet.
    std::atomic<int> answer{0};
    std::thread worker([&] {
        answer = prompts.Show(SPrompt{QStringLiteral("Delete <all>?"), QStringLiteral("Vellkeep"),
                                      EPromptButtons::YesNo, EPromptIcon::Question});
    });
    // This thread must keep handling events, because the box and the timer both live on it.
    // Joining the worker straight away would leave each waiting for the other. The loop gives up
    // after about 1000 x 10 ms, ten seconds.
    for (int i = 0; i < 1000 && answer.load() == 0; ++i)
        QTest::qWait(10);
    worker.join();
    EXPECT_EQ(answer.load(), kPromptYes);
}

} // namespace

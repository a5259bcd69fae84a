// The item views' steady scroll bar: painted again only when it would look
// otherwise, and wired to its view as the view's first one was.
#include "support/QtTestApp.h"

#include "controls/SteadyScrollBar.h"

#include <QListView>
#include <QScreen>
#include <QStringListModel>
#include <QTest>
#include <QWindow>

#include <functional>

namespace {

// The tests drive a list view whose scroll bar was replaced, and judge the bar by the paint events
// it gets and the pixels it shows. CListWithBar joins this model to a shown view, CPaints counts
// paints as an event filter on the bar, and Shown and Fresh give the two pictures to compare. Each
// change must be followed by Settle before the count or the pictures are read, since paints arrive
// through the event loop.
class CRows : public QStringListModel {
public:
    void SetCount(int count)
    {
        QStringList rows;
        for (int i = 0; i < count; ++i)
            rows << QString::number(i);
        // Resets the model even when the rows are equal, so setting 30 rows twice still makes the
        // view work through a change.
        setStringList(rows);
    }
    bool canFetchMore(const QModelIndex&) const override { return fetchable; }
    void fetchMore(const QModelIndex&) override { ++fetched; }
    bool fetchable = false;
    int fetched = 0;
};

struct CPaints : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++count;
        // Lets the event go on to the bar; true would swallow the paint.
        return false;
    }
};

void Settle()
{
    // One round may post events for the next, as a layout that then asks for a paint.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// What the window shows where the bar is, and what a fresh paint of the bar
// gives.
QImage Shown(QWidget& bar)
{
    QWindow* window = bar.window()->windowHandle();
    const QPoint at = bar.mapTo(bar.window(), QPoint(0, 0));
    // Read from the screen, so a stale bar shows up; both pictures take one format because QImage
    // equality compares formats too.
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), bar.width(), bar.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}
QImage Fresh(QWidget& bar) { return bar.grab().toImage().convertToFormat(QImage::Format_RGB32); }

struct CListWithBar {
    explicit CListWithBar(int rows)
    {
        model.SetCount(rows);
        view.setModel(&model);
        view.setUniformItemSizes(true);
        // Keeps the bar visible when three rows fit, so that case can still paint.
        view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        CSteadyScrollBar::InstallOn(&view);
        view.resize(200, 300);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        Settle();
    }
    CRows model;
    QListView view;
};

TEST(SteadyScrollBar, IsPaintedAgainOnlyWhenItWouldLookOtherwise)
{
    CListWithBar list(100000);
    QScrollBar* bar = list.view.verticalScrollBar();
    ASSERT_NE(qobject_cast<CSteadyScrollBar*>(bar), nullptr);
    CPaints paints;
    bar->installEventFilter(&paints);
    const struct {
        const char* what;
        std::function<void()> change;
        bool painted;
    } cases[] = {
        {"a tenth of the rows: the shortest slider, at the top", [&] { list.model.SetCount(10000); }, false},
        {"all rows again", [&] { list.model.SetCount(100000); }, false},
        {"scrolled half way", [&] { bar->setValue(bar->maximum() / 2); }, true},
        {"back to the top", [&] { bar->setValue(0); }, true},
        {"few rows: a longer slider", [&] { list.model.SetCount(40); }, true},
        {"fewer still", [&] { list.model.SetCount(30); }, true},
        {"the same again", [&] { list.model.SetCount(30); }, false},
        {"at the end", [&] { bar->setValue(bar->maximum()); }, true},
        {"rows that fit: nothing to scroll", [&] { list.model.SetCount(3); }, true},
        {"many rows again", [&] { list.model.SetCount(100000); }, true},
        {"disabled", [&] { bar->setEnabled(false); }, true},
    };
    // Cases build on each other: 30 rows is a change after 40, but none after 30.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        paints.count = 0;
        c.change();
        Settle();
        EXPECT_EQ(paints.count > 0, c.painted);
        // Comes after the count is checked, because Fresh paints the bar itself.
        EXPECT_TRUE(Shown(*bar) == Fresh(*bar)) << "the bar shows what a paint of it now gives";
    }
}

TEST(SteadyScrollBar, TheViewHearsItsNewBarAsItHeardItsFirst)
{
    CListWithBar list(1000);
    QScrollBar* bar = list.view.verticalScrollBar();
    // At the end of its rows the view asks its model for more at once.
    list.model.fetchable = true;
    list.model.fetched = 0;
    bar->setValue(bar->maximum());
    EXPECT_EQ(list.model.fetched, 1);
    // Proves the view really scrolled: fewer than a hundred of the 1000 rows fit into 300 pixels,
    // so the top one lies beyond 900.
    EXPECT_GT(list.view.indexAt(QPoint(5, 5)).row(), 900);
    list.model.fetchable = false;
}

} // namespace

/*
 * Paints the splitter bars and swaps the view in a pane. The splitter makes its own handle type,
 * so each bar is drawn by the paint code here in the shared bar colour. Replacing a view reads the
 * pane sizes first, changes the widgets, then writes adjusted sizes back.
 */
#include "shell/VellSplitterWnd.h"

#include "shell/VellVisualManagerWindows.h"

#include <QPainter>

#include <algorithm>
#include <numeric>

void CVellSplitterHandle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, CVellVisualManagerWindows::BarColor());
    // The panes' borders: a darker outer line and a lighter one inside.
    const QColor lines[2] = {QColor(194, 194, 194), QColor(210, 210, 210)};
    for (int i = 0; i < 2; ++i) {
        p.setPen(lines[i]);
        // A horizontal splitter sets its panes side by side, so its handle is an upright bar with
        // lines at left and right. With a width of 5, two lines on each side leave one pixel of
        // bar colour.
        if (orientation() == Qt::Horizontal) {
            p.drawLine(r.left() + i, r.top(), r.left() + i, r.bottom());
            p.drawLine(r.right() - i, r.top(), r.right() - i, r.bottom());
        } else {
            p.drawLine(r.left(), r.top() + i, r.right(), r.top() + i);
            p.drawLine(r.left(), r.bottom() - i, r.right(), r.bottom() - i);
        }
    }
}

CVellSplitterWnd::CVellSplitterWnd(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
{
    setHandleWidth(5);
    setChildrenCollapsible(false);
}

QSplitterHandle* CVellSplitterWnd::createHandle() { return new CVellSplitterHandle(orientation(), this); }

bool CVellSplitterWnd::ReplaceView(int column, QWidget* view, int width)
{
    // Read before the old view is hidden, because a hidden pane reports size 0.
    QList<int> sizes = this->sizes();
    if (column < count()) {
        QWidget* old = widget(column);
        // Not deleted at once: the replacement may be asked for by the old
        // view itself.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
        insertWidget(column, view);
    } else {
        addWidget(view);
        column = count() - 1;
        // The new pane gets a zero entry, so the index is valid below.
        sizes.resize(count());
    }
    view->show();
    if (column < sizes.size()) {
        const int total = std::max(0, std::accumulate(sizes.begin(), sizes.end(), 0));
        sizes[column] = width;
        if (total > width && sizes.size() > 1) {
            // The other panes share what is left in their old proportions.
            int rest = 0;
            for (int i = 0; i < sizes.size(); ++i)
                if (i != column)
                    rest += sizes[i];
            // With sizes 200 and 600, giving pane 0 a width of 300 leaves 600 * (800 - 300) / 600
            // = 500 for the other.
            for (int i = 0; i < sizes.size(); ++i)
                if (i != column && rest > 0)
                    sizes[i] = sizes[i] * (total - width) / rest;
        }
        setSizes(sizes);
    }
    return true;
}

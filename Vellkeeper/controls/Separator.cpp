/*
 * Draws one grey line through the middle of the widget, along its longer side, and lets mouse
 * events pass through.
 */
#include "controls/Separator.h"

#include <QDialog>
#include <QPainter>

CSeparator::CSeparator(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QLine CSeparator::LineFor(const QRect& client)
{
    const int w = client.width();
    const int h = client.height();
    // A square counts as horizontal. A 100 by 5 control at the origin gets y = 1 + 4 / 2 = 3, with
    // x from 2 to 97.
    if (w < h) {
        const int x = client.left() + 1 + (w - 1) / 2;
        return QLine(x, client.top() + 2, x, client.top() + 2 + h - 4 - 1);
    }
    const int y = client.top() + 1 + (h - 1) / 2;
    return QLine(client.left() + 2, y, client.left() + 2 + w - 4 - 1, y);
}

bool CSeparator::FillsBackground() const { return qobject_cast<const QDialog*>(parentWidget()) != nullptr; }

void CSeparator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (FillsBackground())
        p.fillRect(rect(), parentWidget()->palette().color(QPalette::Window));
    const QLine line = LineFor(rect());
    // A length of 4 would run from 2 to 1.
    if (line.x2() < line.x1() || line.y2() < line.y1())
        return; // too small to hold a line
    p.setPen(QPen(LineColor(), 1));
    p.drawLine(line);
}

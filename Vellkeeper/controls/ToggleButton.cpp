/*
 * A two-state button that keeps its own state instead of QAbstractButton's checked flag. A left
 * press flips that state, and painting picks the picture and text colour from it.
 */
#include "controls/ToggleButton.h"

#include "controls/AppMetrics.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {
const QColor kBarColour(225, 233, 241);
}

CToggleButton::CToggleButton(int offImageId, int onImageId, QWidget* parent) : QAbstractButton(parent)
{
    m_off.LoadFromResource(offImageId, 0, 24);
    m_on.LoadFromResource(onImageId, 1, 24);
    CAppMetrics::UseAppFont(this, 9);
    setCursor(Qt::PointingHandCursor);
}

void CToggleButton::SetState(int state)
{
    // Any non-zero value counts as on; no signal is emitted.
    m_nState = state;
    update();
}

void CToggleButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_nState = m_nState ? 0 : 1;
        update();
    }
    // The base class comes after the flip, so slots on pressed() or clicked() already read the new
    // state.
    QAbstractButton::mousePressEvent(event);
}

QColor CToggleButton::TextColor() const
{
    if (!isEnabled())
        return palette().color(QPalette::Disabled, QPalette::WindowText);
    return m_nState ? QColor(0, 127, 255) : palette().color(QPalette::Active, QPalette::ButtonText);
}

QSize CToggleButton::sizeHint() const
{
    const int s = CAppMetrics::ScaledY(24);
    return QSize(s + fontMetrics().horizontalAdvance(text()) + 8, std::max(s, fontMetrics().height()) + 4);
}

void CToggleButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, kBarColour);

    const int S = CAppMetrics::ScaledY(24);
    // bottom() is top + height - 1, hence the added 1: a height of 30 puts a 24-pixel picture at
    // 15 - 12 = 3.
    const int imageTop = (r.top() + r.bottom() + 1) / 2 - S / 2;
    (m_nState ? m_on : m_off).Draw(p, 0, imageTop, S, imageTop + S);

    p.setFont(font());
    p.setPen(TextColor());
    const int th = fontMetrics().height();
    r.setLeft(r.left() + S);
    r.setTop(r.top() + (r.top() + r.bottom() + 1) / 2 - th / 2);
    p.drawText(r, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text());
}

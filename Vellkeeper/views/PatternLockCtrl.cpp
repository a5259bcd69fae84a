/*
 * Turns a mouse drag over a 3 x 3 grid into a string of digits. A press on a dot starts
 * m_sequence, moves append the dots reached, and the release freezes the result and reports it;
 * later presses start nothing until Reset. m_sequence holds dot indexes 0 to 8 in drawing order,
 * filled from the front, so the first -1 ends the pattern. Hit testing and painting share the
 * squares in m_dots, which follow the control's size.
 */
#include "views/PatternLockCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kOutline(0, 127, 255);
const QColor kLink(127, 188, 255);
const QColor kSelected(127, 188, 255);
const QColor kDot(229, 241, 255);

} // namespace

CPatternLockCtrl::CPatternLockCtrl(QWidget* parent) : QWidget(parent)
{
    // Zero is a valid dot, so the array's default zeros would read as a pattern; -1 marks an empty
    // place.
    m_sequence.fill(-1);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::ArrowCursor);
}

bool CPatternLockCtrl::Create(QWidget* parent, const QRect& rect, int id)
{
    setParent(parent);
    m_nId = id;
    setGeometry(rect);
    // setParent hides the widget and its resize event waits until it is shown, so the squares are
    // computed here already.
    m_dots = LayoutDots(rect.width(), rect.height());
    show();
    return true;
}

std::array<QRect, 9> CPatternLockCtrl::LayoutDots(int width, int height)
{
    const int s = std::min(width, height);
    const int ox = (width - s + 1) / 2;
    const int oy = (height - s + 1) / 2;
    const int pos[3] = {s / 5, s / 2, static_cast<int>(s / 1.25)};
    // The division comes first, so the radius grows in steps of 10 per full 100 pixels: a side of
    // 250 puts dots at 50, 125 and 200 with radius 20.
    const int r = (s / 100) * 10;
    std::array<QRect, 9> dots{};
    for (int i = 0; i < 9; ++i) {
        const int cx = ox + pos[i % 3];
        const int cy = oy + pos[i / 3];
        dots[static_cast<std::size_t>(i)] = QRect(cx - r, cy - r, 2 * r, 2 * r);
    }
    return dots;
}

void CPatternLockCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_dots = LayoutDots(width(), height());
}

QPoint CPatternLockCtrl::DotCentre(int index) const
{
    const QRect& r = m_dots[static_cast<std::size_t>(index)];
    return QPoint(r.x() + r.width() / 2, r.y() + r.height() / 2);
}

int CPatternLockCtrl::HitTest(const QPoint& p) const
{
    for (int i = 0; i < 9; ++i) {
        const QRect& r = m_dots[static_cast<std::size_t>(i)];
        if (p.x() >= r.x() && p.x() < r.x() + r.width() && p.y() >= r.y() && p.y() < r.y() + r.height())
            return i;
    }
    return -1;
}

int CPatternLockCtrl::MiddleDot(int a, int b)
{
    // Two dots of one row, column or diagonal with one dot between them.
    const int ra = a / 3, ca = a % 3, rb = b / 3, cb = b % 3;
    // A dot lies halfway only if both sums are even: 0 and 8 give row 1, column 1, so dot 4; 0 and
    // 5 have row sum 1 and give -1. Equal dots yield themselves, which the last line turns into
    // -1.
    if ((ra + rb) % 2 != 0 || (ca + cb) % 2 != 0)
        return -1;
    const int rm = (ra + rb) / 2, cm = (ca + cb) / 2;
    const int m = rm * 3 + cm;
    return (m == a || m == b) ? -1 : m;
}

bool CPatternLockCtrl::Contains(int dot) const
{
    for (int d : m_sequence)
        if (d == dot)
            return true;
    return false;
}

int CPatternLockCtrl::FirstEmpty() const
{
    for (int k = 0; k < 9; ++k)
        if (m_sequence[static_cast<std::size_t>(k)] < 0)
            return k;
    return 9;
}

QString CPatternLockCtrl::GetPattern() const
{
    QString text;
    for (int d : m_sequence) {
        if (d < 0)
            break;
        text += QString::number(d + 1);
    }
    return text;
}

void CPatternLockCtrl::Reset()
{
    m_sequence.fill(-1);
    m_bFinished = false;
    update();
}

void CPatternLockCtrl::Refresh() { update(); }

void CPatternLockCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !m_bFinished) {
        const int dot = HitTest(event->position().toPoint());
        if (dot >= 0) {
            // Every press starts a new pattern: an earlier drag whose release
            // was never seen cannot mix its dots into this one.
            m_sequence.fill(-1);
            m_bTracking = true;
            m_linkStart = m_current = DotCentre(dot);
            m_sequence[0] = dot;
        }
    }
    QWidget::mousePressEvent(event);
}

void CPatternLockCtrl::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_bTracking) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    m_current = event->position().toPoint();
    const int dot = HitTest(m_current);
    if (dot >= 0 && !Contains(dot)) {
        int k = FirstEmpty();
        if (k > 0 && k < 9) {
            // A drag that jumps over an unused dot takes it first: 0 to 2 stores 0, 1, 2, read as
            // "123". If 1 is already in the pattern it is passed over, so no dot appears twice.
            const int middle = MiddleDot(m_sequence[static_cast<std::size_t>(k - 1)], dot);
            if (middle >= 0 && !Contains(middle))
                m_sequence[static_cast<std::size_t>(k++)] = middle;
        }
        if (k < 9) {
            m_sequence[static_cast<std::size_t>(k)] = dot;
            m_linkStart = m_current = DotCentre(dot);
        }
    }
    update();
}

void CPatternLockCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_bTracking && event->button() == Qt::LeftButton) {
        // Both flags change before the signal, so a receiver that calls Reset is not overruled
        // afterwards.
        m_bTracking = false;
        m_bFinished = true;
        emit patternDrawn(GetPattern());
        update();
    }
    QWidget::mouseReleaseEvent(event);
}

void CPatternLockCtrl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // WA_OpaquePaintEvent tells Qt not to clear the background, so the whole area must be filled
    // here.
    p.fillRect(rect(), Qt::white);
    const QPen outline(kOutline, 1.0);
    const QPen link(kLink, 2.0);

    auto drawDot = [&](int i, const QColor& fill) {
        p.setPen(outline);
        p.setBrush(fill);
        p.drawEllipse(m_dots[static_cast<std::size_t>(i)]);
    };
    for (int i = 0; i < 9; ++i)
        drawDot(i, kDot);
    for (int i = 0; i + 1 < 9; ++i) {
        const int a = m_sequence[static_cast<std::size_t>(i)];
        const int b = m_sequence[static_cast<std::size_t>(i + 1)];
        if (a < 0 || b < 0)
            break;
        p.setPen(link);
        p.drawLine(DotCentre(a), DotCentre(b));
        if (i == 0)
            drawDot(a, kSelected);
        drawDot(b, kSelected);
    }
    // A lone dot makes no link above, so the start dot is coloured here during the drag.
    if (m_bTracking) {
        p.setPen(link);
        p.drawLine(m_linkStart, m_current);
        if (m_sequence[0] >= 0)
            drawDot(m_sequence[0], kSelected);
    }
}

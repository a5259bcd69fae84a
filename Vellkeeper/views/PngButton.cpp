/*
 * Paints a button from its own state instead of a style: fill, two edge lines, then picture and
 * text centred as one group. Enter and leave events set m_bHover, which picks both fill and
 * picture at the next paint; SetImages supplies the pictures and the text colour.
 */
#include "views/PngButton.h"

#include "controls/AppMetrics.h"

#include <QPainter>

CPngButton::CPngButton(QWidget* parent) : QAbstractButton(parent)
{
    CAppMetrics::UseAppFont(this, 9);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void CPngButton::SetImages(int firstImageId, int secondImageId, QColor textColor)
{
    m_first.Release();
    m_second.Release();
    m_first.LoadFromResource(firstImageId, 0, 24);
    m_second.LoadFromResource(secondImageId, 0, 24);
    m_textColor = textColor;
    update();
}

int CPngButton::GroupStart(int width, int textWidth, int imageWidth, int gap)
{
    // Width 200, text 60, picture 24 and gap 10 make a group of 94 that starts at 100 - 47 = 53. A
    // group wider than the button can start at a negative x.
    return width / 2 - ((textWidth + imageWidth + gap) >> 1);
}

QSize CPngButton::sizeHint() const
{
    const int gap = CAppMetrics::ScaledX(10);
    // Room for a 24 pixel picture is kept whether or not one is loaded, so SetImages does not
    // change the hint.
    return QSize(fontMetrics().horizontalAdvance(text()) + 24 + gap + 16, std::max(28, fontMetrics().height() + 8));
}

void CPngButton::enterEvent(QEnterEvent* event)
{
    m_bHover = true;
    repaint();
    QAbstractButton::enterEvent(event);
}

void CPngButton::leaveEvent(QEvent* event)
{
    m_bHover = false;
    repaint();
    QAbstractButton::leaveEvent(event);
}

void CPngButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect r = rect();
    if (isDown())
        p.fillRect(r, PressedColor());
    else
        p.fillRect(r, m_bHover ? HoverColor() : BarColor());

    p.setPen(QPen(EdgeColor(), 1));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.right(), r.top(), r.right(), r.bottom());

    // Without a loaded second picture the first stays during hover.
    const CResourceImage& image = (m_bHover && m_second.IsLoaded()) ? m_second : m_first;
    const int gap = CAppMetrics::ScaledX(10);
    const int w = image.IsLoaded() ? image.GetImage().width() : 0;
    const int h = image.IsLoaded() ? image.GetImage().height() : 0;
    const int t = text().isEmpty() ? 0 : fontMetrics().horizontalAdvance(text());
    const int x0 = GroupStart(r.width(), t, w, gap);
    const int top = r.height() / 2 - h / 2;
    image.Draw(p, x0, top, x0 + w, top + h);

    p.setPen(isEnabled() ? m_textColor : palette().color(QPalette::Disabled, QPalette::WindowText));
    p.setFont(font());
    QRect textRect = r;
    // The text sits 5 pixels nearer the picture than the gap used for centring: 53 + 24 + 10 - 5 =
    // 82.
    textRect.setLeft(r.left() + x0 + w + gap - 5);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

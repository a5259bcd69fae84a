/*
 * Paints a button with its own face, border and text colours, leaving only the label to the style.
 * The setters store a colour and request a repaint; paintEvent fills the face, draws the border
 * over it and the label last.
 */
#include "controls/ColoredButton.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

CColoredButton::CColoredButton(QWidget* parent) : QPushButton(parent)
{
    // Makes Qt repaint when the pointer enters or leaves, which the hot text colour depends on.
    setAttribute(Qt::WA_Hover);
}

void CColoredButton::SetFaceColor(QColor face)
{
    m_face = face;
    update();
}

void CColoredButton::SetTextColor(QColor text)
{
    m_text = text;
    update();
}

void CColoredButton::SetTextHotColor(QColor hot)
{
    m_hot = hot;
    update();
}

std::pair<QColor, QColor> CColoredButton::BorderColors(bool pressed)
{
    if (pressed)
        return {QColor(220, 220, 250), QColor(200, 200, 250)};
    return {QColor(240, 240, 240), QColor(230, 230, 230)};
}

void CColoredButton::paintEvent(QPaintEvent*)
{
    QStylePainter p(this);
    const QRect r = rect();
    p.fillRect(r, m_face);

    const auto [topLeft, bottomRight] = BorderColors(isDown());
    p.setPen(topLeft);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    // Drawn second, so the two corners shared with the lines above take this colour.
    p.setPen(bottomRight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());

    QStyleOptionButton opt;
    initStyleOption(&opt);
    // An invalid hot colour turns the hover effect off.
    const bool hot = underMouse() && m_hot.isValid() && isEnabled();
    opt.palette.setColor(QPalette::ButtonText, hot ? m_hot : m_text);
    opt.state &= ~QStyle::State_HasFocus;
    p.drawControl(QStyle::CE_PushButtonLabel, opt);
}

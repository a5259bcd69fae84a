/*
 * Paints a solid button entirely by itself: paintEvent fills the face and then draws the text,
 * both in the rectangle FaceRect gives for the current state. SetColors swaps the colours and asks
 * for a repaint.
 */
#include "controls/ColorBGButton.h"

#include "controls/AppMetrics.h"

#include <QPainter>

CColorBGButton::CColorBGButton(QWidget* parent)
    : CColorBGButton(QColor(0, 127, 255), QColor(255, 255, 255), parent)
{
}

CColorBGButton::CColorBGButton(QColor background, QColor text, QWidget* parent)
    : QPushButton(parent), m_background(background), m_text(text)
{
    CAppMetrics::UseAppFont(this, 9);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
}

void CColorBGButton::SetColors(QColor background, QColor text)
{
    m_background = background;
    m_text = text;
    update();
}

QRectF CColorBGButton::FaceRect(const QRect& client, bool pressed)
{
    QRect r = client;
    if (pressed)
        r.setTop(r.top() + 1); // the text sinks while the button is held
    // For a 100 by 30 client the face is (-1, -1, 101, 31); pressed it is (-1, 0, 101, 30), whose
    // centre lies half a pixel lower.
    return QRectF(r.left() - 1, r.top() - 1, r.width() + 1, r.height() + 1);
}

void CColorBGButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF face = FaceRect(rect(), isDown());
    p.fillRect(face, m_background);
    // Half-transparent white pales a disabled face; the text is drawn afterwards and keeps its
    // full colour.
    if (!isEnabled())
        p.fillRect(face, QColor(255, 255, 255, 0x80));
    p.setPen(m_text);
    p.setFont(font());
    p.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, text());
}

#include "shell/PrintCanvas.h"

#include <QPainter>
#include <QPen>

CPainterPrintCanvas::CPainterPrintCanvas(QPainter& painter, const QFont& font, qreal pageWidth,
                                         qreal pageHeight, qreal unit)
    : m_painter(painter), m_metrics(font, painter.device()), m_pageHeight(pageHeight), m_unit(unit)
{
    m_painter.setFont(font);
    // A record too tall for a whole page is cut at the page's edge.
    m_painter.setClipRect(QRectF(0, 0, pageWidth, pageHeight));
}

void CPainterPrintCanvas::FillRect(const QRectF& rect, const QColor& colour)
{
    if (rect.top() >= m_pageHeight)
        return;
    m_painter.setPen(QPen(colour, m_unit));
    m_painter.setBrush(colour);
    m_painter.drawRect(rect);
}

void CPainterPrintCanvas::DrawLine(qreal left, qreal right, qreal y, const QColor& colour)
{
    if (y >= m_pageHeight)
        return;
    m_painter.setPen(QPen(colour, m_unit));
    m_painter.drawLine(QPointF(left, y), QPointF(right, y));
}

void CPainterPrintCanvas::DrawText(const QRectF& rect, const QString& text, bool elide)
{
    // Text wholly below the page is left out rather than kept outside
    // the visible page, where a text reader would still find it.
    if (rect.top() >= m_pageHeight || text.isEmpty())
        return;
    // Paper is white whatever the desktop's colours are.
    m_painter.setPen(Qt::black);
    // An elided text fits its rectangle already.
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip;
    m_painter.drawText(rect, flags, elide ? m_metrics.elidedText(text, Qt::ElideRight, rect.width()) : text);
}

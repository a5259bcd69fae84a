// What the records printer draws a page on: the printer's painter, or
// nothing at all when only the page breaks are wanted (counting pages,
// skipping pages outside the chosen range).
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QRectF>
#include <QString>

class QPainter;

class IPrintCanvas
{
public:
    virtual ~IPrintCanvas() = default;
    // A rectangle filled and outlined in one colour.
    virtual void FillRect(const QRectF& rect, const QColor& colour) = 0;
    // A horizontal line one unit thick.
    virtual void DrawLine(qreal left, qreal right, qreal y, const QColor& colour) = 0;
    // One line of text, vertically centred in the rectangle; cut with an
    // ellipsis when wider (elide), else drawn whole from the left edge.
    virtual void DrawText(const QRectF& rect, const QString& text, bool elide) = 0;
};

class CNullPrintCanvas : public IPrintCanvas
{
public:
    void FillRect(const QRectF&, const QColor&) override {}
    void DrawLine(qreal, qreal, qreal, const QColor&) override {}
    void DrawText(const QRectF&, const QString&, bool) override {}
};

// Draws on a painter that is active on the printer, in black text with the
// given font; nothing past the page's bottom edge is drawn.
class CPainterPrintCanvas : public IPrintCanvas
{
public:
    CPainterPrintCanvas(QPainter& painter, const QFont& font, qreal pageWidth, qreal pageHeight, qreal unit);

    void FillRect(const QRectF& rect, const QColor& colour) override;
    void DrawLine(qreal left, qreal right, qreal y, const QColor& colour) override;
    void DrawText(const QRectF& rect, const QString& text, bool elide) override;

private:
    QPainter& m_painter;
    QFontMetricsF m_metrics;
    qreal m_pageHeight;
    qreal m_unit;
};

#include "controls/PercentIndicator.h"

#include "controls/AppMetrics.h"

#include <QPainter>

#include <algorithm>

CPercentIndicator::CPercentIndicator(QWidget* parent) : QWidget(parent) {}

void CPercentIndicator::SetPercentage(int percentage)
{
    m_nPercentage = percentage;
    update();
}

void CPercentIndicator::SetNumber(int number)
{
    m_nNumber = number;
    update();
}

double CPercentIndicator::SweepDegrees(int percentage)
{
    // Beyond a full turn the ring is simply closed.
    return std::clamp(percentage / 100.0 * 360.0, -360.0, 360.0);
}

void CPercentIndicator::paintEvent(QPaintEvent*)
{
    const double sx = CAppMetrics::Instance().ScaleX();
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const double side = std::min(width(), height());
    const QRectF ring(4 * sx, 4 * sx, side - 8 * sx, side - 8 * sx);
    if (ring.width() <= 0)
        return;
    p.setPen(QPen(QColor(0xE5, 0xE5, 0xE5), 4 * sx));
    p.drawEllipse(ring);
    // Qt counts angles anticlockwise from three o'clock: the top is 90
    // degrees and a clockwise sweep is negative.
    p.setPen(QPen(QColor(0x00, 0x7F, 0xFF), 4 * sx));
    p.drawArc(ring, 90 * 16, static_cast<int>(-SweepDegrees(m_nPercentage) * 16));
    p.setFont(CAppMetrics::AppFont(10));
    p.setPen(QColor(0x00, 0x7F, 0xFF));
    p.drawText(ring, Qt::AlignCenter, QString::number(m_nNumber));
}

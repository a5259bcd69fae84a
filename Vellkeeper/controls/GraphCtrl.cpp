/*
 * Draws a line chart straight from the values and labels that SetData copies in. Each paint finds
 * the largest value, has ComputeScale turn it into a step and a pixel spacing, and uses that pair
 * for the grid lines, their labels and the data points alike. Without labels only the axes and a
 * loading text appear.
 */
#include "controls/GraphCtrl.h"

#include "platform/TextCodec.h"
#include "controls/AppMetrics.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>

namespace {

// Pixel coordinates stay far inside what an int holds, whatever the values.
int ClampCoord(double v) { return static_cast<int>(std::clamp(v, -1.0e6, 1.0e6)); }

} // namespace

CGraphCtrl::CGraphCtrl(QWidget* parent) : QWidget(parent)
{
    // Qt then does not clear the background, so paintEvent has to fill the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CGraphCtrl::SetData(const std::vector<int>& values, const std::vector<std::string>& labels)
{
    m_values = values;
    m_labels.clear();
    for (const std::string& l : labels)
        m_labels << QString::fromStdU16String(platform::AnsiToWide(l));
    update();
}

// The bands join without gaps: 5 serves values up to 30, 10 up to 50, 25 up to 150, 50 up to 300,
// 100 up to 500, 250 up to 1500, and 500 the rest. The division must be in double: 1501 / 500 has
// to count as more than 3.
int CGraphCtrl::StepFor(int maxValue)
{
    const double m = std::max(maxValue, 0);
    if (m / 500 > 3)
        return 500;
    if (m / 250 > 2 && m / 250 <= 6)
        return 250;
    if (m / 100 > 3 && m / 100 <= 5)
        return 100;
    if (m / 50 > 3 && m / 50 <= 6)
        return 50;
    if (m / 25 > 2 && m / 25 <= 6)
        return 25;
    if (m / 10 > 3 && m / 10 <= 5)
        return 10;
    return 5;
}

SGraphScale CGraphCtrl::ComputeScale(int maxValue, int plotHeight, int minSpacing)
{
    SGraphScale s;
    const double m = std::max(maxValue, 0);
    s.step = StepFor(maxValue);
    if (plotHeight <= 0)
        return s;
    // The added 1 leaves room for one interval above the largest value: 1000 at step 250 in 200
    // pixels gives 200 / 5 = 40.
    auto spacing = [&](double step) { return static_cast<int>(plotHeight / (m / step + 1)); };
    s.spacing = spacing(s.step);
    // Large values would put lines less than a pixel apart (and so never
    // finish drawing them), or their labels over each other: the step grows
    // in 1-2.5-5 steps until they fit.
    static const double kFactors[] = {2.0, 2.5, 2.0};
    double step = s.step;
    minSpacing = std::max(minSpacing, 1);
    // For 10000 in 200 pixels with a minimum of 15, step 500 gives 200 / 21 = 9, so it doubles to
    // 1000 and gives 200 / 11 = 18. Growth also stops once the step reaches the largest value, so
    // the spacing can stay below the minimum in a very low plot.
    for (int i = 0; s.spacing < minSpacing && step < m && i < 64; ++i) {
        step *= kFactors[i % 3];
        s.spacing = spacing(step);
    }
    // The cap keeps the step within an int.
    s.step = static_cast<int>(std::min(step, 2.0e9));
    if (s.spacing < 1)
        s.spacing = 0;
    return s;
}

void CGraphCtrl::paintEvent(QPaintEvent*)
{
    const double sx = CAppMetrics::Instance().ScaleX();
    const double sy = CAppMetrics::Instance().ScaleY();
    const QRect c = rect();
    // QRect's right and bottom are the last pixels inside, so 1 is added to get the outer edges.
    const int left = c.left(), top = c.top(), right = c.right() + 1, bottom = c.bottom() + 1;

    QPainter p(this);
    p.fillRect(c, Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const int mb = static_cast<int>(20 * sx);
    const int H = bottom - top;
    const QFont font = CAppMetrics::AppFont(8);
    const QFontMetrics fm(font);
    const int fontHeight = fm.height();
    int maxValue = 0;
    for (int v : m_values)
        maxValue = std::max(maxValue, v);
    const SGraphScale scale = ComputeScale(maxValue, H, fontHeight);
    // The value column is as wide as its widest label.
    long long topLabel = 0;
    if (scale.spacing > 0)
        topLabel = static_cast<long long>(H / scale.spacing) * scale.step;
    const int ms = std::max(static_cast<int>(30 * sy),
                            fm.horizontalAdvance(QString::number(topLabel)) + static_cast<int>(6 * sx));
    const QColor grey(0x80, 0x80, 0x80);
    const QPen gridPen(QColor(0xE6, 0xE6, 0xE6), 1);
    const QPen axisPen(QColor(0xC8, 0xC8, 0xC8), 2 * sx);
    const QPen linePen(QColor(0x00, 0x7F, 0xFF), 2 * sx);
    p.setFont(font);

    p.setPen(axisPen);
    p.drawLine(left + ms, top + static_cast<int>(5 * sy), left + ms, bottom - mb);
    p.drawLine(left + ms, bottom - mb, right - ms, bottom - mb);

    if (m_labels.isEmpty()) {
        p.setPen(grey);
        p.drawText(QRect(left + ms, top + mb, c.width(), c.height()), Qt::AlignCenter, LoadingText());
        return;
    }

    const int n = static_cast<int>(m_labels.size());
    // The labels are known not to be empty here, so n is at least 1. A width of 460 with margins
    // of 30 and 4 labels gives 400 / 4 = 100 pixels apiece.
    const int X = (right - 2 * ms - left) / n;
    for (int i = 0; i < n; ++i) {
        const int x = left + ms + i * X;
        p.setPen(gridPen);
        p.drawLine(x, top + static_cast<int>(5 * sy), x, bottom - mb);
        p.setPen(grey);
        p.drawText(QRect(x - X / 2, bottom - mb + static_cast<int>(5 * sy), X, fontHeight), Qt::AlignCenter,
                   m_labels[i]);
    }

    if (scale.spacing > 0) {
        // Starts at 1 because the axis itself stands for zero.
        for (long long k = 1; k * scale.spacing <= H; ++k) {
            const int y = static_cast<int>(bottom - k * scale.spacing - mb);
            p.setPen(gridPen);
            p.drawLine(left + ms, y, right - ms, y);
            p.setPen(grey);
            const int boxTop = y - fm.ascent() / 2;
            p.drawText(QRect(left, boxTop, ms, fontHeight + static_cast<int>(2 * sy)),
                       Qt::AlignHCenter | Qt::AlignBottom, QString::number(k * scale.step));
        }
    }

    // Pixels per unit, taken from the rounded spacing so that points agree with the grid: 18 /
    // 1000 puts 5000 at 90 pixels, exactly on the fifth line.
    const double f = scale.step > 0 ? static_cast<double>(scale.spacing) / scale.step : 0.0;
    QPolygon points;
    for (std::size_t j = 0; j < m_values.size(); ++j) {
        // Values beyond the last label carry on at the same pitch.
        const int x = ClampCoord(left + ms + static_cast<double>(j) * X);
        const int y = ClampCoord(bottom - mb - m_values[j] * f);
        points << QPoint(x, y);
    }
    p.setPen(linePen);
    p.setBrush(Qt::NoBrush);
    const int d = static_cast<int>(2 * sx);
    for (const QPoint& pt : points)
        p.drawEllipse(QRect(pt.x() - 1, pt.y() - 1, d, d));
    p.drawPolyline(points);
}

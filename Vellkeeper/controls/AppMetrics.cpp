#include "controls/AppMetrics.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

CAppMetrics& CAppMetrics::Instance()
{
    static CAppMetrics metrics;
    return metrics;
}

CAppMetrics::CAppMetrics()
{
    if (QScreen* screen = QGuiApplication::primaryScreen())
        SetDpi(static_cast<int>(screen->logicalDotsPerInchX()), static_cast<int>(screen->logicalDotsPerInchY()));
}

void CAppMetrics::SetDpi(int dpiX, int dpiY)
{
    m_nDpiX = dpiX;
    m_nDpiY = dpiY;
    // A screen below 96 dpi keeps the unscaled sizes rather than zero ones.
    m_dScaleX = std::max(1, dpiX / 96);
    m_dScaleY = std::max(1, dpiY / 96);
}

QString CAppMetrics::AppFontFamily() { return QStringLiteral("Open Sans"); }

QFont CAppMetrics::AppFont(double points, QFont::Weight weight)
{
    QFont f(AppFontFamily());
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

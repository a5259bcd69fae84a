/*
 * Holds one process-wide set of screen scales and font choices and makes fonts from it. The first
 * call of Instance() reads the primary screen, and SetDpi can replace those figures later.
 * SetFontChoice stores face and scale, then sets the application's font and goes through the
 * widgets, giving a new font to those that UseAppFont marked with their size and weight.
 */
#include "controls/AppMetrics.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>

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

// The division is between integers, so the scales move in whole steps: 144 dpi gives 1 and 192 dpi
// gives 2.
void CAppMetrics::SetDpi(int dpiX, int dpiY)
{
    m_nDpiX = dpiX;
    m_nDpiY = dpiY;
    // A screen below 96 dpi keeps the unscaled sizes rather than zero ones.
    m_dScaleX = std::max(1, dpiX / 96);
    m_dScaleY = std::max(1, dpiY / 96);
}

QString CAppMetrics::AppFontFamily() { return QStringLiteral("Open Sans"); }

namespace {

constexpr int kDefaultDisplayPoints = 12;
const char* const kPointsProperty = "vkAppFontPoints";
const char* const kWeightProperty = "vkAppFontWeight";

// The application's font before any choice scaled it.
QFont& BaseApplicationFont()
{
    // Captured at the first call only, so that call must come before SetFontChoice first replaces
    // the application's font; otherwise later choices would scale an already scaled size.
    static QFont base = QApplication::font();
    return base;
}

} // namespace

QFont CAppMetrics::AppFont(double points, QFont::Weight weight)
{
    const CAppMetrics& metrics = Instance();
    QFont f(metrics.m_fontFace.isEmpty() ? AppFontFamily() : metrics.m_fontFace);
    f.setPointSizeF(points * metrics.m_dFontScale);
    f.setWeight(weight);
    return f;
}

void CAppMetrics::UseAppFont(QWidget* widget, double points, QFont::Weight weight)
{
    // The unscaled size stays with the widget, so each new choice scales from it and not from the
    // last result.
    widget->setProperty(kPointsProperty, points);
    widget->setProperty(kWeightProperty, static_cast<int>(weight));
    widget->setFont(AppFont(points, weight));
}

double CAppMetrics::FontScale()
{
    return Instance().m_dFontScale;
}

void CAppMetrics::SetFontChoice(const QString& face, int points)
{
    CAppMetrics& metrics = Instance();
    const QString chosenFace = face == AppFontFamily() ? QString() : face;
    // A choice of 18 points gives 1.5, so a 9 point text becomes 13.5; zero or less means scale 1.
    const double scale = points > 0 ? double(points) / kDefaultDisplayPoints : 1.0;
    if (chosenFace == metrics.m_fontFace && scale == metrics.m_dFontScale)
        return;
    // Without a QApplication there are no widgets to update; the stored choice still serves later
    // AppFont calls.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        metrics.m_fontFace = chosenFace;
        metrics.m_dFontScale = scale;
        return;
    }
    const QFont base = BaseApplicationFont();
    metrics.m_fontFace = chosenFace;
    metrics.m_dFontScale = scale;
    // The texts that keep the application's font: message boxes, the
    // dialogs' labels and boxes.
    QFont application = base;
    if (!chosenFace.isEmpty())
        application.setFamily(chosenFace);
    // Qt reports a point size of -1 for a font set in pixels; such a font is scaled by its pixel
    // size.
    if (base.pointSizeF() > 0)
        application.setPointSizeF(base.pointSizeF() * scale);
    else
        application.setPixelSize(qRound(base.pixelSize() * scale));
    QApplication::setFont(application);
    for (QWidget* widget : QApplication::allWidgets()) {
        const QVariant points = widget->property(kPointsProperty);
        if (points.isValid())
            widget->setFont(AppFont(points.toDouble(),
                                    static_cast<QFont::Weight>(widget->property(kWeightProperty).toInt())));
    }
}

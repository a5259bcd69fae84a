#include "controls/DialogPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <algorithm>

namespace {

QSettings Profile()
{
    return QSettings(QStringLiteral("Merrowfell"), QStringLiteral("Vellkeeper"));
}

QScreen* NearestScreen(const QRect& rect)
{
    QScreen* best = QGuiApplication::primaryScreen();
    int bestArea = -1;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect overlap = screen->geometry().intersected(rect);
        const int area = overlap.isEmpty() ? 0 : overlap.width() * overlap.height();
        if (area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best;
}

} // namespace

QRect FitRectToArea(const QRect& rect, const QRect& area, int flags)
{
    const int width = rect.width();
    const int height = rect.height();
    if (flags & kFitCentre) {
        const int left = area.left() + (area.width() - width) / 2;
        const int top = area.top() + (area.height() - height) / 2;
        return QRect(left, top, width, height);
    }
    const int areaRight = area.left() + area.width();
    const int areaBottom = area.top() + area.height();
    const int left = std::max(area.left(), std::min(rect.left(), areaRight - width));
    const int top = std::max(area.top(), std::min(rect.top(), areaBottom - height));
    const int bottom = std::min(top + height, areaBottom);
    return QRect(left, top, width, bottom - top);
}

QRect FitRectToMonitor(const QRect& rect, int flags)
{
    QScreen* screen = NearestScreen(rect);
    if (!screen)
        return rect;
    const QRect area = (flags & kFitWorkArea) ? screen->availableGeometry() : screen->geometry();
    return FitRectToArea(rect, area, flags);
}

void RestoreDialogPlacement(QWidget* dialog)
{
    if (!dialog)
        return;
    const QVariant saved = Profile().value(QStringLiteral("WindowPlacement/Dialogs"));
    if (!saved.isValid())
        return;
    const QPoint topLeft = saved.toPoint();
    PlaceWindow(dialog, topLeft);
}

void SaveDialogPlacement(QWidget* dialog)
{
    if (!dialog)
        return;
    auto profile = Profile();
    profile.setValue(QStringLiteral("WindowPlacement/Dialogs"), dialog->pos());
}

bool ReadMainWindowPlacement(QRect& rect)
{
    const QVariant saved = Profile().value(QStringLiteral("WindowPlacement/MainWindowRect"));
    if (!saved.isValid() || !saved.toRect().isValid())
        return false;
    rect = saved.toRect();
    return true;
}

void PlaceWindow(QWidget* window, const QPoint& topLeft)
{
    if (!window)
        return;
    const QRect wanted(topLeft, window->frameGeometry().size());
    window->move(FitRectToMonitor(wanted, kFitWorkArea).topLeft());
}

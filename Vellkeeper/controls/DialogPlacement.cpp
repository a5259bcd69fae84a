/*
 * Reads and writes window rectangles in an INI profile and turns saved ones into positions that
 * fit the screens present now. Restoring runs from the profile entry through FitRectToMonitor,
 * which picks a screen by overlap, to FitRectToArea, which does the arithmetic. Dialog entries
 * hold frame rectangles while the main window's entry holds the inner one, so the two are applied
 * by move() and setGeometry() respectively. The functions share no state in memory: each opens the
 * profile for itself.
 */
#include "controls/DialogPlacement.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QtMath>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>

namespace {

constexpr int kShowNormal = 1;
constexpr int kShowMaximized = 3;

// Returned by value without a copy, as QSettings cannot be copied. Each caller's object writes its
// changes out at the latest when it is destroyed.
QSettings Profile()
{
    return QSettings(ProgramProfilePath(), QSettings::IniFormat);
}

// Tests the available area, so a point beneath a desktop panel counts as off screen.
bool OnSomeScreen(const QPoint& point)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(point))
            return true;
    return false;
}

// Nearest means the largest overlap, not the shortest distance.
QScreen* NearestScreen(const QRect& rect)
{
    QScreen* best = QGuiApplication::primaryScreen();
    // Starting below zero lets the first listed screen win with an overlap of 0, so a rectangle
    // that touches no screen goes there. Equal overlaps keep the earlier screen, and the primary
    // one remains only if the list is empty.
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

QString ProgramProfilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return folder + QStringLiteral("/Merrowfell/Vellkeeper.conf");
}

QRect FitRectToArea(const QRect& rect, const QRect& area, int flags)
{
    const int width = rect.width();
    const int height = rect.height();
    // Centring keeps the size even when it exceeds the area: 400 wide in an area 1000 wide from 0
    // starts at 300, but 1200 wide starts at -100.
    if (flags & kFitCentre) {
        const int left = area.left() + (area.width() - width) / 2;
        const int top = area.top() + (area.height() - height) / 2;
        return QRect(left, top, width, height);
    }
    // Edges come from left plus width because QRect::right() is one pixel less.
    const int areaRight = area.left() + area.width();
    const int areaBottom = area.top() + area.height();
    // The outer max lets the left and top edges win when the rectangle is too big. In an area 1920
    // wide from 0, a left of 1800 with width 400 becomes 1520; with width 2000 the limit is -80,
    // so it becomes 0.
    const int left = std::max(area.left(), std::min(rect.left(), areaRight - width));
    const int top = std::max(area.top(), std::min(rect.top(), areaBottom - height));
    // Only the height is cut to the area; a width that is too large runs past the right edge.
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
    // The entry is a frame rectangle, but just its corner is used: the dialogs share it and each
    // keeps its own size.
    const QVariant saved = Profile().value(QStringLiteral("WindowPlacement/Dialogs"));
    if (!saved.isValid())
        return;
    // Older profiles kept only the corner.
    const QPoint topLeft = saved.typeId() == QMetaType::QRect ? saved.toRect().topLeft() : saved.toPoint();
    PlaceWindow(dialog, topLeft);
}

void SaveDialogPlacement(QWidget* dialog)
{
    if (!dialog)
        return;
    auto profile = Profile();
    profile.setValue(QStringLiteral("WindowPlacement/Dialogs"), dialog->frameGeometry());
}

bool ReadMainWindowPlacement(QRect& rect, int* showCommand)
{
    auto profile = Profile();
    const QVariant saved = profile.value(QStringLiteral("WindowPlacement/MainWindowRect"));
    const QVariant flags = profile.value(QStringLiteral("WindowPlacement/Flags"));
    const QVariant show = profile.value(QStringLiteral("WindowPlacement/ShowCmd"));
    // All checks come before the first write, so the caller's rect and showCommand are untouched
    // on failure. Flags has to be present, though its value is not looked at.
    if (!saved.isValid() || !saved.toRect().isValid() || !flags.isValid() || !show.isValid())
        return false;
    rect = saved.toRect();
    if (showCommand)
        *showCommand = show.toInt();
    return true;
}

void SaveMainWindowPlacement(QWidget* window)
{
    if (!window)
        return;
    const bool maximized = window->isMaximized();
    // The rectangle the window has when it is neither maximised nor minimised.
    QRect normal = window->normalGeometry();
    // The normal geometry can be invalid, for instance for a window that has not been shown yet.
    if (!normal.isValid())
        normal = window->geometry();
    auto profile = Profile();
    profile.setValue(QStringLiteral("WindowPlacement/MainWindowRect"), normal);
    profile.setValue(QStringLiteral("WindowPlacement/Flags"), 0);
    profile.setValue(QStringLiteral("WindowPlacement/ShowCmd"), maximized ? kShowMaximized : kShowNormal);
}

bool RestoreMainWindowPlacement(QWidget* window)
{
    if (!window)
        return false;
    QRect rect;
    int show = kShowNormal;
    if (!ReadMainWindowPlacement(rect, &show)) {
        // The first start: where the set-up dialogs stood.
        const QVariant dialogs = Profile().value(QStringLiteral("WindowPlacement/Dialogs"));
        if (dialogs.typeId() == QMetaType::QRect && dialogs.toRect().isValid()) {
            // The frame is centred, then fitted, and move() takes a frame corner, so the title bar
            // is counted in. The result is still false, since no main window rectangle was stored.
            QRect frame = window->frameGeometry();
            frame.moveCenter(dialogs.toRect().center());
            window->move(FitRectToMonitor(frame, kFitWorkArea).topLeft());
        }
        return false;
    }
    // A screen that is gone (or a smaller one) must not hide the window.
    if (!OnSomeScreen(rect.topLeft() + QPoint(8, 8)))
        rect.moveTopLeft(FitRectToMonitor(rect, kFitWorkArea).topLeft());
    // The normal rectangle goes in before the maximised state, so that leaving that state brings
    // the window back to it.
    window->setGeometry(rect);
    if (show == kShowMaximized)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    return true;
}

void PlaceWindow(QWidget* window, const QPoint& topLeft)
{
    if (!window)
        return;
    // The frame's size is used because move() places the frame's corner. A height cut by the
    // fitting is ignored, as only the corner is taken.
    const QRect wanted(topLeft, window->frameGeometry().size());
    window->move(FitRectToMonitor(wanted, kFitWorkArea).topLeft());
}

// With a font height of 17.2 the square is 18 + 12 = 30, and a title 200.3 wide needs 201 + 1 +
// 120 + 32 = 354 pixels.
int TitleBarWidth(const QString& title)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetricsF metrics(font);
    // The icon and three buttons, each about a square of the bar's height,
    // and a margin at either end; the title's width rounded up, since a bar
    // cuts a title that misses by a fraction of a pixel.
    const int square = qCeil(metrics.height()) + 12;
    return qCeil(metrics.horizontalAdvance(title)) + 1 + 4 * square + 2 * 16;
}

void FitWidthToTitle(QWidget* window)
{
    const int needed = TitleBarWidth(window->windowTitle());
    // A larger minimum set earlier is kept.
    window->setMinimumWidth(std::max(window->minimumWidth(), needed));
    if (window->width() < needed)
        window->resize(needed, window->height());
}

void ShowWindowAt(QWidget* window, const QRect& normal, const QMargins& frame, bool maximized)
{
    if (!window)
        return;
    // An invalid rectangle leaves the geometry alone and the window is just shown.
    if (normal.isValid()) {
        // Where it was, unless its corner (and with it the title bar) is off
        // every screen: then moved onto the nearest one.
        const QRect outer = normal.marginsAdded(frame);
        QRect inner = normal;
        if (!OnSomeScreen(outer.topLeft())) {
            // The fitted corner belongs to the frame while setGeometry() takes the inner
            // rectangle, so the margins are added back: a frame corner at (0, 0) with margins 4
            // and 30 puts the inner corner at (4, 30).
            inner.moveTopLeft(FitRectToMonitor(outer, kFitWorkArea).topLeft() +
                              QPoint(frame.left(), frame.top()));
        }
        window->setGeometry(inner);
    }
    if (maximized)
        window->showMaximized();
    else
        window->showNormal();
}

void CentreWindow(QWidget* window, const QRect& over)
{
    if (!window)
        return;
    QRect frame = window->frameGeometry();
    QRect area = over;
    if (!area.isValid()) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        area = screen->availableGeometry();
    }
    frame.moveCenter(area.center());
    window->move(FitRectToMonitor(frame, kFitWorkArea).topLeft());
}

// Where windows appear: the set-up dialogs share one remembered position (the
// profile's "WindowPlacement/Dialogs" entry), the unlock sheet follows the
// main window's saved rectangle, and every rectangle is kept on a screen.
#pragma once

#include <QMargins>
#include <QRect>
#include <QString>

class QWidget;

// Flags of FitRectToMonitor.
inline constexpr int kFitCentre = 1;   // centre in the area, else move inside
inline constexpr int kFitWorkArea = 2; // the screen's available area, else the whole screen

// The program's profile file, where the desktop keeps settings
// (~/.config/Merrowfell/Vellkeeper.conf, INI format), looked up afresh each
// time so a changed home is followed.
QString ProgramProfilePath();

void RestoreDialogPlacement(QWidget* dialog);
void SaveDialogPlacement(QWidget* dialog);
// The main window's saved normal rectangle ("WindowPlacement/MainWindowRect",
// with "Flags" and "ShowCmd": 3 maximised, else 1); true only when all three
// are stored.
bool ReadMainWindowPlacement(QRect& rect, int* showCommand = nullptr);
// Stores the main window's normal rectangle and whether it is maximised.
void SaveMainWindowPlacement(QWidget* window);
// Gives the main window its saved rectangle (moved onto a screen when its
// corner is on none) and state; without one, centres it where the set-up
// dialogs were. False when nothing was stored.
bool RestoreMainWindowPlacement(QWidget* window);
// Gives a window back the normal rectangle it had, maximised when it was,
// and shows it; a rectangle whose frame corner is off every screen is moved
// onto the nearest one, title bar first. `frame` is what the window
// manager's frame adds around the window.
void ShowWindowAt(QWidget* window, const QRect& normal, const QMargins& frame, bool maximized);
// Centres the window over `over`, or over the screen where there is none,
// kept on that screen.
void CentreWindow(QWidget* window, const QRect& over = QRect());
// Moves the window's top-left corner to the point, kept on its screen.
void PlaceWindow(QWidget* window, const QPoint& topLeft);
// The rectangle fitted to the area of the screen nearest to it.
QRect FitRectToMonitor(const QRect& rect, int flags);
// The same fitting against a given area (the arithmetic, for any screen).
QRect FitRectToArea(const QRect& rect, const QRect& area, int flags);

// The width a window needs for the window manager's title bar to show its
// whole title: the title in the bar's bold face, beside room for the
// window's icon and its buttons.
int TitleBarWidth(const QString& title);
// Keeps the window at least that wide, so its title is never cut.
void FitWidthToTitle(QWidget* window);

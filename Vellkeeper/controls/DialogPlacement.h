// Where windows appear: the set-up dialogs share one remembered position (the
// profile's "WindowPlacement/Dialogs" entry), the unlock sheet follows the
// main window's saved rectangle, and every rectangle is kept on a screen.
#pragma once

#include <QRect>

class QWidget;

// Flags of FitRectToMonitor.
inline constexpr int kFitCentre = 1;   // centre in the area, else move inside
inline constexpr int kFitWorkArea = 2; // the screen's available area, else the whole screen

void RestoreDialogPlacement(QWidget* dialog);
void SaveDialogPlacement(QWidget* dialog);
// The main window's saved rectangle ("WindowPlacement/MainWindowRect").
bool ReadMainWindowPlacement(QRect& rect);
// Moves the window's top-left corner to the point, kept on its screen.
void PlaceWindow(QWidget* window, const QPoint& topLeft);
// The rectangle fitted to the area of the screen nearest to it.
QRect FitRectToMonitor(const QRect& rect, int flags);
// The same fitting against a given area (the arithmetic, for any screen).
QRect FitRectToArea(const QRect& rect, const QRect& area, int flags);

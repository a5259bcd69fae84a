/*
 * Gives dialogs a white background and the application font, which child widgets inherit unless
 * they set their own.
 */
#include "shell/VellDialogEx.h"

#include "shell/AppMetrics.h"

CVellDialogEx::CVellDialogEx(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    setFont(CAppMetrics::AppFont(10));
}

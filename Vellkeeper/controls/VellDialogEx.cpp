/*
 * Sets white Window and Base colours, which child controls inherit unless they set their own, and
 * the font.
 */
#include "controls/VellDialogEx.h"

#include "controls/AppMetrics.h"

CVellDialogEx::CVellDialogEx(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    CAppMetrics::UseAppFont(this, 10);
}

// The base of the program's dialogs: white, with every control drawn on the
// white background.
#pragma once

#include <QDialog>

class CVellDialogEx : public QDialog {
    Q_OBJECT
public:
    explicit CVellDialogEx(QWidget* parent = nullptr, Qt::WindowFlags flags = {});
};

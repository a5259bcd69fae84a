// A thin horizontal or vertical dividing line (vertical when the control is
// taller than wide). It shows no text.
#pragma once

#include <QLine>
#include <QWidget>

class CSeparator : public QWidget {
    Q_OBJECT
public:
    explicit CSeparator(QWidget* parent = nullptr);

    // The line drawn in a control of this rectangle.
    static QLine LineFor(const QRect& client);
    static QColor LineColor() { return QColor(227, 227, 227); }
    // True when the control paints its rectangle in the dialog's colour first
    // (its parent is a dialog); elsewhere it keeps the parent's background.
    bool FillsBackground() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

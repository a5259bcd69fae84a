// A flat push button showing a small picture followed by its text, used by
// the record list pane and the record toolbar.
#pragma once

#include "controls/ResourceImage.h"

#include <QAbstractButton>
#include <QColor>

class CPngButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CPngButton(QWidget* parent = nullptr);

    // Loads the two pictures (24 pixels) and the text colour. The second
    // picture is shown while the pointer is over the button.
    void SetImages(int firstImageId, int secondImageId, QColor textColor);
    bool IsHovering() const { return m_bHover; }

    // Left edge of the picture-and-text group in a button `width` wide.
    static int GroupStart(int width, int textWidth, int imageWidth, int gap);

    static QColor BarColor() { return QColor(225, 233, 241); }
    static QColor HoverColor() { return QColor(235, 243, 251); }
    static QColor PressedColor() { return QColor(160, 160, 160); }
    static QColor EdgeColor() { return QColor(180, 180, 180); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    CResourceImage m_first;
    CResourceImage m_second;
    QColor m_textColor = QColor(0, 0, 0);
    bool m_bHover = false;
};

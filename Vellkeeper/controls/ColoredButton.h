// A flat button with a face colour and a light two-tone border; text and
// image drawn as usual. The record field windows use it.
#pragma once

#include <QColor>
#include <QPushButton>

#include <utility>

class CColoredButton : public QPushButton {
    Q_OBJECT
public:
    explicit CColoredButton(QWidget* parent = nullptr);

    void SetFaceColor(QColor face);
    void SetTextColor(QColor text);
    void SetTextHotColor(QColor hot);
    QColor GetFaceColor() const { return m_face; }

    // Top-left and bottom-right border colours for a pressed or released face.
    static std::pair<QColor, QColor> BorderColors(bool pressed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_face = QColor(255, 255, 255);
    QColor m_text = QColor(0, 0, 0);
    QColor m_hot;
};

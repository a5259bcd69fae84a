// The program's main action button: a solid coloured face with centred text.
#pragma once

#include <QColor>
#include <QPushButton>

class CColorBGButton : public QPushButton {
    Q_OBJECT
public:
    explicit CColorBGButton(QWidget* parent = nullptr);
    CColorBGButton(QColor background, QColor text, QWidget* parent = nullptr);

    void SetColors(QColor background, QColor text);
    QColor GetBackground() const { return m_background; }
    QColor GetTextColor() const { return m_text; }

    // The rectangle the face is filled in and the text centred in.
    static QRectF FaceRect(const QRect& client, bool pressed);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_background;
    QColor m_text;
};

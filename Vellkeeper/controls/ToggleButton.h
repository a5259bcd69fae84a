// An on/off switch: a picture for off or on, followed by the button text.
// Each click flips it and still reaches the owner as a click.
#pragma once

#include "controls/ResourceImage.h"

#include <QAbstractButton>

class CToggleButton : public QAbstractButton {
    Q_OBJECT
public:
    CToggleButton(int offImageId, int onImageId, QWidget* parent = nullptr);

    // 0 off, 1 on.
    int GetState() const { return m_nState; }
    void SetState(int state);
    bool IsOn() const { return m_nState != 0; }

    QColor TextColor() const;
    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nState = 0;
    CResourceImage m_off;
    CResourceImage m_on;
};

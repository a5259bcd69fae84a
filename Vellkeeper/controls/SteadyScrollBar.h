// A scroll bar that is not painted again when its range, page or value
// change and it would look as it did: a list whose rows go from a hundred
// thousand to ten thousand keeps its shortest slider at the top, and a
// scroll bar that is not opaque makes Qt paint everything beneath it too.
#pragma once

#include <QRect>
#include <QScrollBar>
#include <QStyle>

#include <array>
#include <optional>

class QAbstractItemView;

class CSteadyScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit CSteadyScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Gives the view a steady vertical scroll bar, wired to the view as its
    // own first one was.
    static void InstallOn(QAbstractItemView* view);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What the style draws from the numbers: the parts' places, and whether
    // the slider stands at either end.
    struct SLook {
        std::array<QRect, 6> parts;
        QStyle::State state;
        bool atMinimum = false;
        bool atMaximum = false;
        bool empty = false;
        bool operator==(const SLook& other) const = default;
    };
    SLook Look() const;

    // The look of the last paint; every change away from it asks for a
    // whole new paint.
    std::optional<SLook> m_painted;
};

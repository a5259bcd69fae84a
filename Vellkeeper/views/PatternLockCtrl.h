// The 3 x 3 grid of dots on which the user draws a pattern with the mouse.
// The pattern text lists the dots reached (numbered 1 to 9 row by row) and is
// reported when the button is released; the parent decides when the control
// may be drawn on again (Reset).
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>

class CPatternLockCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CPatternLockCtrl(QWidget* parent = nullptr);

    // Places the control over `rect` of its parent and lays the dots out.
    bool Create(QWidget* parent, const QRect& rect, int id);

    QString GetPattern() const;
    void Reset();
    void Refresh();

    int GetId() const { return m_nId; }
    bool IsTracking() const { return m_bTracking; }
    bool IsFinished() const { return m_bFinished; }
    // The dot under a point of the control (its square counts); -1 for none.
    int HitTest(const QPoint& point) const;
    QRect DotRect(int index) const { return m_dots[static_cast<std::size_t>(index)]; }
    QPoint DotCentre(int index) const;

    // The dot squares of a control of this size.
    static std::array<QRect, 9> LayoutDots(int width, int height);
    // The dot between two dots in one line, or -1.
    static int MiddleDot(int a, int b);

signals:
    // Sent when a pattern is completed, before the control repaints.
    void patternDrawn(const QString& pattern);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool Contains(int dot) const;
    int FirstEmpty() const;

    int m_nId = 0;
    bool m_bTracking = false;
    bool m_bFinished = false;
    QPoint m_linkStart;
    QPoint m_current;
    std::array<QRect, 9> m_dots{};
    std::array<int, 9> m_sequence{};
};

// The look of the main window's bars: every bar background in the shell's
// light blue-grey, the round application button and the caption text.
#pragma once

#include <QColor>
#include <QFontMetrics>
#include <QProxyStyle>
#include <QRect>

struct SCaptionLayout {
    QRect iconRect;   // empty when no icon is drawn
    QRect textRect;   // where the title is drawn
    QString text;     // the title, cut with an ellipsis when too wide
};

class CVellVisualManagerWindows : public QProxyStyle {
    Q_OBJECT
public:
    CVellVisualManagerWindows();

    static QColor BarColor() { return QColor(225, 233, 241); }
    static QPoint ApplicationButtonOffset() { return QPoint(10, 0); }

    // The round application button in `rect` (the button's own rectangle).
    static void DrawApplicationButton(QPainter& p, const QRect& rect, bool highlighted, bool pressed);
    // The ellipse it fills: moved by the offset and shrunk by 2 on every side.
    static QRect ApplicationButtonEllipse(const QRect& rect);
    // The four colours: fill highlighted / normal, outline pressed / normal.
    static QColor ButtonFill(bool highlighted);
    static QColor ButtonOutline(bool pressed);

    // Lays out a caption: an optional icon at the left in a square as high
    // as the caption (at most `maxIconBox`), then the title centred in the
    // rest, starting at the left and cut when it does not fit.
    static SCaptionLayout LayoutCaption(const QRect& caption, const QString& title, const QFontMetrics& fm,
                                        bool withIcon, int iconSize, int maxIconBox);

    void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const override;
    void drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p, const QWidget* w) const override;
};

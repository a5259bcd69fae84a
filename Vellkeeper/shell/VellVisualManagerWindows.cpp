/*
 * Supplies the look of the bars on top of the Fusion style. The static helpers keep no state: they
 * give colours, draw the round button and compute where a caption's icon and title go, leaving the
 * caption's painting to the caller. The two draw overrides fill bar backgrounds flat and pass
 * other elements on to Fusion.
 */
#include "shell/VellVisualManagerWindows.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

// The proxy style takes ownership of the Fusion style created here.
CVellVisualManagerWindows::CVellVisualManagerWindows() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QRect CVellVisualManagerWindows::ApplicationButtonEllipse(const QRect& rect)
{
    return rect.translated(ApplicationButtonOffset()).adjusted(2, 2, -2, -2);
}

QColor CVellVisualManagerWindows::ButtonFill(bool highlighted)
{
    return highlighted ? QColor(204, 228, 255) : QColor(255, 255, 255);
}

QColor CVellVisualManagerWindows::ButtonOutline(bool pressed)
{
    return pressed ? QColor(0, 127, 255) : QColor(194, 194, 194);
}

void CVellVisualManagerWindows::DrawApplicationButton(QPainter& p, const QRect& rect, bool highlighted, bool pressed)
{
    // Saved and restored so the caller's pen, brush and render hints survive.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ButtonOutline(pressed), 1));
    p.setBrush(ButtonFill(highlighted));
    p.drawEllipse(ApplicationButtonEllipse(rect));
    p.restore();
}

SCaptionLayout CVellVisualManagerWindows::LayoutCaption(const QRect& caption, const QString& title,
                                                        const QFontMetrics& fm, bool withIcon, int iconSize,
                                                        int maxIconBox)
{
    SCaptionLayout out;
    QRect textArea = caption;
    if (withIcon) {
        // For a 200 by 30 caption at the origin with a box limit of 24 and a 16 pixel icon, the
        // square is 24 wide at y 3, the icon sits at (4, 7) and the text area starts at x 24.
        const int side = std::min(caption.height(), maxIconBox);
        const QRect square(caption.left(), caption.top() + (caption.height() - side) / 2, side, side);
        out.iconRect = QRect(square.left() + (side - iconSize) / 2, square.top() + (side - iconSize) / 2, iconSize,
                             iconSize);
        textArea.setLeft(std::max(textArea.left(), square.right() + 1));
    }
    const int width = fm.horizontalAdvance(title);
    // A 100 pixel title in the remaining 176 starts at 24 + 38 = 62. The left edge is moved first,
    // since that also changes the width, which is then set to the title's own.
    if (width < textArea.width()) {
        textArea.setLeft(textArea.left() + (textArea.width() - width) / 2);
        textArea.setWidth(width);
        out.text = title;
    } else {
        // The cut title keeps the whole remaining area as its rectangle.
        out.text = fm.elidedText(title, Qt::ElideRight, textArea.width());
    }
    out.textRect = textArea;
    return out;
}

void CVellVisualManagerWindows::drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p,
                                              const QWidget* w) const
{
    switch (pe) {
    case PE_PanelToolBar:
    case PE_PanelMenuBar:
    case PE_PanelStatusBar:
        // Returning here keeps Fusion from painting its own panel over the flat fill.
        p->fillRect(opt->rect, BarColor());
        return;
    default:
        QProxyStyle::drawPrimitive(pe, opt, p, w);
    }
}

void CVellVisualManagerWindows::drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p,
                                            const QWidget* w) const
{
    switch (ce) {
    // The bar's body and the menu bar's empty stretch get the same fill as the panels above, so no
    // seam shows between them.
    case CE_ToolBar:
    case CE_MenuBarEmptyArea:
        p->fillRect(opt->rect, BarColor());
        return;
    default:
        QProxyStyle::drawControl(ce, opt, p, w);
    }
}

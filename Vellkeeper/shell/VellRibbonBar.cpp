/*
 * A bar with the application button at its left and the window's title painted beside it. The bar
 * stores no title: showEvent() puts an event filter on the top-level window, a title change there
 * triggers a repaint, and paintEvent() reads the current title. Colours, button shape and caption
 * layout come from CVellVisualManagerWindows.
 */
#include "shell/VellRibbonBar.h"

#include "controls/AppMetrics.h"
#include "shell/VellVisualManagerWindows.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionToolButton>

CRibbonApplicationButton::CRibbonApplicationButton(QWidget* parent) : QToolButton(parent)
{
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    // Has the button repainted when the pointer enters or leaves, which the underMouse() highlight
    // depends on.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

void CRibbonApplicationButton::SetImage(const QImage& image)
{
    m_image = image;
    update();
}

void CRibbonApplicationButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A 45-pixel square at the left edge, centred vertically: a height of 61 puts its top at 8.
    const QRect buttonRect(0, (height() - 45) / 2, 45, 45);
    const bool highlighted = underMouse() || hasFocus();
    // An open menu keeps the button drawn as pressed after the mouse button is released.
    const bool pressed = isDown() || (menu() && menu()->isVisible());
    CVellVisualManagerWindows::DrawApplicationButton(p, buttonRect, highlighted, pressed);
    if (!m_image.isNull())
        p.drawImage(CVellVisualManagerWindows::ApplicationButtonEllipse(buttonRect), m_image);
}

CVellRibbonBar::CVellRibbonBar(QWidget* parent) : QWidget(parent), m_button(new CRibbonApplicationButton(this))
{
    setAutoFillBackground(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(m_button);
    layout->addStretch(1);
    CAppMetrics::UseAppFont(this, 10);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void CVellRibbonBar::SetApplicationMenu(QMenu* menu) { m_button->setMenu(menu); }

void CVellRibbonBar::SetApplicationImage(const QImage& image) { m_button->SetImage(image); }

void CVellRibbonBar::SetApplicationDescription(const QString& text) { m_button->setToolTip(text.toHtmlEscaped()); }

// The 4 is the layout's top and bottom margin of 2 each; the Fixed vertical policy holds the bar
// to this height.
QSize CVellRibbonBar::sizeHint() const { return QSize(400, m_button->sizeHint().height() + 4); }

void CVellRibbonBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The title follows the window's.
    if (QWidget* top = window(); top && top != this)
        top->installEventFilter(this);
}

bool CVellRibbonBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window() && event->type() == QEvent::WindowTitleChange)
        update();
    return QWidget::eventFilter(watched, event);
}

void CVellRibbonBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), CVellVisualManagerWindows::BarColor());
    const QWidget* top = window();
    if (!top || top == this)
        return;
    // Leaves 12 pixels on either side: with the button's right edge at 44 and a width of 400, the
    // caption starts at 56 and is 332 wide, ending at 388.
    const QRect caption(m_button->geometry().right() + 12, 0, width() - m_button->geometry().right() - 24, height());
    const SCaptionLayout l =
        CVellVisualManagerWindows::LayoutCaption(caption, top->windowTitle(), fontMetrics(), false, 0, 0);
    p.setPen(Qt::black);
    p.setFont(font());
    p.drawText(l.textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, l.text);
}

void CVellRibbonBar::contextMenuEvent(QContextMenuEvent* event)
{
    // The bar offers no customisation menu.
    event->accept();
}

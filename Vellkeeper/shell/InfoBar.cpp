/*
 * Draws the caption bar and its flat action button. The bar lays out the label and the button and
 * passes the button's click on as its own signal.
 */
#include "shell/InfoBar.h"

#include "controls/AppMetrics.h"
#include "shell/VellVisualManagerWindows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

CInfoBarButton::CInfoBarButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    CAppMetrics::UseAppFont(this, 9, QFont::Medium);
}

QSize CInfoBarButton::sizeHint() const
{
    // Leaves 8 pixels at each side and 6 above and below: text 80 wide asks for 96.
    return QSize(fontMetrics().horizontalAdvance(text()) + 16, fontMetrics().height() + 12);
}

void CInfoBarButton::paintEvent(QPaintEvent*)
{
    // Blue and white, enabled or not.
    QPainter p(this);
    p.fillRect(rect(), FaceColor());
    p.setPen(Qt::white);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

CInfoBar::CInfoBar(QWidget* parent)
    : QWidget(parent), m_message(new QLabel(this)), m_button(new CInfoBarButton(this))
{
    // Plain text, so markup characters in a message appear as typed.
    m_message->setTextFormat(Qt::PlainText);
    CAppMetrics::UseAppFont(m_message, 10);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    // The label takes all spare width, which keeps the button at the right end.
    layout->addWidget(m_message, 1);
    layout->addWidget(m_button);
    connect(m_button, &QAbstractButton::clicked, this, &CInfoBar::buttonClicked);
}

void CInfoBar::SetMessage(const QString& text) { m_message->setText(text); }

QString CInfoBar::GetMessage() const { return m_message->text(); }

void CInfoBar::SetButtonText(const QString& text)
{
    m_button->setText(text);
    // The size hint depends on the text, so the layout must ask for it again.
    m_button->updateGeometry();
}

void CInfoBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), CVellVisualManagerWindows::BarColor());
}

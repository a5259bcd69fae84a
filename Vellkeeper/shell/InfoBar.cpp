#include "shell/InfoBar.h"

#include "controls/AppMetrics.h"
#include "shell/VellVisualManagerWindows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

QFont ButtonFont()
{
    QFont f(CAppMetrics::AppFontFamily());
    f.setPixelSize(12);
    f.setWeight(QFont::Medium);
    return f;
}

} // namespace

CInfoBarButton::CInfoBarButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFont(ButtonFont());
}

QSize CInfoBarButton::sizeHint() const
{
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
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(CAppMetrics::AppFont(10));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->addWidget(m_message, 1);
    layout->addWidget(m_button);
    connect(m_button, &QAbstractButton::clicked, this, &CInfoBar::buttonClicked);
}

void CInfoBar::SetMessage(const QString& text) { m_message->setText(text); }

QString CInfoBar::GetMessage() const { return m_message->text(); }

void CInfoBar::SetButtonText(const QString& text)
{
    m_button->setText(text);
    m_button->updateGeometry();
}

void CInfoBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), CVellVisualManagerWindows::BarColor());
}

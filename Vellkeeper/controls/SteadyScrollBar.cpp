#include "controls/SteadyScrollBar.h"

#include <QAbstractItemView>
#include <QStyleOptionSlider>

CSteadyScrollBar::CSteadyScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent)
{
}

void CSteadyScrollBar::InstallOn(QAbstractItemView* view)
{
    auto* bar = new CSteadyScrollBar(Qt::Vertical, view);
    view->setVerticalScrollBar(bar);
    // The item view connects its first scroll bar to itself when it is made
    // (hover under a moving list, fetching more rows at the end): the new one
    // is wired the same.
    QObject::connect(bar, SIGNAL(actionTriggered(int)), view, SLOT(verticalScrollbarAction(int)));
    QObject::connect(bar, SIGNAL(valueChanged(int)), view, SLOT(verticalScrollbarValueChanged(int)));
}

CSteadyScrollBar::SLook CSteadyScrollBar::Look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    SLook look;
    const QStyle::SubControl parts[] = {QStyle::SC_ScrollBarSlider,  QStyle::SC_ScrollBarGroove,
                                        QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarSubLine,
                                        QStyle::SC_ScrollBarAddPage, QStyle::SC_ScrollBarSubPage};
    for (std::size_t i = 0; i < look.parts.size(); ++i)
        look.parts[i] = style()->subControlRect(QStyle::CC_ScrollBar, &option, parts[i], this);
    look.state = option.state;
    look.atMinimum = option.sliderPosition <= option.minimum;
    look.atMaximum = option.sliderPosition >= option.maximum;
    look.empty = option.minimum == option.maximum;
    return look;
}

void CSteadyScrollBar::sliderChange(SliderChange change)
{
    // A style that fades its scroll bars in on a change keeps its own way.
    if (m_painted && !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this) && Look() == *m_painted)
        return;
    QScrollBar::sliderChange(change);
}

void CSteadyScrollBar::paintEvent(QPaintEvent* event)
{
    m_painted = Look();
    QScrollBar::paintEvent(event);
}

#include "controls/VellComboBox.h"

#include "controls/AppMetrics.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QScreen>
#include <QPainter>
#include <QStylePainter>

#include <algorithm>

int CVellComboBoxDelegate::ItemHeight() { return CAppMetrics::ScaledY(60); }

QSize CVellComboBoxDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), ItemHeight());
}

void CVellComboBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    // The index that stands for no item draws nothing.
    if (!index.isValid() || index.row() >= index.model()->rowCount(index.parent()))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(option.rect, selected ? SelectedBackground() : QColor(Qt::white));
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty()) {
        painter->setFont(CAppMetrics::AppFont(10));
        painter->setPen(selected ? SelectedText() : QColor(Qt::black));
        painter->drawText(option.rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(QColor(0, 0, 0), 1, Qt::DotLine));
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

CVellComboBox::CVellComboBox(QWidget* parent)
    : QComboBox(parent), m_delegate(new CVellComboBoxDelegate(this)), m_plain(itemDelegate())
{
    CAppMetrics::UseAppFont(this, 10);
    // Styles that open the list over the box show every item and ignore the
    // visible-row limit; this keeps the limit in every style.
    setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    setMaxVisibleItems(kMaxVisibleRows);
}

void CVellComboBox::showPopup()
{
    // Tall owner-drawn rows: as many as fit in most of the screen, at most
    // kMaxVisibleRows; the list scrolls for the rest.
    int rows = kMaxVisibleRows;
    if (m_bOwnerDrawn) {
        const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
        if (shown)
            rows = std::clamp(shown->availableGeometry().height() * 3 / 4 / CVellComboBoxDelegate::ItemHeight(), 1,
                              kMaxVisibleRows);
    }
    setMaxVisibleItems(rows);
    QComboBox::showPopup();
}

void CVellComboBox::SetOwnerDrawn(bool ownerDrawn)
{
    m_bOwnerDrawn = ownerDrawn;
    if (ownerDrawn)
        setItemDelegate(m_delegate);
    else
        setItemDelegate(m_plain);
    update();
}

void CVellComboBox::paintEvent(QPaintEvent* event)
{
    if (!m_bOwnerDrawn) {
        QComboBox::paintEvent(event);
        return;
    }
    // The closed box shows the current item the way the list draws it.
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    const QString current = opt.currentText;
    opt.currentText.clear();
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    if (!current.isEmpty()) {
        p.setFont(CAppMetrics::AppFont(10));
        p.setPen(isEnabled() ? QColor(Qt::black) : palette().color(QPalette::Disabled, QPalette::Text));
        p.drawText(field, Qt::AlignCenter | Qt::TextSingleLine, current);
    }
}

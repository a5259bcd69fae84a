/*
 * Shows a single-selection list whose rows are painted by its own delegate instead of as plain
 * item text. AddSummary stores the parts of a row under separate roles, and the delegate's paint
 * reads them back through the model index. Row height and text positions come from the same two
 * static fonts, so a change to either font moves both together.
 */
#include "controls/MyListBox.h"

#include "controls/AppMetrics.h"

#include <QFontMetrics>
#include <QPainter>

CMyListBox::CMyListBox(QWidget* parent) : QListWidget(parent)
{
    // The view does not take ownership of a delegate; the parent given here frees it.
    setItemDelegate(new CMyListBoxDelegate(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

QListWidgetItem* CMyListBox::AddSummary(const QString& sender, int count, const QString& detail,
                                        const QVariant& data)
{
    // Constructing the item with the list as parent already appends it, so no addItem call
    // follows.
    auto* item = new QListWidgetItem(this);
    item->setData(SenderRole, sender);
    item->setData(CountRole, count);
    item->setData(DetailRole, detail);
    item->setData(DataRole, data);
    return item;
}

QString CMyListBox::TitleText(const QString& sender, int count)
{
    return QStringLiteral("%1 (%2)").arg(sender).arg(count);
}

QFont CMyListBox::TitleFont() { return CAppMetrics::AppFont(10); }

QFont CMyListBox::DetailFont() { return CAppMetrics::AppFont(8); }

int CMyListBox::ItemHeight(int proposed)
{
    // The sum is cut to whole pixels once, at the end: 16 proposed, 17 for the title, 14 for the
    // detail and a scale of 1.25 give 59.5, so 59.
    return static_cast<int>(proposed + QFontMetrics(TitleFont()).height() + QFontMetrics(DetailFont()).height() +
                            10 * CAppMetrics::Instance().ScaleY());
}

QSize CMyListBoxDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The height a plain list proposes: one line of its font.
    return QSize(option.rect.width(), CMyListBox::ItemHeight(option.fontMetrics.height()));
}

void CMyListBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const double sx = CAppMetrics::Instance().ScaleX();
    const double sy = CAppMetrics::Instance().ScaleY();
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::TextAntialiasing);
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(r, selected ? SelectedBackground() : option.palette.color(QPalette::Base));
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(LineColor());
        // A thin pen draws one pixel beyond the rectangle's width and height, so the frame is
        // shrunk to stay inside the row.
        painter->drawRect(r.adjusted(0, 0, -1, -1));
    }
    const QFont title = CMyListBox::TitleFont();
    const int titleHeight = QFontMetrics(title).height();
    const QRect textRect = r.adjusted(static_cast<int>(5 * sx), static_cast<int>(5 * sy), 0, 0);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->setFont(title);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      CMyListBox::TitleText(index.data(CMyListBox::SenderRole).toString(),
                                            index.data(CMyListBox::CountRole).toInt()));
    painter->setFont(CMyListBox::DetailFont());
    painter->drawText(textRect.adjusted(0, titleHeight, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      index.data(CMyListBox::DetailRole).toString());
    const int lineWidth = std::max(1, static_cast<int>(sy));
    // QRect::bottom() is the last row of pixels inside, hence the + 1: for top 0, height 50 and a
    // line of 2, the line starts at 48 and fills 48 and 49.
    painter->fillRect(QRect(r.left(), r.bottom() + 1 - lineWidth, r.width(), lineWidth), LineColor());
    painter->restore();
}

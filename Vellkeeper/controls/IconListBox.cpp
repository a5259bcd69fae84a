/*
 * Shows a single-choice list whose rows are painted by its own delegate. Adding an entry stores
 * its text and image position under custom roles on the item; the delegate reads them back to
 * measure and paint the row. The icon lists are reached through the list widget at each paint, so
 * they can be set before or after the entries.
 */
#include "controls/IconListBox.h"

#include "controls/AppMetrics.h"
#include "controls/ResourceImageList.h"

#include <QPainter>

#include <algorithm>

CIconListBox::CIconListBox(QWidget* parent) : QListWidget(parent)
{
    // The view does not own its delegate; the list as parent deletes it.
    setItemDelegate(new CIconListBoxDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A click still selects a row, but the keyboard focus stays where it was.
    setFocusPolicy(Qt::NoFocus);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
}

void CIconListBox::AddItem(const QString& text, int imageIndex)
{
    auto* item = new QListWidgetItem(this);
    item->setData(TextRole, text.left(255));
    item->setData(ImageIndexRole, imageIndex);
}

// Only the pointers are kept, so both image lists must outlive their use here. A repaint is
// enough, as row sizes don't depend on the icons.
void CIconListBox::SetIcons(const CResourceImageList* normal, const CResourceImageList* selected)
{
    m_normal = normal;
    m_selected = selected;
    viewport()->update();
}

CIconListBoxDelegate::CIconListBoxDelegate(CIconListBox* list) : QStyledItemDelegate(list), m_list(list) {}

QSize CIconListBoxDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // 200 by 52, wider and taller where a larger display font needs it to
    // keep the entry's text whole.
    const QFontMetrics metrics(CAppMetrics::AppFont(11));
    const int text = metrics.horizontalAdvance(index.data(CIconListBox::TextRole).toString());
    // At scale 1, a text 120 wide needs 182 and gets 200; one 150 wide gets 212.
    return QSize(std::max(CAppMetrics::ScaledX(200), CAppMetrics::ScaledX(52 + 10) + text),
                 std::max(CAppMetrics::ScaledY(52), metrics.height() + CAppMetrics::ScaledY(20)));
}

void CIconListBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    const double sx = CAppMetrics::Instance().ScaleX();
    const double sy = CAppMetrics::Instance().ScaleY();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->fillRect(r, selected ? SelectedBackground() : QColor(Qt::white));

    const int position = index.data(CIconListBox::ImageIndexRole).toInt();
    // The fallback to the normal icons is for a missing list, not for a single image missing from
    // the selected one.
    const CResourceImageList* icons = selected && m_list->SelectedIcons() ? m_list->SelectedIcons()
                                                                          : m_list->NormalIcons();
    const CResourceImage* image = icons ? icons->GetImageAt(position) : nullptr;
    // Without its picture an entry draws neither icon nor text.
    if (image && image->IsLoaded()) {
        const QRect iconBox(r.left() + static_cast<int>(10 * sx), r.top() + static_cast<int>(10 * sy),
                            static_cast<int>(32 * sx), static_cast<int>(32 * sy));
        painter->drawImage(iconBox, image->GetImage());
        // 52 is the icon's left gap of 10, its width of 32 and another gap of 10.
        const QRect textBox(r.left() + static_cast<int>(52 * sx), r.top(), r.width(), r.height());
        painter->setFont(CAppMetrics::AppFont(11));
        painter->setPen(selected ? SelectedText() : NormalText());
        painter->drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          index.data(CIconListBox::TextRole).toString());
    }
    painter->restore();
}

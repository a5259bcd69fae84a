/*
 * Lists backups as rows painted by a delegate. The entries stay in m_entries, and an item carries
 * only its index under kEntryRole, by which both paint and SelectedEntry find the entry again.
 * ItemHeight adds up the fonts and gaps that paint uses, so a change to the drawn lines needs the
 * same change there.
 */
#include "cloud/ui/BackupListBox.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

#include "controls/AppMetrics.h"

namespace {

constexpr int kEntryRole = Qt::UserRole + 1;

class CBackupItemDelegate : public QStyledItemDelegate
{
public:
    // The list is also the Qt parent and deletes the delegate, so m_list stays valid while rows
    // are painted.
    explicit CBackupItemDelegate(CBackupListBox* list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return QSize(option.rect.width(), m_list->ItemHeight());
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int at = index.data(kEntryRole).toInt();
        const auto& entries = m_list->Entries();
        if (at < 0 || at >= static_cast<int>(entries.size()))
            return;
        const SBackupEntry& entry = entries[static_cast<std::size_t>(at)];
        const double s = CAppMetrics::Instance().ScaleX();
        const double t = CAppMetrics::Instance().ScaleY();
        const QRect r = option.rect;

        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(r, selected ? QColor(0xCC, 0xE1, 0xFF) : option.palette.base().color());
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QColor(0xC8, 0xC8, 0xC8));
            // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle, so
            // it is made smaller to keep the frame inside the row.
            painter->drawRect(r.adjusted(0, 0, -1, -1));
        }
        // Texts from the service are drawn as they are: plain text.
        painter->setPen(option.palette.text().color());
        painter->setFont(m_list->LargeFont());
        const QFontMetrics large(m_list->LargeFont());
        const int left = r.left() + static_cast<int>(5 * s);
        const int top = r.top() + static_cast<int>(5 * t);
        const QString date = entry.master ? entry.dateText + QStringLiteral(" - Master") : entry.dateText;
        painter->drawText(QRect(left, top, r.width() - 2 * (left - r.left()), large.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          large.elidedText(date, Qt::ElideRight, r.width() - 2 * (left - r.left())));
        painter->setFont(m_list->SmallFont());
        const QFontMetrics small(m_list->SmallFont());
        // At scale 1, with the row at 0 and a large font 20 high, the date starts at 5 and this
        // line at 5 + 20 + 5 = 30.
        const int second = top + large.height() + static_cast<int>(5 * t);
        painter->drawText(QRect(left, second, r.width() - 2 * (left - r.left()), small.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          entry.recordCount + QStringLiteral(" records"));
        const int line = std::max(1, static_cast<int>(t));
        // bottom() is the last pixel row inside the item. For an item 60 high at 0 and a line of
        // 1, this is 59 + 1 - 2 = 58, which leaves one pixel row free below the separator.
        painter->fillRect(QRect(r.left(), r.bottom() + 1 - 2 * line, r.width(), line), QColor(0xC8, 0xC8, 0xC8));
        painter->restore();
    }

private:
    CBackupListBox* m_list;
};

} // namespace

CBackupListBox::CBackupListBox(QWidget* parent)
    : QListWidget(parent)
    , m_large(CAppMetrics::AppFont(10))
    , m_small(CAppMetrics::AppFont(8))
{
    setObjectName(QStringLiteral("BackupList"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the view measure one item for all, which holds because ItemHeight does not depend on
    // the entry.
    setUniformItemSizes(true);
    setItemDelegate(new CBackupItemDelegate(this));
}

void CBackupListBox::SetEntries(std::vector<SBackupEntry> entries)
{
    // The items go before the entries are replaced, so no item carries an index into the wrong
    // vector. Pointers obtained from SelectedEntry must not be used after this call.
    clear();
    m_entries = std::move(entries);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        // The item's own text is never shown; the entry is drawn instead.
        auto* item = new QListWidgetItem(QStringLiteral("123"), this);
        item->setData(kEntryRole, static_cast<int>(i));
        // Gives screen readers the date in place of the item's placeholder text.
        item->setData(Qt::AccessibleTextRole, m_entries[i].dateText);
    }
}

const SBackupEntry* CBackupListBox::SelectedEntry() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    if (selected.isEmpty())
        return nullptr;
    const int at = selected.front()->data(kEntryRole).toInt();
    // The pointer leads into m_entries and holds only until the next SetEntries.
    return at >= 0 && at < static_cast<int>(m_entries.size()) ? &m_entries[static_cast<std::size_t>(at)] : nullptr;
}

int CBackupListBox::ItemHeight() const
{
    const double t = CAppMetrics::Instance().ScaleY();
    const int proposed = QFontMetrics(font()).height();
    // 10 * t is the margin above the date and the gap between the lines, 5 * t each; the height of
    // the widget's own font leaves room below. With 15, 20 and 16 at scale 1.5 the row is 15 + 20
    // + 16 + 15 = 66 high.
    return static_cast<int>(proposed + QFontMetrics(m_large).lineSpacing() + QFontMetrics(m_small).lineSpacing() +
                            10 * t);
}

/*
 * Presents an icon list to assistive tools as a list whose children are its rows. The factory
 * makes the list's interface, which creates a row interface when a row is first asked for and
 * keeps its id for later requests. A row object holds just a list pointer and a row number and
 * looks up text, position and state in the view on each query. Installing the factory once at the
 * start is what connects all this to Qt.
 */
#include "controls/IconListAccessible.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include "controls/IconListCtrl.h"

namespace {

// One row: everything is read from the view when asked, so a refill of the
// rows needs no notice here.
class CIconListItemAccessible : public QAccessibleInterface
{
public:
    CIconListItemAccessible(CIconListCtrl* list, int row) : m_list(list), m_row(row) {}

    int Row() const { return m_row; }

    // The methods that read the model check this first, as Index() uses the list and model without
    // a test. A row object can outlive its row: it turns invalid when the list shrinks and valid
    // again when it grows. Negative rows are kept out by child().
    bool isValid() const override
    {
        return m_list && m_list->model() && m_row < m_list->model()->rowCount(m_list->rootIndex());
    }
    // A row has no QObject of its own, so Qt cannot drop its interface along with an object; the
    // list's destructor does that.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override
    {
        return m_list ? QAccessible::queryAccessibleInterface(m_list.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        // The first line names the item; the lines under it describe it.
        QStringList lines = Index().data(Qt::DisplayRole).toString().split(CIconListCtrl::kLineSeparator);
        if (t == QAccessible::Name)
            return lines.value(0);
        if (t == QAccessible::Description) {
            lines.removeFirst();
            // Blank lines would otherwise leave bare commas: a name followed by "a", an empty line
            // and "b" is described as "a, b".
            lines.removeAll(QString());
            return lines.join(QStringLiteral(", "));
        }
        return {};
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect r = m_list->visualRect(Index());
        // visualRect() is relative to the viewport, while accessibility wants screen coordinates.
        return QRect(m_list->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        const QModelIndex index = Index();
        state.selectable = true;
        state.focusable = true;
        state.selected = m_list->selectionModel() && m_list->selectionModel()->isSelected(index);
        // The current row counts as focused only while the list itself has the keyboard focus.
        state.focused = m_list->hasFocus() && m_list->currentIndex().row() == m_row;
        if (m_list->IsCheckMode()) {
            state.checkable = true;
            state.checked = m_list->IsChecked(m_row);
        }
        if (!m_list->viewport()->rect().intersects(m_list->visualRect(index)))
            state.offscreen = true;
        return state;
    }

private:
    QModelIndex Index() const { return m_list->model()->index(m_row, 0, m_list->rootIndex()); }

    // Becomes null when the list is destroyed, which isValid() then reports.
    QPointer<CIconListCtrl> m_list;
    int m_row;
};

// The list: its rows are its children, in order (the view's focus and
// selection events name a row by its number, the headers being hidden).
class CIconListAccessible : public QAccessibleWidget
{
public:
    explicit CIconListAccessible(CIconListCtrl* list) : QAccessibleWidget(list, QAccessible::List) {}
    ~CIconListAccessible() override
    {
        // Registering hands each row interface to Qt's cache, so it is deleted through its id and
        // not directly.
        for (const QAccessible::Id id : std::as_const(m_rows))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override
    {
        const CIconListCtrl* list = List();
        return list->model() ? list->model()->rowCount(list->rootIndex()) : 0;
    }

    // Returning the same object for the same row keeps its identity stable for the tools that hold
    // it. If the cache no longer knows the id, a new object is made and replaces the entry.
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto found = m_rows.constFind(index); found != m_rows.constEnd())
            if (QAccessibleInterface* item = QAccessible::accessibleInterface(*found))
                return item;
        auto* item = new CIconListItemAccessible(List(), index);
        m_rows.insert(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* item = dynamic_cast<const CIconListItemAccessible*>(child);
        // The parent is compared so that a row of another icon list is not taken for one of this
        // list, and a row that has gone answers -1.
        return item && item->parent() == this && item->isValid() ? item->Row() : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const CIconListCtrl* list = List();
        // The point arrives in screen coordinates and indexAt() expects viewport ones; a point
        // between items gives no child.
        const QModelIndex index = list->indexAt(list->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

private:
    CIconListCtrl* List() const { return static_cast<CIconListCtrl*>(widget()); }

    // Row number to interface id; mutable because child() is const yet fills it on demand.
    mutable QHash<int, QAccessible::Id> m_rows;
};

// Qt offers each factory the class name of the object asked about; a null answer lets it try
// elsewhere. The name check is what makes the cast valid.
QAccessibleInterface* MakeIconListAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("CIconListCtrl") && object && object->isWidgetType())
        return new CIconListAccessible(static_cast<CIconListCtrl*>(object));
    return nullptr;
}

} // namespace

namespace vk {

void InstallIconListAccessible()
{
    // A local static is initialised once, even with several threads, so repeated calls do not
    // install the factory twice.
    static const bool installed = [] {
        QAccessible::installFactory(&MakeIconListAccessible);
        return true;
    }();
    (void)installed;
}

} // namespace vk

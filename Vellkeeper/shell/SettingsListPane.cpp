/*
 * Fills a three-row list from a fixed table and turns clicks and key moves into one callback that
 * carries the row number. OnClicked takes the user's input and calls back only when the row
 * changes, while SelectEntry moves the highlight without calling back. Both share m_nCurrent, the
 * entry whose pane shows.
 */
#include "shell/SettingsListPane.h"

#include "controls/IconListCtrl.h"
#include "controls/ResourceImageList.h"

#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {

struct SEntry {
    int normalImage;
    int selectedImage;
    const char* title;
    const char* subtitle;
};

// The position in this table serves as icon id, key and callback argument, so the order must match
// kGeneral, kSync and kAccount.
constexpr SEntry kEntries[CSettingsListPane::kEntryCount] = {
    {376, 377, "General Settings", "Set security and other general settings"},
    {378, 379, "Sync Settings", "Set sync - cloud, local wifi or no sync"},
    {374, 375, "Account Settings", "View your Vellkeep account details"},
};

} // namespace

CSettingsListPane::CSettingsListPane(std::function<void(int)> showPane, QWidget* parent)
    : QWidget(parent)
    , m_showPane(std::move(showPane))
    , m_normal(std::make_unique<CResourceImageList>(48))
    , m_selected(std::make_unique<CResourceImageList>(48))
    , m_model(new QStandardItemModel(this))
    , m_list(new CIconListCtrl(this))
{
    setObjectName(QStringLiteral("SettingsList"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);

    for (int i = 0; i < kEntryCount; ++i) {
        m_normal->AddFromResource(kEntries[i].normalImage, i);
        m_selected->AddFromResource(kEntries[i].selectedImage, i);
        auto* item = new QStandardItem(QString::fromLatin1(kEntries[i].title) + CIconListCtrl::kLineSeparator +
                                       QString::fromLatin1(kEntries[i].subtitle));
        item->setData(i, CIconListCtrl::IconIdRole);
        item->setData(QByteArray::number(i), CIconListCtrl::KeyRole);
        item->setEditable(false);
        m_model->appendRow(item);
    }
    m_list->SetIcons(m_normal.get(), m_selected.get());
    m_list->SetFonts(QStringLiteral("Open Sans"), 12);
    m_list->SetRowLines(2);
    m_list->setModel(m_model);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);

    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        OnClicked(index.isValid() ? index.row() : -1);
    });
    // Keys move the highlight as a click does: the entry's pane is shown.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!m_bSelecting && current.isValid())
                    OnClicked(current.row());
            });
    // Whatever a key or a click did to the selection, the highlight stays on
    // the entry whose pane shows.
    connect(m_list, &CIconListCtrl::inputHandled, this, [this] { SelectEntry(m_nCurrent); });
    // This marks entry 0 without calling showPane, so making the list does not by itself ask for
    // the first pane.
    SelectEntry(0);
}

// Defined here because the unique_ptr members need the complete CResourceImageList to delete it,
// and the header only declares that class.
CSettingsListPane::~CSettingsListPane() = default;

void CSettingsListPane::SelectEntry(int n)
{
    if (n < 0 || n >= kEntryCount)
        return;
    const QModelIndex index = m_model->index(n, 0);
    QItemSelectionModel* selection = m_list->selectionModel();
    m_nCurrent = n;
    if (selection->currentIndex() == index && selection->isSelected(index))
        return;
    // setCurrentIndex emits currentChanged before it returns; the flag keeps that handler from
    // taking the pane's own move for a key press.
    m_bSelecting = true;
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_bSelecting = false;
}

void CSettingsListPane::OnClicked(int row)
{
    if (row < 0 || row == m_nCurrent) {
        // The click may have moved the highlight; it stays on the pane shown.
        SelectEntry(m_nCurrent);
        return;
    }
    // Set before the callback, so code called from it already sees the new entry. It also makes
    // one click count once: going from row 0 to row 2, currentChanged calls back with 2, and the
    // clicked signal that follows finds row 2 current and only re-marks it.
    m_nCurrent = row;
    if (m_showPane)
        m_showPane(row);
}

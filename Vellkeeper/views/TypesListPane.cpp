/*
 * Lists the types that are not deleted, narrowed by the search text, and emits typeChosen for the
 * one to show. m_rows holds identifiers in the order of the model's rows, so a row number is
 * turned into a type through it. CollectRows gathers the identifiers and SetRows rebuilds m_rows
 * and the model together; FillList then reports a type, while RefreshRows only restores the
 * highlight. m_remembered and m_nRememberedRow carry the user's choice across refills, and
 * m_bSelecting marks highlight moves made by the code.
 */
#include "views/TypesListPane.h"

#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>

#include "controls/DisplayFonts.h"
#include "controls/IconListCtrl.h"
#include "core/DatabaseObj.h"
#include "core/TypeItem.h"
#include "res/Prompts.h"
#include "views/SearchEdit.h"

namespace {
std::int32_t NowSeconds() { return static_cast<std::int32_t>(std::time(nullptr)); }
} // namespace

CTypesListPane::CTypesListPane(std::shared_ptr<CDatabaseObj> wallet, QWidget* parent)
    : QWidget(parent), m_wallet(std::move(wallet))
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(225, 233, 241));
    setPalette(pal);

    m_search = new CSearchEdit(this);
    m_search->setPlaceholderText(tr("You have 0 types"));
    m_list = new CIconListCtrl(this);
    m_model = new QStandardItemModel(this);
    m_list->setModel(m_model);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->SetRowLines(1);
    const CDisplayFonts& fonts = CDisplayFonts::Instance();
    m_list->SetFonts(fonts.Face(), fonts.Size());
    connect(&CDisplayFonts::Instance(), &CDisplayFonts::changed, this, [this] {
        const CDisplayFonts& now = CDisplayFonts::Instance();
        m_list->SetFonts(now.Face(), now.Size());
    });
    // Types are added with the caption bar's "Add Type"; the pane's own
    // button stays hidden, as it always did.
    m_add = new QPushButton(tr("Add New Type"), this);
    m_add->hide();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(2, 3, 2, 0);
    column->setSpacing(2);
    column->addWidget(m_search);
    column->addWidget(m_list, 1);
    column->addWidget(m_add);

    connect(m_search, &CSearchEdit::searchTextChanged, this, &CTypesListPane::OnSearchTextChanged);
    // A click on the row that is already current changes no index, so clicks are connected as well
    // as the current row's changes below.
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { OnClickRow(index.row()); });
    // Keys move the highlight as a click does: the type under it is shown.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!m_bSelecting && current.isValid())
                    OnClickRow(current.row());
            });
    connect(m_add, &QPushButton::clicked, this, [this] { emit typeChosen(CUID()); });
}

void CTypesListPane::SetIcons(const CResourceImageList* icons) { m_list->SetIcons(icons); }

void CTypesListPane::SetRows(std::vector<CUID> rows)
{
    m_rows = std::move(rows);
    m_model->clear();
    const auto lock = m_wallet->LockItems();
    const CTypesList& types = m_wallet->GetTypesList();
    for (std::size_t r = 0; r < m_rows.size(); ++r) {
        // The lock was released after CollectRows, so a type may be gone by now. Its row is still
        // added, without text, to keep the model and m_rows in step.
        const auto* type = static_cast<const CTypeItem*>(types.FindByUID(m_rows[r]));
        auto* item = new QStandardItem;
        item->setData(type ? type->GetNameText() + CIconListCtrl::kLineSeparator : QString(), Qt::DisplayRole);
        item->setData(type ? type->GetIconID() : 0, CIconListCtrl::IconIdRole);
        item->setData(QByteArray::fromStdString(CUID::FormatHex(m_rows[r])), CIconListCtrl::KeyRole);
        item->setEditable(false);
        m_model->appendRow(item);
        // The remembered number follows its type: if a type is inserted ahead of row 3, it becomes
        // 4. When the type is not among the rows, the old number stays.
        if (m_rows[r] == m_remembered)
            m_nRememberedRow = static_cast<int>(r);
    }
}

std::vector<CUID> CTypesListPane::CollectRows() const
{
    const QString search = m_search->text().toLower();
    std::vector<CUID> rows;
    {
        const auto lock = m_wallet->LockItems();
        const CTypesList& types = m_wallet->GetTypesList();
        for (int i = 0; i < types.GetCount(); ++i) {
            const auto* t = static_cast<const CTypeItem*>(types.GetAt(i));
            // Null identifiers are left out because SelectedType uses null for no selection.
            if (t->IsDeleted() || t->GetUID().IsNull())
                continue;
            // The text may stand anywhere in the name, in any letter case: "car" finds "Credit
            // Card".
            if (!search.isEmpty() && !t->GetNameText().toLower().contains(search))
                continue;
            rows.push_back(t->GetUID());
        }
    }
    return rows;
}

void CTypesListPane::RefreshRows()
{
    // Read before SetRows, which empties the model and with it the current row.
    const CUID selected = SelectedType();
    SetRows(CollectRows());
    if (m_search->text().isEmpty())
        m_search->setPlaceholderText(tr("You have %1 types. Type to search...").arg(m_rows.size()));
    // The highlight is restored without a signal. A type that is no longer listed leaves the list
    // without one.
    for (std::size_t r = 0; r < m_rows.size(); ++r)
        if (m_rows[r] == selected)
            SelectRow(static_cast<int>(r));
}

void CTypesListPane::FillList()
{
    const bool searching = !m_search->text().isEmpty();
    std::vector<CUID> rows = CollectRows();
    if (!searching) {
        m_search->setPlaceholderText(tr("You have %1 types. Type to search...").arg(rows.size()));
        SetRows(std::move(rows));
        if (m_rows.empty())
            return;
        // With five types and the last one remembered, row 4 is out of range once only four are
        // left, so the first row is taken.
        if (m_nRememberedRow < 0 || m_nRememberedRow >= static_cast<int>(m_rows.size()))
            m_nRememberedRow = 0;
        SelectRow(m_nRememberedRow);
        // A copy: a save the pane offers on the way makes the rows anew.
        const CUID chosen = m_rows[static_cast<std::size_t>(m_nRememberedRow)];
        emit typeChosen(chosen);
    } else {
        SetRows(std::move(rows));
        if (!m_rows.empty()) {
            // The first match is reported but not highlighted here. m_remembered is left alone
            // too, so emptying the search box can lead back to the type chosen before.
            const CUID first = m_rows.front();
            emit typeChosen(first);
        }
    }
}

void CTypesListPane::SelectRow(int row)
{
    const QModelIndex index = m_model->index(row, 0);
    // Without the flag, setCurrentIndex would reach OnClickRow and emit typeChosen for a mere
    // highlight.
    m_bSelecting = true;
    m_list->setCurrentIndex(index);
    m_bSelecting = false;
    m_list->scrollTo(index);
}

void CTypesListPane::HighlightType(const CUID& type)
{
    // A null identifier and a type hidden by the search both end in the clearing below.
    const auto found = type.IsNull() ? m_rows.end() : std::find(m_rows.begin(), m_rows.end(), type);
    if (found != m_rows.end()) {
        const int row = static_cast<int>(found - m_rows.begin());
        const QItemSelectionModel* selection = m_list->selectionModel();
        const QModelIndex index = m_model->index(row, 0);
        // A row that is already the only highlighted one is not selected again, so the list does
        // not scroll needlessly.
        if (selection->currentIndex() != index || !selection->isSelected(index) ||
            selection->selectedIndexes().size() != 1)
            SelectRow(row);
        return;
    }
    m_bSelecting = true;
    // This clears the current index as well as the selection, so SelectedType returns null
    // afterwards.
    m_list->selectionModel()->clear();
    m_bSelecting = false;
}

void CTypesListPane::ResetList()
{
    // A text change reported while the box is cleared is skipped; it would refill the list with
    // the old remembered row and take the focus.
    m_bResetting = true;
    m_search->clear();
    m_bResetting = false;
    m_nRememberedRow = 0;
    m_remembered = CUID();
    FillList();
    // A listener of typeChosen may have rebuilt the rows during FillList, so the first row is
    // highlighted once more.
    if (!m_rows.empty())
        SelectRow(0);
}

void CTypesListPane::RefillAndSelect(const CUID& type)
{
    // A null identifier keeps the type remembered so far.
    if (!type.IsNull())
        m_remembered = type;
    FillList();
}

CUID CTypesListPane::SelectedType() const
{
    const int row = m_list->currentIndex().row();
    // An invalid current index has row -1, which gives null like a row past the end.
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<std::size_t>(row)] : CUID();
}

void CTypesListPane::FocusSearchBox() { m_search->setFocus(); }

void CTypesListPane::OnClickRow(int row)
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return;
    m_remembered = m_rows[static_cast<std::size_t>(row)];
    // A copy, because a listener may change m_remembered, for example through RefillAndSelect,
    // while the signal is still being handled.
    const CUID chosen = m_remembered;
    emit typeChosen(chosen);
}

void CTypesListPane::OnSearchTextChanged()
{
    if (m_bResetting)
        return;
    FillList();
    // Showing the chosen type may have moved the focus; the user is still typing here.
    m_search->setFocus();
}

bool CTypesListPane::DeleteSelectedType()
{
    return DeleteType(SelectedType());
}

bool CTypesListPane::DeleteType(const CUID& uid)
{
    if (uid.IsNull())
        return false;
    bool written = false;
    {
        const auto lock = m_wallet->LockItems();
        auto* type = static_cast<CTypeItem*>(m_wallet->GetTypesList().FindByUID(uid));
        if (!type || type->IsDeleted())
            return false;
        // Kept so that a failed write can restore the type exactly as far as the three setters
        // below change it.
        const std::uint32_t flags = type->GetFlags();
        const std::int32_t stamp = type->GetTimeStamp();
        // The type is marked and stays in the list, which is why lookups and loops test IsDeleted.
        type->SetDeleted(true);
        type->SetSynced(false);
        type->SetTimeStamp(NowSeconds());
        written = m_wallet->UpdateType(type);
        if (written) {
            // Records are unlinked only once the deletion is written, so a failed one leaves them
            // with their type.
            m_wallet->UnlinkRecordsFrom(type);
        } else {
            type->SetFlags(flags);
            type->SetTimeStamp(stamp);
        }
    }
    if (!written) {
        vk::ShowText(tr("Failed to delete the type. Please try again."), EPromptButtons::Ok, EPromptIcon::Warning);
        return false;
    }
    emit changed();
    // Without a search text, the deleted type's remembered row number now points at the type that
    // moved up: after deleting row 2 of five, the former row 3 is shown.
    FillList();
    return true;
}

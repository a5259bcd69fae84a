#include "views/RecordListPane.h"

#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>
#include <unordered_map>

#include "controls/DirectKey.h"
#include "controls/DisplayFonts.h"
#include "controls/IconListCtrl.h"
#include "controls/SteadyScrollBar.h"
#include "controls/ToggleButton.h"
#include "controls/VellComboBox.h"
#include "core/AppPrefMgr.h"
#include "core/CategoryItem.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Record.h"
#include "core/RecordLayout.h"
#include "core/SideBySide.h"
#include "core/TypeItem.h"
#include "platform/Cpus.h"
#include "views/ComboEntries.h"
#include "views/PngButton.h"
#include "views/RecordFilterKeys.h"
#include "views/RecordListModel.h"
#include "views/RecordPrefetch.h"
#include "views/RecordViewHost.h"
#include "views/SearchEdit.h"
#include "views/TypingPause.h"

namespace {

std::shared_ptr<CINIAppPrefs> Prefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

std::int32_t NowSeconds()
{
    return static_cast<std::int32_t>(std::time(nullptr));
}

// A filter naming an item that is gone (or deleted) reads as all items.
CUID LiveFilter(const CBaseList& list, const CUID& filter)
{
    if (filter == CUID::AllItems() || filter.IsNull())
        return filter;
    const CBaseItem* item = list.FindByUID(filter);
    return item && !item->IsDeleted() ? filter : CUID::AllItems();
}

bool Passes(const CUID& filter, const CUID& own)
{
    return filter == CUID::AllItems() || filter == own;
}

// A walk over every record of a large wallet is split into slices, one per
// thread, each reading its own records (the caller holds the wallet's item
// lock, so nothing changes them meanwhile); the threads are joined before the
// walk returns. Most of such a walk is waiting for each record's memory.
constexpr std::size_t kRecordsPerSlice = 16384;
constexpr std::size_t kMostSlices = 4;

std::size_t SlicesFor(std::size_t records)
{
    return std::clamp<std::size_t>(records / kRecordsPerSlice, 1, platform::WorkerThreads(kMostSlices));
}

// fn(slice, begin, end) for each slice of [0, records), side by side.
template <typename Fn> void WalkInSlices(std::size_t records, std::size_t slices, const Fn& fn)
{
    vk::RunSideBySide(slices, [&](std::size_t slice) {
        fn(slice, records * slice / slices, records * (slice + 1) / slices);
    });
}

// The width a filter combo needs to show `sample` whole, arrow and frame
// included.
int FilterWidth(const QComboBox* combo, const QString& sample)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.frame = true;
    const QFontMetrics metrics(combo->font());
    const QSize text(metrics.horizontalAdvance(sample) + 4, metrics.height());
    return combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, combo).width();
}

} // namespace

CRecordListPane::CRecordListPane(IRecordViewHost& host, std::shared_ptr<CDatabaseObj> wallet, QWidget* parent)
    : QWidget(parent), m_host(host), m_index(std::move(wallet))
{
    auto prefs = Prefs();
    m_sortColumn = prefs->GetSortColumn();
    m_sortDescending = prefs->GetSortDescending();

    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(225, 233, 241));
    setPalette(pal);

    m_selectToggle = new CToggleButton(343, 344, this);
    m_selectToggle->setText(tr("Select"));
    m_search = new CSearchEdit(this);
    m_search->setPlaceholderText(tr("Search"));
    m_sortToggle = new CToggleButton(346, 347, this);
    m_sortToggle->setText(tr("Sort"));
    m_categoryCombo = new CVellComboBox(this);
    m_typeCombo = new CVellComboBox(this);
    m_list = new CIconListCtrl(this);
    m_model = new CRecordListModel(m_index, this);
    m_list->setModel(m_model);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    CSteadyScrollBar::InstallOn(m_list);
    m_selectAll = new CPngButton(this);
    m_selectAll->setText(tr("Select All"));
    m_share = new CPngButton(this);
    m_share->setText(tr("Share"));
    m_move = new CPngButton(this);
    m_move->setText(tr("Move"));
    m_delete = new CPngButton(this);
    m_delete->setText(tr("Delete"));

    // However narrow the pane gets, its controls keep their text: the
    // toggles their full size, the search box room for a dozen characters
    // and the filters their "All …" entries.
    for (CToggleButton* toggle : {m_selectToggle, m_sortToggle})
        toggle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    UpdateControlWidths();
    // Measured in the fonts they have: a new choice measures them again.
    connect(&CDisplayFonts::Instance(), &CDisplayFonts::changed, this, &CRecordListPane::UpdateControlWidths);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(4, 3, 4, 0);
    top->addWidget(m_selectToggle);
    top->addWidget(m_search, 1);
    top->addWidget(m_sortToggle);
    m_filters = new QBoxLayout(QBoxLayout::LeftToRight);
    m_filters->setContentsMargins(0, 0, 0, 0);
    m_filters->setSpacing(0);
    m_filters->addWidget(m_categoryCombo, 1);
    m_filters->addWidget(m_typeCombo, 1);
    m_top = top;
    auto* strip = new QHBoxLayout;
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(0);
    for (CPngButton* b : {m_selectAll, m_share, m_move, m_delete}) {
        strip->addWidget(b, 1);
        b->hide();
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addLayout(top);
    column->addLayout(m_filters);
    // The pane's least width is its own (minimumSizeHint): the filters go
    // one under the other rather than hold the pane at both their widths.
    column->setSizeConstraint(QLayout::SetNoConstraint);
    column->addWidget(m_list, 1);
    column->addLayout(strip);

    // The form and the counts follow the typing once it pauses.
    m_pause = new CTypingPause(m_search, [this] { ShowAfterPause(); }, this);
    connect(m_search, &CSearchEdit::searchTextChanged, this, [this] {
        m_bTyped = true;
        OnSearchTextChanged();
        m_bTyped = false;
    });
    connect(m_selectToggle, &QAbstractButton::clicked, this, &CRecordListPane::ToggleCheckMode);
    connect(m_list, &QWidget::customContextMenuRequested, this, &CRecordListPane::ToggleCheckMode);
    connect(m_sortToggle, &QAbstractButton::clicked, this, &CRecordListPane::ShowSortMenu);
    connect(m_selectAll, &QAbstractButton::clicked, this, &CRecordListPane::OnSelectAll);
    connect(m_share, &QAbstractButton::clicked, this, [this] { m_host.ShareCheckedRecords(); });
    connect(m_delete, &QAbstractButton::clicked, this, [this] { m_host.DeleteCheckedRecords(); });
    connect(m_move, &QAbstractButton::clicked, this, &CRecordListPane::ShowMoveMenu);
    connect(m_categoryCombo, &QComboBox::activated, this, [this] { OnFilterChanged(true); });
    connect(m_typeCombo, &QComboBox::activated, this, [this] { OnFilterChanged(false); });
    connect(m_list, &QAbstractItemView::clicked, this,
            [this](const QModelIndex& i) { OnListClicked(i.row()); });
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!m_bSelecting && current.isValid())
                    OnItemSelected(current.row());
            });
    // Whatever a key or a click did to the view's selection (a Ctrl+click
    // taking the highlight away, a click ending on rows a save refilled, a
    // move the form refused), the list highlights its current record.
    connect(m_list, &CIconListCtrl::inputHandled, this, &CRecordListPane::HighlightCurrent);
    connect(m_list, &CIconListCtrl::checkToggled, this, &CRecordListPane::UpdateSelectAllCaption);
    connect(m_model, &CRecordListModel::searchPrepared, this, &CRecordListPane::ReadySearchMemory);
    m_searchRest = new QTimer(this);
    m_searchRest->setSingleShot(true);
    m_searchRest->setInterval(0);
    connect(m_searchRest, &QTimer::timeout, this, &CRecordListPane::SearchRestSlice);
    installEventFilter(this);
    m_list->installEventFilter(this);
    m_search->installEventFilter(this);
}

CRecordListPane::~CRecordListPane()
{
    // No event of the pane's own end runs the work on what is left of it.
    m_pause->Cancel();
}

void CRecordListPane::SetIcons(const CResourceImageList* icons)
{
    m_list->SetIcons(icons);
}

void CRecordListPane::UpdateControlWidths()
{
    const QFontMetrics searchFont(m_search->font());
    m_search->setMinimumWidth(std::max(searchFont.horizontalAdvance(m_search->placeholderText()),
                                       12 * searchFont.averageCharWidth()) +
                              searchFont.height() + 16);
    const int filterWidth = std::max(FilterWidth(m_categoryCombo, tr("All Categories (%1)").arg(99999)),
                                     FilterWidth(m_typeCombo, tr("All Types (%1)").arg(99999)));
    for (CVellComboBox* combo : {m_categoryCombo, m_typeCombo})
        combo->setMinimumWidth(filterWidth);
    if (m_filters)
        PlaceFilters();
    updateGeometry();
}

void CRecordListPane::InitList()
{
    if (m_bInitialised)
        return;
    const CDisplayFonts& fonts = CDisplayFonts::Instance();
    m_list->SetFonts(fonts.Face(), fonts.Size());
    // A new display font reaches the open list at once.
    connect(&CDisplayFonts::Instance(), &CDisplayFonts::changed, this, [this] {
        const CDisplayFonts& now = CDisplayFonts::Instance();
        m_list->SetFonts(now.Face(), now.Size());
        m_list->doItemsLayout();
    });
    m_list->SetRowLines(Prefs()->GetCompactView() ? 1 : 3);
    FillList();
    ShowList(CUID());
    FillFilterCombos();
    for (auto [button, image] : {std::pair{m_selectAll, 434}, {m_share, 345}, {m_move, 341}, {m_delete, 339}})
        button->SetImages(image, image, QColor(50, 50, 50));
    m_bInitialised = true;
    m_model->PrepareSearchAfterPaint(m_list->viewport());
}

namespace {
// At least `count` elements' memory, written once so that it is there when
// used; what the vector holds stays as it is. Written rather than made
// present in one call: pages made present that way left the first key after
// the program fell idle a few milliseconds slower, though it took no fault.
template <class T>
void HaveRoomWritten(std::vector<T>& values, std::size_t count)
{
    if (values.capacity() >= count)
        return;
    const std::size_t size = values.size();
    values.resize(count);
    values.resize(size);
}
} // namespace

void CRecordListPane::ReadySearchMemory()
{
    // A keystroke's result is written over memory held for it, and the
    // search makes its own for the list's records on the way: made here,
    // while nothing waits, a letter typed into the empty box does not wait
    // for the memory (on a large list a few hundred first touches of fresh
    // pages, as dear as the search itself). The spare set, which only a
    // text narrowing the last result writes, is left until then, so that
    // the idle program stays within its memory; the search then makes its
    // pages present in one call, far cheaper than their first touches.
    const std::size_t rows = m_listed.size();
    HaveRoomWritten(m_results, rows);
    HaveRoomWritten(m_resultPositions, rows);
    m_model->ReadySearchOf(m_listed);
}

const std::vector<CUID>& CRecordListPane::ShownRows() const
{
    return m_bSearchMode ? m_results : m_listed;
}

void CRecordListPane::FillList()
{
    m_listed.clear();
    m_results.clear();
    m_resultPositions.clear();
    m_shorter.Clear();
    CDatabaseObj& wallet = m_index.Wallet();
    auto lock = wallet.LockItems();
    auto prefs = Prefs();
    const CUID category = LiveFilter(wallet.GetCategoryList(), prefs->GetCategoryFilter());
    const CUID type = LiveFilter(wallet.GetTypesList(), prefs->GetTypeFilter());
    if (category != prefs->GetCategoryFilter())
        prefs->SetCategoryFilter(category);
    if (type != prefs->GetTypeFilter())
        prefs->SetTypeFilter(type);
    const CRecordList& records = wallet.GetRecordList();
    const auto count = static_cast<std::size_t>(records.GetCount());
    // Each slice writes its records from its own start on; the gaps are
    // closed afterwards, in list order.
    m_listed.resize(count);
    const std::size_t slices = SlicesFor(count);
    std::vector<std::size_t> listed(slices);
    WalkInSlices(count, slices, [&](std::size_t slice, std::size_t begin, std::size_t end) {
        std::size_t out = begin;
        for (std::size_t i = begin; i < end; ++i) {
            vk::PrefetchItem(records, i + vk::kPrefetchAhead, end);
            const auto* r = static_cast<const CRecord*>(records.GetAt(static_cast<int>(i)));
            if (r->IsInView(type, category))
                m_listed[out++] = r->GetUID();
        }
        listed[slice] = out - begin;
    });
    std::size_t size = listed[0];
    for (std::size_t slice = 1; slice < slices; ++slice) {
        const auto from = m_listed.begin() + static_cast<std::ptrdiff_t>(count * slice / slices);
        std::copy(from, from + static_cast<std::ptrdiff_t>(listed[slice]),
                  m_listed.begin() + static_cast<std::ptrdiff_t>(size));
        size += listed[slice];
    }
    m_listed.resize(size);
}

bool CRecordListPane::ShowSearchRows(const std::vector<CUID>& rows)
{
    // A keystroke that lists the rows shown (a letter every record holds)
    // keeps them: the view need not lay out every row again. Current row and
    // selection go as with new rows; the texts are drawn again. A refill
    // (after an edit, maybe under a click on the list) always sets new rows.
    if (!m_bTyped) {
        m_model->SetRows(rows);
        return true;
    }
    if (m_model->ChangeRows(rows)) {
        // Laid out, the scroll bar fitted, before anything paints. A key
        // that finds rows lays them out when it goes to its current row; one
        // that finds none goes to no row, and its list was painted once in
        // the old layout and again emptied.
        m_list->LayOutNow();
        return true;
    }
    m_list->selectionModel()->reset();
    m_list->viewport()->update();
    return false;
}

void CRecordListPane::SelectRow(int row)
{
    m_bSelecting = true;
    const QModelIndex index = m_model->index(row);
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_list->scrollTo(index);
    m_bSelecting = false;
}

void CRecordListPane::HighlightCurrent()
{
    QItemSelectionModel* selection = m_list->selectionModel();
    if (m_currentIndex >= 0 && m_currentIndex < m_model->rowCount()) {
        const QModelIndex index = m_model->index(m_currentIndex);
        if (selection->currentIndex() != index || !selection->isSelected(index) ||
            selection->selectedIndexes().size() != 1)
            SelectRow(m_currentIndex);
        return;
    }
    if (selection->hasSelection() || selection->currentIndex().isValid()) {
        m_bSelecting = true;
        selection->clear();
        m_bSelecting = false;
    }
}

bool CRecordListPane::ShowInForm(const CUID& asked)
{
    if (m_host.ShowRecord(asked)) {
        // What the list stands on now: a save the form made on the way
        // refilled the list, which may have moved it.
        m_formUid = GetCurrentRecord();
        return true;
    }
    m_currentUid = m_formUid;
    m_currentIndex = m_formUid.IsNull() ? -1 : m_model->RowOf(m_formUid);
    HighlightCurrent();
    return false;
}

void CRecordListPane::ShowList(const CUID& follow)
{
    if (!follow.IsNull())
        m_currentUid = follow;
    if (m_bSearchMode) {
        m_askedToShow = follow;
        OnSearchTextChanged();
        m_askedToShow = CUID();
        return;
    }
    m_model->SetRows(m_listed);
    if (m_currentIndex < 0)
        m_currentIndex = 0;
    // The list follows the current record wherever a refill put it.
    const int followed = m_model->RowOf(m_currentUid);
    if (followed >= 0)
        m_currentIndex = followed;
    else if (m_bNoStandIn && !m_currentUid.IsNull())
        m_currentIndex = -1;
    if (m_currentIndex >= 0 && m_currentIndex < m_model->rowCount()) {
        m_currentUid = m_model->UIDAt(m_currentIndex);
        // The row is selected before the form shows it: the form hands the
        // focus to the list, and a list without a current row would take
        // its first.
        SelectRow(m_currentIndex);
        ShowInForm(m_currentUid);
    } else {
        ShowInForm(CUID());
    }
    FocusSearchAfterShow();
}

void CRecordListPane::RefillAndSelect(const CUID& record)
{
    if (!record.IsNull())
        m_model->ForgetSearchText(record);
    m_model->PrepareSearch();
    if (m_securityMode != kNormal) {
        LoadSecurityList();
        return;
    }
    // A refill is no typing, also where a keystroke's question led to it (a
    // save asked for while the search moved): it follows its record, which a
    // row number would no longer name.
    const bool typed = std::exchange(m_bTyped, false);
    FillList();
    ShowList(record);
    FillFilterCombos();
    m_bTyped = typed;
}

int CRecordListPane::CountRecords(const CUID& typeFilter, const CUID& categoryFilter) const
{
    int count = 0;
    CDatabaseObj& wallet = m_index.Wallet();
    auto lock = wallet.LockItems();
    if (m_bSearchMode) {
        if (typeFilter == CUID::AllItems() && categoryFilter == CUID::AllItems())
            return static_cast<int>(m_results.size());
        auto& index = const_cast<CRecordIndex&>(m_index);
        for (const CUID& uid : m_results)
            if (const CLockedRecord r = index.Find(uid); r && r->IsInView(typeFilter, categoryFilter))
                ++count;
        return count;
    }
    const CRecordList& records = wallet.GetRecordList();
    for (int i = 0; i < records.GetCount(); ++i)
        if (static_cast<const CRecord*>(records.GetAt(i))->IsInView(typeFilter, categoryFilter))
            ++count;
    return count;
}

// Both combos are filled from one walk over the records in scope: every entry
// of both combos at once, so the fill stays linear in the wallet's size and
// reads each record once.
namespace {
struct SCounts
{
    int total = 0;
    std::unordered_map<CUID, int, CUIDHash> byItem;

    // Records in a row mostly share their type and category: the last
    // entry is kept at hand (a map's entries stay where they are).
    void Add(const CUID& uid)
    {
        ++total;
        if (!last || uid != lastUid) {
            last = &byItem[uid];
            lastUid = uid;
        }
        ++*last;
    }
    int* last = nullptr;
    CUID lastUid;
};

struct SFilterCounts
{
    SCounts byCategory; // records of the type filter, by category
    SCounts byType;     // records of the category filter, by type
};

using Tally = std::function<void(SFilterCounts&, const CRecord&)>;
} // namespace

// Both combos' counts from the keys: of the results (checked against their
// identifiers; a result whose record moved is looked up) or of every record.
static SFilterCounts CountByKeys(const CRecordFilterKeys& filterKeys, CRecordIndex& index, bool searchMode,
                                 const std::vector<CUID>& results, const std::vector<int>& resultPositions,
                                 const CUID& typeFilter, const CUID& categoryFilter, const Tally& tally)
{
    const auto& keys = filterKeys.Keys();
    const auto& types = filterKeys.Types();
    const auto& categories = filterKeys.Categories();
    std::vector<std::uint8_t> typePasses(types.size()), categoryPasses(categories.size());
    for (std::size_t t = 0; t < types.size(); ++t)
        typePasses[t] = Passes(typeFilter, types[t]);
    for (std::size_t c = 0; c < categories.size(); ++c)
        categoryPasses[c] = Passes(categoryFilter, categories[c]);
    std::vector<int> byCategory(categories.size()), byType(types.size());
    const auto add = [&](const CRecordFilterKeys::SKey& key) {
        if (key.type == CRecordFilterKeys::kDeleted)
            return;
        byCategory[key.category] += typePasses[key.type];
        byType[key.type] += categoryPasses[key.category];
    };
    std::vector<std::size_t> strays;
    if (searchMode) {
        std::vector<int> looked;
        const std::vector<int>* positions = &resultPositions;
        if (resultPositions.size() != results.size()) {
            looked = index.PositionsOf(results);
            positions = &looked;
        }
        for (std::size_t k = 0; k < results.size(); ++k) {
            const int p = (*positions)[k];
            if (p >= 0 && static_cast<std::size_t>(p) < keys.size() &&
                keys[static_cast<std::size_t>(p)].uid == results[k])
                add(keys[static_cast<std::size_t>(p)]);
            else
                strays.push_back(k);
        }
    } else {
        for (const auto& key : keys)
            add(key);
    }
    SFilterCounts counts;
    for (auto [into, numbers, uids] : {std::tuple{&counts.byCategory, &byCategory, &categories},
                                       std::tuple{&counts.byType, &byType, &types}})
        for (std::size_t n = 0; n < numbers->size(); ++n)
            if (const int found = (*numbers)[n]; found > 0) {
                into->byItem[(*uids)[n]] = found;
                into->total += found;
            }
    for (const std::size_t k : strays)
        if (const CLockedRecord r = index.Find(results[k]))
            tally(counts, *r);
    return counts;
}

static SFilterCounts CountBy(CDatabaseObj& wallet, CRecordIndex& index, CRecordFilterKeys& filterKeys,
                             bool searchMode, const std::vector<CUID>& results,
                             const std::vector<int>& resultPositions, const CUID& typeFilter,
                             const CUID& categoryFilter)
{
    const Tally tally = [&](SFilterCounts& counts, const CRecord& r) {
        if (r.IsDeleted())
            return;
        const CUID& type = r.GetTypeUID();
        const CUID& category = r.GetCategoryUID();
        if (Passes(typeFilter, type))
            counts.byCategory.Add(category);
        if (Passes(categoryFilter, category))
            counts.byType.Add(type);
    };
    const CRecordList& records = wallet.GetRecordList();
    // Keys that must be made again cost a walk of every record: a search with
    // few results reads just those records instead.
    const bool fewResults = searchMode && results.size() * 8 < static_cast<std::size_t>(records.GetCount());
    if (!fewResults || filterKeys.IsCurrent(records)) {
        filterKeys.Follow(records);
        return CountByKeys(filterKeys, index, searchMode, results, resultPositions, typeFilter,
                           categoryFilter, tally);
    }
    SFilterCounts counts;
    const auto gather = [&counts](const std::vector<SFilterCounts>& sliced) {
        for (const SFilterCounts& part : sliced) {
            for (auto [whole, share] :
                 {std::pair{&counts.byCategory, &part.byCategory}, {&counts.byType, &part.byType}}) {
                whole->total += share->total;
                for (const auto& [uid, n] : share->byItem)
                    whole->byItem[uid] += n;
            }
        }
    };
    // The results are read where the search found them, side by side; a
    // result whose record is no longer there is looked up.
    const int listed = records.GetCount();
    std::vector<int> looked;
    const std::vector<int>* positions = &resultPositions;
    if (resultPositions.size() != results.size()) {
        looked = index.PositionsOf(results);
        positions = &looked;
    }
    const auto at = [&](std::size_t k) -> const CBaseItem* {
        const int p = (*positions)[k];
        return p >= 0 && p < listed ? records.GetAt(p) : nullptr;
    };
    const std::size_t count = results.size();
    std::vector<SFilterCounts> sliced(SlicesFor(count));
    std::vector<std::vector<std::size_t>> strays(sliced.size());
    WalkInSlices(count, sliced.size(), [&](std::size_t slice, std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            if (k + vk::kPrefetchAhead < end)
                if (const CBaseItem* ahead = at(k + vk::kPrefetchAhead))
                    __builtin_prefetch(ahead);
            const CBaseItem* item = at(k);
            if (item && item->GetUID() == results[k])
                tally(sliced[slice], *static_cast<const CRecord*>(item));
            else
                strays[slice].push_back(k);
        }
    });
    gather(sliced);
    for (const auto& part : strays)
        for (const std::size_t k : part)
            if (const CLockedRecord r = index.Find(results[k]))
                tally(counts, *r);
    return counts;
}

namespace {
// One filter combo: "All … (n)", each live item with its count, "Unfiled (n)",
// and the filter's entry selected.
template <class Item>
void FillFilterCombo(QComboBox* combo, const CBaseList& list, const SCounts& counts, const CUID& filter,
                     const QString& allText, const QString& unfiledText)
{
    auto countOf = [&](const CUID& uid) {
        auto it = counts.byItem.find(uid);
        return it == counts.byItem.end() ? 0 : it->second;
    };
    vk::ComboEntries entries;
    entries.emplace_back(allText.arg(counts.total), vk::UidData(CUID::AllItems()));
    int selected = 0;
    for (int i = 0; i < list.GetCount(); ++i) {
        const auto* item = static_cast<const Item*>(list.GetAt(i));
        if (item->IsDeleted())
            continue;
        if (item->GetUID() == filter)
            selected = static_cast<int>(entries.size());
        entries.emplace_back(QStringLiteral("%1 (%2)").arg(item->GetNameText()).arg(countOf(item->GetUID())),
                             vk::UidData(item->GetUID()));
    }
    entries.emplace_back(unfiledText.arg(countOf(CUID())), vk::UidData(CUID()));
    QSignalBlocker block(combo);
    vk::SetComboEntries(combo, entries);
    combo->setCurrentIndex(filter.IsNull() ? combo->count() - 1 : selected);
}
} // namespace

void CRecordListPane::FillFilterCombos()
{
    CDatabaseObj& wallet = m_index.Wallet();
    auto lock = wallet.LockItems();
    auto prefs = Prefs();
    const CUID typeFilter = prefs->GetTypeFilter();
    const CUID categoryFilter = prefs->GetCategoryFilter();
    const SFilterCounts counts = CountBy(wallet, m_index, m_filterKeys, m_bSearchMode, m_results,
                                         m_resultPositions, typeFilter, categoryFilter);
    FillFilterCombo<CCategoryItem>(m_categoryCombo, wallet.GetCategoryList(), counts.byCategory,
                                   categoryFilter, tr("All Categories (%1)"), tr("Unfiled (%1)"));
    FillFilterCombo<CTypeItem>(m_typeCombo, wallet.GetTypesList(), counts.byType, typeFilter,
                               tr("All Types (%1)"), tr("Unfiled (%1)"));
}

void CRecordListPane::OnFilterChanged(bool category)
{
    CVellComboBox* combo = category ? m_categoryCombo : m_typeCombo;
    if (combo->currentIndex() < 0)
        return;
    const CUID uid = vk::UidFromData(combo->currentData());
    if (category)
        Prefs()->SetCategoryFilter(uid);
    else
        Prefs()->SetTypeFilter(uid);
    FillList();
    ShowList(CUID());
    FillFilterCombos();
}

void CRecordListPane::OnSearchTextChanged()
{
    const QString text = m_search->text();
    if (text.isEmpty()) {
        m_lastSearch.clear();
        m_bSearchMode = false;
        m_bFirstRowsOnly = false;
        m_searchRest->stop();
        m_shorter.Clear();
        m_results.clear();
        m_resultPositions.clear();
        ShowSearchRows(m_listed);
        const int followed = m_model->RowOf(m_currentUid);
        if (followed >= 0)
            m_currentIndex = followed;
        if (m_currentIndex >= 0 && m_currentIndex < m_model->rowCount()) {
            m_currentUid = m_model->UIDAt(m_currentIndex);
            SelectRow(m_currentIndex);
        }
        ShowCurrentRecord();
        return;
    }
    // The results kept of shorter texts hold for the records as they were
    // when typed; a refill may have changed them.
    if (!m_bTyped || !m_bSearchMode)
        m_shorter.Clear();
    // "Holds" as the search compares, both lower-cased (case folding would
    // take "µ" for "μ").
    const QString lowered = text.toLower();
    // A letter deleted gives back the result of the shorter text as it was.
    bool firstRowsOnly = false;
    if (!m_bSearchMode ||
        !m_shorter.Restore(lowered, m_results, m_resultPositions, m_spareResults, m_sparePositions)) {
        // A longer text that holds the last one can only narrow the last
        // result, which is kept for when the letter is deleted again; any
        // other text narrows the longest shorter result it holds, if any.
        // A result of the first rows only narrows nothing.
        const bool narrows = m_bSearchMode && !m_bFirstRowsOnly && !m_lastSearch.isEmpty() && !m_results.empty() &&
                             lowered.contains(m_lastSearch.toLower(), Qt::CaseSensitive);
        const std::vector<CUID>& candidates = narrows ? m_results : m_shorter.LongestRows(m_results, m_listed);
        auto lock = m_index.Wallet().LockItems();
        // A key typed before the copies of a large list are made does not
        // wait for every record to be read: the first candidates are
        // searched now, and the rest a slice at a time between events, its
        // hits added after the rows shown (SearchRestSlice). A refill
        // searches them all.
        const std::size_t now = m_bTyped ? m_model->SearchableNow(candidates.size()) : candidates.size();
        if (now < candidates.size()) {
            firstRowsOnly = true;
            m_bRestOfListed = &candidates == &m_listed;
            if (!m_bRestOfListed)
                m_restCandidates.assign(candidates.begin(), candidates.end());
            m_restFrom = m_restSlice = now;
            m_restPart.assign(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(now));
            m_shorter.Clear();
            m_model->SearchInto(m_restPart, text, m_results, &m_resultPositions);
        } else if (&candidates != &m_results) {
            // Nothing needs the last result: the new one is written over it.
            m_model->SearchInto(candidates, text, m_results, &m_resultPositions);
        } else {
            m_model->SearchInto(candidates, text, m_spareResults, &m_sparePositions);
            m_shorter.Take(narrows ? m_lastSearch.toLower() : QString(), m_results, m_resultPositions,
                           m_spareResults, m_sparePositions);
        }
    }
    if (text.size() != m_lastSearch.size())
        m_currentIndex = 0;
    m_lastSearch = text;
    m_bSearchMode = true;
    m_bFirstRowsOnly = firstRowsOnly;
    if (firstRowsOnly)
        m_searchRest->start();
    else
        m_searchRest->stop();
    const bool newRows = ShowSearchRows(m_results);
    if (!m_bTyped) {
        // A refill: the list stays on its record wherever the search lists
        // it now, as it does without a search; a row number would now name
        // another record.
        if (const int followed = m_model->RowOf(m_currentUid); followed >= 0) {
            m_currentIndex = followed;
        } else if (!m_askedToShow.IsNull() && m_askedToShow == m_currentUid &&
                   std::find(m_listed.begin(), m_listed.end(), m_askedToShow) != m_listed.end()) {
            // The record asked for (just saved) does not hold the search
            // text: the search gives way, so that list and form show it.
            m_bRefilling = true;
            m_search->clear(); // its change runs the empty search, which follows it
            m_bRefilling = false;
            return;
        } else if (m_bNoStandIn && !m_currentUid.IsNull()) {
            m_currentIndex = -1;
        }
    }
    if (m_currentIndex >= 0 && m_currentIndex < m_model->rowCount()) {
        // New rows whose first row is current start at the top, where it
        // shows: the view places the rows a paint shows and not every row
        // down to where the old rows were scrolled.
        if (newRows && m_currentIndex == 0)
            m_list->scrollToTop();
        m_currentUid = m_model->UIDAt(m_currentIndex);
        SelectRow(m_currentIndex);
    }
    ShowCurrentRecord();
}

void CRecordListPane::SearchRestSlice()
{
    if (!m_bFirstRowsOnly || !m_bSearchMode)
        return;
    const std::vector<CUID>& all = m_bRestOfListed ? m_listed : m_restCandidates;
    const auto from = all.begin() + static_cast<std::ptrdiff_t>(std::min(m_restFrom, all.size()));
    const auto left = static_cast<std::size_t>(all.end() - from);
    // Every copy made, the rest is one scan; else a slice sized to take
    // about a frame, from the time the last one took.
    const std::size_t count = m_model->SearchableNow(left) == left ? left : std::min(left, m_restSlice);
    m_restPart.assign(from, from + static_cast<std::ptrdiff_t>(count));
    m_restFrom += count;
    const auto began = std::chrono::steady_clock::now();
    {
        auto lock = m_index.Wallet().LockItems();
        m_model->SearchInto(m_restPart, m_lastSearch, m_spareResults, &m_sparePositions);
    }
    const double took = std::max(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), 1e-4);
    constexpr double kRestSliceSeconds = 0.012;
    m_restSlice = std::clamp<std::size_t>(
        static_cast<std::size_t>(static_cast<double>(count) * std::min(kRestSliceSeconds / took, 2.0)), 1024,
        std::size_t{1} << 20);
    m_results.insert(m_results.end(), m_spareResults.begin(), m_spareResults.end());
    m_resultPositions.insert(m_resultPositions.end(), m_sparePositions.begin(), m_sparePositions.end());
    // The rows shown are the first of the result: the rest is added after
    // them, the current row and the scroll position staying.
    if (!m_model->ExtendRows(m_results)) {
        m_model->SetRows(m_results);
        m_currentIndex = m_model->RowOf(m_currentUid);
        HighlightCurrent();
    }
    if (m_restFrom < all.size()) {
        m_searchRest->start();
        return;
    }
    m_bFirstRowsOnly = false;
    // Counts already shown for the first rows follow the whole result.
    if (!m_pause->IsPending())
        FillFilterCombos();
}

void CRecordListPane::ShowCurrentRecord()
{
    // Typing puts the form off until it pauses; an open edit does not wait:
    // the form asks about it now, while the list moves, so the two stay on
    // one record.
    if (m_bTyped && !m_bRefilling && !m_host.IsFormEditing()) {
        m_pause->Restart();
        return;
    }
    m_pause->Cancel();
    FillFilterCombos();
    if (m_currentIndex >= 0 && m_currentIndex < m_model->rowCount())
        ShowRecordKeepingSearchFocus();
    else
        ShowInForm(CUID());
}

void CRecordListPane::ShowAfterPause()
{
    FillFilterCombos();
    // The focus stays where it is: in the search box after a pause, or
    // wherever the event that could not wait is taking it.
    const bool keeping = m_bSearchKeepsFocus;
    m_bSearchKeepsFocus = true;
    ShowInForm(GetCurrentRecord());
    m_bSearchKeepsFocus = keeping;
}

bool CRecordListPane::ShowPendingRecord()
{
    return m_pause->RunNow();
}

void CRecordListPane::ForgetSearchTexts()
{
    // A lock: the form shows the list's record before it forgets its
    // earlier texts, and no show waits to run under the lock.
    m_pause->RunNow();
    m_shorter.Clear();
    m_model->ForgetSearchTexts();
}

void CRecordListPane::OnItemSelected(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const CUID uid = m_model->UIDAt(row);
    m_currentIndex = row;
    m_currentUid = uid;
    // Saving the form's edits may refill the list under the click, and the
    // view ends its click on the rows it had: the list's highlight is put on
    // the current row again once the view is done with the event
    // (HighlightCurrent), as it is when the form keeps its edit.
    const bool shown = ShowInForm(uid);
    m_list->setFocus();
    if (!shown)
        return;
    CountView(uid);
}

// A record shown by the user's choice counts one view; the count reaches the
// file with the next write.
void CRecordListPane::CountView(const CUID& uid)
{
    if (const CLockedRecord r = m_index.Find(uid)) {
        r->SetViewCount(r->GetViewCount() + 1);
        m_index.Wallet().NoteViewCountChanged(uid);
    }
}

void CRecordListPane::StepFromSearchBox(int step)
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    // The typing's pause ends here: the counts follow the search as they
    // would have, and the form shows the row the key moves to instead.
    if (m_pause->IsPending()) {
        m_pause->Cancel();
        FillFilterCombos();
    }
    const int row = m_currentIndex < 0 || m_currentIndex >= rows ? 0 : std::clamp(m_currentIndex + step, 0, rows - 1);
    if (row == m_currentIndex && m_formUid == m_model->UIDAt(row))
        return;
    const CUID uid = m_model->UIDAt(row);
    m_currentIndex = row;
    m_currentUid = uid;
    SelectRow(row);
    const bool keeping = m_bSearchKeepsFocus;
    m_bSearchKeepsFocus = true;
    const bool shown = ShowInForm(uid);
    m_bSearchKeepsFocus = keeping;
    // A question about the form's edit took the focus for a while.
    m_search->setFocus();
    if (!shown)
        return;
    CountView(uid);
}

void CRecordListPane::OnListClicked(int row)
{
    if (!IsCheckMode())
        return;
    m_list->ToggleCheck(row);
    UpdateSelectAllCaption();
}

void CRecordListPane::UpdateSelectAllCaption()
{
    const int rows = m_model->rowCount();
    m_selectAll->setText(rows > 0 && m_list->GetCheckedCount() == rows ? tr("Unselect All")
                                                                       : tr("Select All"));
}

CUID CRecordListPane::GetCurrentRecord() const
{
    if (m_currentIndex < 0 || m_currentIndex >= m_model->rowCount())
        return CUID();
    return m_model->UIDAt(m_currentIndex);
}

bool CRecordListPane::IsCheckMode() const
{
    return m_list->IsCheckMode();
}

void CRecordListPane::ToggleCheckMode()
{
    m_list->ToggleCheckMode();
    const bool on = m_list->IsCheckMode();
    if (on)
        m_selectAll->setText(tr("Select All"));
    m_selectToggle->SetState(on ? 1 : 0);
    ShowCheckModeButtons(on);
}

void CRecordListPane::LeaveCheckMode()
{
    if (m_list->IsCheckMode())
        m_list->ToggleCheckMode();
    ShowCheckModeButtons(false);
    m_selectToggle->SetState(0);
}

void CRecordListPane::ShowCheckModeButtons(bool show)
{
    for (CPngButton* b : {m_selectAll, m_share, m_move, m_delete})
        b->setVisible(show);
}

void CRecordListPane::OnSelectAll()
{
    if (m_model->rowCount() == m_list->GetCheckedCount()) {
        m_list->UncheckAll();
        m_selectAll->setText(tr("Select All"));
    } else {
        m_list->CheckAll();
        m_selectAll->setText(tr("Unselect All"));
    }
}

void CRecordListPane::CheckAll()
{
    if (IsCheckMode())
        m_list->CheckAll();
}

std::vector<CUID> CRecordListPane::GetCheckedRecords()
{
    std::vector<CUID> checked;
    if (!IsCheckMode())
        return checked;
    for (int row : m_list->CheckedRows())
        checked.push_back(m_model->UIDAt(row));
    LeaveCheckMode();
    return checked;
}

bool CRecordListPane::GetListedRecords(std::vector<CUID>& records)
{
    if (!IsCheckMode())
        return false;
    records.insert(records.end(), m_listed.begin(), m_listed.end());
    LeaveCheckMode();
    return true;
}

bool CRecordListPane::CopyCheckedRecords(std::vector<std::unique_ptr<CRecord>>& copies)
{
    if (!IsCheckMode())
        return false;
    const std::vector<CUID> checked = GetCheckedRecords();
    auto lock = m_index.Wallet().LockItems();
    const std::size_t before = copies.size();
    for (const CUID& uid : checked)
        if (const CLockedRecord record = m_index.Find(uid))
            copies.push_back(std::make_unique<CRecord>(*record));
    return copies.size() > before;
}

void CRecordListPane::SendDeleteKey()
{
    vk::DeliverDeleteKey(m_search);
}

void CRecordListPane::FocusSearchBox()
{
    m_search->setFocus();
}
void CRecordListPane::FocusList()
{
    if (!m_bSearchKeepsFocus)
        m_list->setFocus();
}

void CRecordListPane::ShowRecordKeepingSearchFocus()
{
    const bool keeping = m_bSearchKeepsFocus;
    m_bSearchKeepsFocus = true;
    ShowInForm(m_currentUid);
    m_bSearchKeepsFocus = keeping;
    FocusSearchAfterShow();
}

void CRecordListPane::FocusSearchAfterShow()
{
    if (!m_bFocusStays)
        m_search->setFocus();
}

void CRecordListPane::WriteRecords(const std::vector<CRecord*>& records)
{
    // One transaction: every record is written or none is.
    if (!records.empty())
        m_index.Wallet().UpdateRecords(records);
}

void CRecordListPane::DeleteRecord(const CUID& uid)
{
    {
        const CLockedRecord r = m_index.Find(uid);
        if (!r || r->IsDeleted())
            return;
        const std::uint32_t flags = r->GetFlags();
        const std::int32_t stamp = r->GetTimeStamp();
        r->SetDeleted(true);
        r->SetSynced(false);
        r->SetTimeStamp(NowSeconds());
        if (!m_index.Wallet().UpdateRecord(r.get())) {
            r->SetFlags(flags); // the file still holds it: so does the list
            r->SetTimeStamp(stamp);
        }
    }
    m_host.RefreshRecordList(CUID());
    m_host.StartBackgroundSync();
}

void CRecordListPane::MoveCheckedToCategory(const CUID& category)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    {
        CDatabaseObj& wallet = m_index.Wallet();
        auto lock = wallet.LockItems();
        auto* item = static_cast<CCategoryItem*>(wallet.GetCategoryList().FindByUID(category));
        if (item && item->IsDeleted())
            item = nullptr;
        std::vector<CRecord*> records;
        for (const CUID& uid : GetCheckedRecords())
            if (const CLockedRecord r = m_index.Find(uid)) {
                r->SetCategoryLink(item);
                r->SetCategoryUID(item ? item->GetUID() : CUID());
                r->SetSynced(false);
                r->SetTimeStamp(NowSeconds());
                records.push_back(r.get());
            }
        WriteRecords(records);
    }
    QGuiApplication::restoreOverrideCursor();
    m_host.RefreshRecordList(CUID());
    m_host.StartBackgroundSync();
}

void CRecordListPane::MoveCheckedToType(const CUID& type)
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    {
        CDatabaseObj& wallet = m_index.Wallet();
        auto lock = wallet.LockItems();
        auto* item = static_cast<CTypeItem*>(wallet.GetTypesList().FindByUID(type));
        if (item && item->IsDeleted())
            item = nullptr;
        std::vector<CRecord*> records;
        for (const CUID& uid : GetCheckedRecords())
            if (const CLockedRecord r = m_index.Find(uid)) {
                if (item) {
                    r->SetType(item);
                    r->SetCustom(0); // the record takes the type's labels, mask and icon again
                } else {
                    // The type went while the menu was open: the record
                    // keeps the layout of the type it loses.
                    vk::LeaveType(*r, r->GetType());
                }
                r->SetSynced(false);
                r->SetTimeStamp(NowSeconds());
                records.push_back(r.get());
            }
        WriteRecords(records);
    }
    QGuiApplication::restoreOverrideCursor();
    m_host.RefreshRecordList(CUID());
    m_host.StartBackgroundSync();
}

QMenu* CRecordListPane::BuildMoveMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QMenu* categories = menu->addMenu(tr("Set Category"));
    QMenu* types = menu->addMenu(tr("Set Type"));
    CDatabaseObj& wallet = m_index.Wallet();
    auto lock = wallet.LockItems();
    auto fill = [this](QMenu* into, const CBaseList& list, bool isCategory) {
        for (int i = 0; i < list.GetCount(); ++i) {
            const CBaseItem* item = list.GetAt(i);
            if (item->IsDeleted())
                continue;
            const QString name = item->GetNameBytes() ? item->GetNameBytes()->GetWideText() : QString();
            QAction* action = into->addAction(name);
            action->setData(vk::UidData(item->GetUID()));
            const CUID uid = item->GetUID();
            connect(action, &QAction::triggered, this, [this, uid, isCategory] {
                if (isCategory)
                    MoveCheckedToCategory(uid);
                else
                    MoveCheckedToType(uid);
            });
        }
    };
    fill(categories, wallet.GetCategoryList(), true);
    fill(types, wallet.GetTypesList(), false);
    return menu;
}

void CRecordListPane::ShowMoveMenu()
{
    QMenu* menu = BuildMoveMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(m_move->mapToGlobal(QPoint(0, 0)));
}

void CRecordListPane::ShowSortMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto* group = new QActionGroup(menu);
    const QStringList names{tr("Name"), tr("Type"), tr("Category"), tr("Last Modified"), tr("Most Visited")};
    for (int i = 0; i < names.size(); ++i) {
        QAction* a = menu->addAction(names[i]);
        a->setCheckable(true);
        a->setChecked(i == m_sortColumn);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { OnSortCommand(i); });
    }
    menu->popup(m_sortToggle->mapToGlobal(QPoint(0, m_sortToggle->height())));
    m_sortToggle->SetState(0);
}

void CRecordListPane::OnSortCommand(int column)
{
    if (column < 0 || column > 4)
        return;
    if (IsCheckMode())
        LeaveCheckMode();
    if (column == m_sortColumn)
        m_sortDescending = m_sortDescending ? 0 : 1;
    m_sortColumn = column;
    auto prefs = Prefs();
    prefs->SetSortColumn(m_sortColumn);
    prefs->SetSortDescending(m_sortDescending);
    m_currentIndex = 0;
    m_currentUid = CUID();
    {
        auto lock = m_index.Wallet().LockItems();
        m_index.Wallet().GetRecordList().Sort(m_sortColumn, m_sortDescending != 0);
    }
    FillList();
    ShowList(CUID());
}

void CRecordListPane::SetSecurityFilter(int mode)
{
    m_securityMode = mode;
    LoadSecurityList();
}

void CRecordListPane::LoadSecurityList()
{
    m_results.clear();
    m_resultPositions.clear();
    m_shorter.Clear();
    CDatabaseObj& wallet = m_index.Wallet();
    switch (m_securityMode) {
    case kDuplicatePasswords:
        wallet.FindDuplicatePasswords();
        m_listed = wallet.GetDuplicateRecords();
        break;
    case kWeakPasswords:
        wallet.FindWeakPasswords();
        m_listed = wallet.GetWeakRecords();
        break;
    case kOldPasswords:
        wallet.FindOldPasswords();
        m_listed = wallet.GetOldRecords();
        break;
    default:
        break;
    }
    if (m_securityMode != kNormal) {
        m_categoryCombo->setEnabled(false);
        m_typeCombo->setEnabled(false);
        m_sortToggle->setEnabled(false);
    }
    ShowList(CUID());
}

QSize CRecordListPane::minimumSizeHint() const
{
    // The search row whole, and one filter whole: a pane too narrow for the
    // two side by side shows them one under the other.
    const int filter = std::max(m_categoryCombo->minimumWidth(), m_typeCombo->minimumWidth());
    const int width = std::max(m_top->minimumSize().width(), filter);
    const QMargins margins = layout()->contentsMargins();
    const int spacing = std::max(0, layout()->spacing());
    const int height = m_top->minimumSize().height() + 2 * m_categoryCombo->minimumSizeHint().height() +
                       m_list->minimumSizeHint().height() + 3 * spacing;
    return QSize(width + margins.left() + margins.right(), height + margins.top() + margins.bottom());
}

void CRecordListPane::PlaceFilters()
{
    const int both = m_categoryCombo->minimumWidth() + m_typeCombo->minimumWidth();
    const QBoxLayout::Direction direction =
        width() >= both ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_filters->direction() != direction) {
        m_filters->setDirection(direction);
        layout()->activate();
    }
}

void CRecordListPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceFilters();
    if (m_bInitialised)
        m_host.SetListWidth(width());
}

bool CRecordListPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && mods == Qt::NoModifier) {
            StepFromSearchBox(key->key() == Qt::Key_Down ? 1 : -1);
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return &&
        (watched == m_list || watched == this)) {
        if (m_currentIndex >= 0 && m_currentIndex < m_model->rowCount())
            ShowInForm(m_currentUid);
    }
    return QWidget::eventFilter(watched, event);
}

bool CRecordListPane::IsRecordPending() const
{
    return m_pause->IsPending();
}

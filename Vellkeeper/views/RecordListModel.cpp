/*
 * Serves the record list's rows to Qt and searches them by text. The model keeps identifiers only:
 * data and FindTypeAhead fetch each record through the index when asked, so a row whose record is
 * gone reads as empty. A search brings the text copies in step with the record list under the
 * wallet's item lock, makes the missing ones itself if they are few, and otherwise leaves them to
 * PrepareSearch. From there a zero timer runs MakeSearchSlice once per pass of the event loop
 * until searchPrepared is emitted. Locking the interface ends this work until PrepareSearch is
 * called again.
 */
#include "views/RecordListModel.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <type_traits>

#include "controls/UnlockGate.h"
#include "core/DatabaseObj.h"
#include "core/Record.h"
#include "core/TypeItem.h"
#include "controls/IconListCtrl.h"
#include "views/RecordIndex.h"

namespace {
// Copies a keystroke may make before it answers: about 4 MB, a few
// milliseconds. Beyond it the records are read for the search alone.
constexpr std::size_t kMostMadeBySearch = 16384;
// A slice between events aims at this long, so typing stays smooth.
constexpr auto kSliceTime = std::chrono::milliseconds(8);
// The first slice is a guess, as nothing has been timed yet; later ones are sized from the last
// one's time, within the two bounds below.
constexpr std::size_t kFirstSlice = 2048;
constexpr std::size_t kLeastSlice = 256;
constexpr std::size_t kMostSlice = 65536;
// A list that is not painted by then (hidden, minimised) has its copies made all the same.
constexpr auto kMostWaitForPaint = std::chrono::milliseconds(250);
} // namespace

CRecordListModel::CRecordListModel(CRecordIndex& index, QObject* parent)
    : QAbstractListModel(parent), m_index(index), m_mostMadeBySearch(kMostMadeBySearch), m_sliceRecords(kFirstSlice)
{
    m_prepare.setSingleShot(true);
    // Zero lets waiting events go first; single shot, because MakeSearchSlice starts the timer
    // again itself while copies are missing.
    m_prepare.setInterval(0);
    connect(&m_prepare, &QTimer::timeout, this, &CRecordListModel::MakeSearchSlice);
    m_afterPaint.setSingleShot(true);
    connect(&m_afterPaint, &QTimer::timeout, this, &CRecordListModel::PrepareSearch);
}

void CRecordListModel::SetRows(const std::vector<CUID>& rows)
{
    // A reset makes views drop their current row and selection, so the caller selects again
    // afterwards. `rows` must not be this model's own Rows(): assign may not read from the vector
    // it overwrites.
    beginResetModel();
    // Into the memory the last rows had: a keystroke's rows in a large list
    // then need no fresh pages.
    m_rows.assign(rows.begin(), rows.end());
    endResetModel();
}

bool CRecordListModel::ChangeRows(const std::vector<CUID>& rows)
{
    // Rows are compared here, and handed out as keys in data, as raw bytes: a CUID must be nothing
    // but its bytes, without padding.
    static_assert(std::is_trivially_copyable_v<CUID> && sizeof(CUID) == CUID::Size());
    if (rows.size() == m_rows.size() &&
        (rows.empty() || std::memcmp(rows.data(), m_rows.data(), rows.size() * sizeof(CUID)) == 0))
        return false;
    SetRows(rows);
    return true;
}

bool CRecordListModel::ExtendRows(const std::vector<CUID>& rows)
{
    const std::size_t shown = m_rows.size();
    if (rows.size() < shown ||
        (shown > 0 && std::memcmp(rows.data(), m_rows.data(), shown * sizeof(CUID)) != 0))
        return false;
    if (rows.size() == shown)
        return true;
    // Qt takes the last new row inclusively: with 2 rows shown and 5 given, rows 2 to 4 are
    // inserted. Equal sizes returned above, as the range would end before it began.
    beginInsertRows(QModelIndex(), static_cast<int>(shown), static_cast<int>(rows.size()) - 1);
    m_rows.insert(m_rows.end(), rows.begin() + static_cast<std::ptrdiff_t>(shown), rows.end());
    endInsertRows();
    return true;
}

CUID CRecordListModel::UIDAt(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return CUID();
    return m_rows[static_cast<std::size_t>(row)];
}

int CRecordListModel::RowOf(const CUID& uid) const
{
    if (uid.IsNull())
        return -1;
    // A walk over the rows, so its cost grows with the list; an identifier listed twice answers
    // its first row.
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i] == uid)
            return static_cast<int>(i);
    return -1;
}

int CRecordListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QModelIndex CRecordListModel::index(int row, int column, const QModelIndex& parent) const
{
    return row >= 0 && row < static_cast<int>(m_rows.size()) && column == 0 && !parent.isValid()
               ? createIndex(row, column)
               : QModelIndex();
}

namespace {
// An empty value stays empty: a mask hides a value, not its absence.
QString ListValue(const CRecord& record, int index)
{
    return record.GetValue(index).IsEmpty() || record.GetValueText(index).isEmpty()
               ? QString()
               : record.GetFieldDisplayText(index, true);
}
} // namespace

QString CRecordListModel::DisplayText(const CRecord& record)
{
    QString text = record.GetValueText(0).left(150);
    text += CIconListCtrl::kLineSeparator;
    text += ListValue(record, 1);
    // Cuts the joined text, not the value alone: after a description of 150 characters and the
    // separator, value 1 has 49 left; after one of 20 it has 179.
    text.truncate(200);
    text += CIconListCtrl::kLineSeparator;
    text.truncate(250);
    text += ListValue(record, 2);
    return text;
}

int CRecordListModel::IconIdOf(const CRecord& record)
{
    if (record.IsCustom())
        return record.GetIconID(true);
    // A record may have no type; its icon is then 0.
    if (record.GetType())
        return record.GetType()->GetIconID();
    return 0;
}

QVariant CRecordListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index with this role asks for the keys of the whole list in one block: row i
    // starts at byte i * CUID::Size().
    if (!index.isValid() && role == CIconListCtrl::AllKeysRole)
        return QByteArray(reinterpret_cast<const char*>(m_rows.data()),
                          static_cast<qsizetype>(m_rows.size() * CUID::Size()));
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()))
        return {};
    const CUID& uid = m_rows[static_cast<std::size_t>(index.row())];
    // Answered from the row itself, with no lock and no lookup, so the key is there even when the
    // record is gone.
    if (role == CIconListCtrl::KeyRole)
        return QByteArray(reinterpret_cast<const char*>(uid.Data()), static_cast<int>(CUID::Size()));
    // Holds the item lock until the return, so a merge on another thread cannot free the record
    // while its text is built.
    const CLockedRecord record = m_index.Find(uid);
    if (!record)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return DisplayText(*record);
    case CIconListCtrl::IconIdRole:
        return IconIdOf(*record);
    default:
        return {};
    }
}

int CRecordListModel::FindTypeAhead(const QString& text, int start) const
{
    const int count = static_cast<int>(m_rows.size());
    if (count == 0 || text.isEmpty())
        return -1;
    if (start < 0 || start >= count)
        start = 0;
    int i = start;
    // Tests the start row first and each row once: of 5 rows from 3, the order is 3, 4, 0, 1, 2.
    // Rows whose record is gone are passed over.
    do {
        if (const CLockedRecord r = m_index.Find(m_rows[static_cast<std::size_t>(i)]))
            if (r->GetValueText(0).startsWith(text, Qt::CaseInsensitive))
                return i;
        i = (i + 1) % count;
    } while (i != start);
    return -1;
}

QModelIndexList CRecordListModel::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                        Qt::MatchFlags flags) const
{
    // Only a request for one hit on the display text takes the short way, which ignores `flags`:
    // it compares the start of the description, in any case, and wraps round.
    if (role != Qt::DisplayRole || hits != 1)
        return QAbstractListModel::match(start, role, value, hits, flags);
    const int row = FindTypeAhead(value.toString(), start.isValid() ? start.row() : 0);
    if (row < 0)
        return {};
    return {index(row)};
}

std::vector<CUID> CRecordListModel::Search(const std::vector<CUID>& candidates, const QString& text,
                                          std::vector<int>* positions)
{
    std::vector<CUID> found;
    SearchInto(candidates, text, found, positions);
    return found;
}

void CRecordListModel::SearchInto(const std::vector<CUID>& candidates, const QString& text,
                                  std::vector<CUID>& found, std::vector<int>* positions)
{
    m_recordsSearched += candidates.size();
    // One lock for the whole scan rather than one per record.
    const auto lock = m_index.Wallet().LockItems();
    // Comes before Missing() is asked, so that the count is for the list as it is now.
    m_searchTexts.Sync(m_index.Wallet().GetRecordList());
    // Locked, nothing decrypted is kept.
    const bool locked = vk::IsInterfaceLocked();
    if (!locked && m_searchTexts.Missing() <= m_mostMadeBySearch)
        m_searchTexts.Make(m_index.Wallet().GetRecordList());
    // PositionsOf takes the item lock again inside this scan, which works because the mutex is
    // recursive.
    m_searchTexts.SearchInto(
        candidates, text, [this](const std::vector<CUID>& uids) { return m_index.PositionsOf(uids); }, found,
        positions);
    if (!locked && m_searchTexts.Missing() > 0)
        PrepareSearch();
}

std::size_t CRecordListModel::SearchableNow(std::size_t candidates)
{
    // Locked, every search reads the records: no copy is made meanwhile.
    if (candidates <= m_mostMadeBySearch || vk::IsInterfaceLocked())
        return candidates;
    const auto lock = m_index.Wallet().LockItems();
    m_searchTexts.Sync(m_index.Wallet().GetRecordList());
    // Missing() counts over the wallet, not over the candidates. With the usual limit of 16384 and
    // 100000 candidates, 90000 missing copies give 16384, while 10000 missing give all 100000.
    return m_searchTexts.Missing() <= m_mostMadeBySearch ? candidates : m_mostMadeBySearch;
}

void CRecordListModel::ReadySearchOf(const std::vector<CUID>& candidates)
{
    const auto lock = m_index.Wallet().LockItems();
    m_searchTexts.Sync(m_index.Wallet().GetRecordList());
    m_searchTexts.ReadyFor(candidates, [this](const std::vector<CUID>& uids) { return m_index.PositionsOf(uids); });
}

void CRecordListModel::ForgetSearchTexts()
{
    // The paint filter and both timers go before the wipe: any of them left running could lead to
    // a slice that makes copies again.
    StopWatchingPaint();
    m_afterPaint.stop();
    m_prepare.stop();
    m_searchTexts.Wipe();
}

void CRecordListModel::PrepareSearch()
{
    StopWatchingPaint();
    m_afterPaint.stop();
    // A slice already due keeps its turn, so repeated calls neither delay it nor add another. A
    // wait for a paint is given up above.
    if (!m_prepare.isActive())
        m_prepare.start();
}

void CRecordListModel::PrepareSearchAfterPaint(QWidget* view)
{
    // With slices already under way, or no view to wait for, there is nothing to put off.
    if (!view || m_prepare.isActive()) {
        PrepareSearch();
        return;
    }
    {
        // A keystroke typed the moment the list shows finds its slots made:
        // only the copies wait for the paint.
        const auto lock = m_index.Wallet().LockItems();
        m_searchTexts.Follow(m_index.Wallet().GetRecordList());
    }
    StopWatchingPaint();
    m_paintWatched = view;
    view->installEventFilter(this);
    m_afterPaint.start(kMostWaitForPaint);
}

void CRecordListModel::StopWatchingPaint()
{
    // The QPointer is null once the view is destroyed, so a view that went before its paint is not
    // touched.
    if (m_paintWatched)
        m_paintWatched->removeEventFilter(this);
    m_paintWatched = nullptr;
}

bool CRecordListModel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && watched == m_paintWatched.data()) {
        StopWatchingPaint();
        // The first slice at the next pass of the event loop, after this paint.
        m_afterPaint.start(0);
    }
    // The base class lets the event through, so the view still paints; the filter sees it before
    // the view does.
    return QAbstractListModel::eventFilter(watched, event);
}

void CRecordListModel::MakeSearchSlice()
{
    // The unlock prepares the search again.
    if (vk::IsInterfaceLocked())
        return;
    const auto start = std::chrono::steady_clock::now();
    bool done = false;
    {
        // Held for one slice only, so a worker waiting to merge gets its turn between slices.
        const auto lock = m_index.Wallet().LockItems();
        done = m_searchTexts.Make(m_index.Wallet().GetRecordList(), m_sliceRecords);
    }
    // The next slice is sized on this one's time.
    const auto took = std::max<std::chrono::steady_clock::duration>(std::chrono::steady_clock::now() - start,
                                                                     std::chrono::microseconds(100));
    // The floor of 100 microseconds above keeps this from dividing by zero. A slice of 2048 that
    // took 16 ms gives 0.5 and a next slice of 1024; one that took 1 ms gives 8, held to 2, so
    // 4096.
    const double scale = std::chrono::duration<double>(kSliceTime) / std::chrono::duration<double>(took);
    m_sliceRecords = std::clamp(static_cast<std::size_t>(static_cast<double>(m_sliceRecords) * std::min(scale, 2.0)),
                                kLeastSlice, kMostSlice);
    if (!done)
        m_prepare.start();
    else
        emit searchPrepared();
}

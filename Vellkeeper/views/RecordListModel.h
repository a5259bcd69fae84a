// The rows of the record list: record identifiers, shown as an icon and up
// to three lines (description, values 1 and 2 with masks applied, joined by
// U+00AF). Search runs over a lower-cased copy of each record's texts, made
// once per record and remade when the record's time stamp moves, so a keystroke
// costs a scan of memory rather than a decryption of the whole wallet (see
// CRecordSearchTexts). A list that is shown has its copies made a slice at a
// time between events, so the first keystroke after an unlock finds them
// made, or reads only the records still without one. While the interface is
// locked no copy is made or kept.
#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstddef>
#include <vector>

#include "core/UID.h"
#include "views/RecordSearchTexts.h"

class CRecord;
class CRecordIndex;
class QWidget;

class CRecordListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit CRecordListModel(CRecordIndex& index, QObject* parent = nullptr);

    // The rows are copied into the model's own memory, used again from one
    // set of rows to the next.
    void SetRows(const std::vector<CUID>& rows);
    // SetRows, unless the model has these rows already: false then, and
    // nothing is reset, so a view keeps the layout of every row.
    bool ChangeRows(const std::vector<CUID>& rows);
    // The rows of `rows` past those the model holds, added after them, when
    // the model's rows are the first of `rows`: the rows shown, the current
    // row and the scroll position stay. False, changing nothing, otherwise.
    bool ExtendRows(const std::vector<CUID>& rows);
    const std::vector<CUID>& Rows() const { return m_rows; }
    CUID UIDAt(int row) const;
    int RowOf(const CUID& uid) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // As the list model's, without its calls back into rowCount and
    // columnCount: a view asks for every row's index when it lays them out.
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Type-ahead: the description starts with the text, any case, from
    // `start` round to it again.
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;
    int FindTypeAhead(const QString& text, int start) const;

    // The list text of a record (cut at 150, 200 and 250 characters).
    static QString DisplayText(const CRecord& record);
    static int IconIdOf(const CRecord& record);

    // Of `candidates`, those whose values or notes hold the text, any case;
    // where each stands in the record list now, when asked for.
    std::vector<CUID> Search(const std::vector<CUID>& candidates, const QString& text,
                             std::vector<int>* positions = nullptr);
    // As Search, into `found` (not `candidates`), whose memory is used again.
    void SearchInto(const std::vector<CUID>& candidates, const QString& text, std::vector<CUID>& found,
                    std::vector<int>* positions);
    // How many of the first `candidates` a keystroke searches now: all of
    // them, unless more records than a search makes copies of itself are
    // still without one (a large wallet just shown): then the first ones,
    // whose hits fill the view; the rest in further steps.
    std::size_t SearchableNow(std::size_t candidates);
    // How many records the searches so far were asked to look through.
    std::size_t RecordsSearched() const { return m_recordsSearched; }
    // Forget the search copy of one record; or wipe them all, as at a lock
    // (the copies are not made again until PrepareSearch).
    void ForgetSearchText(const CUID& uid) { m_searchTexts.Forget(uid); }
    void ForgetSearchTexts();
    bool HasSearchTexts() const { return !m_searchTexts.IsEmpty(); }
    // Makes the missing search copies a slice at a time between events.
    void PrepareSearch();
    // The same once `view` has been painted (or a while has passed without a
    // paint): a list shown for the first time is painted before any slice.
    // What a search needs besides the copies is made at once.
    void PrepareSearchAfterPaint(QWidget* view);
    // What a search of `candidates` makes besides its result, made now (see
    // CRecordSearchTexts::ReadyFor).
    void ReadySearchOf(const std::vector<CUID>& candidates);
    // Slices of copies are still to be made.
    bool IsPreparingSearch() const { return m_prepare.isActive() || m_afterPaint.isActive(); }
    // A search with at most this many records without a copy makes their
    // copies itself; with more it reads them for that search alone and the
    // copies are made between events.
    void SetMostMadeBySearch(std::size_t records) { m_mostMadeBySearch = records; }

signals:
    // The last slice of copies is made: the list is ready to be searched.
    void searchPrepared();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakeSearchSlice();
    void StopWatchingPaint();

    CRecordIndex& m_index;
    std::vector<CUID> m_rows;
    CRecordSearchTexts m_searchTexts;
    QTimer m_prepare;
    // Until the watched view's first paint, then until that paint is done.
    QTimer m_afterPaint;
    QPointer<QWidget> m_paintWatched;
    std::size_t m_mostMadeBySearch;
    std::size_t m_sliceRecords;
    std::size_t m_recordsSearched = 0;
};

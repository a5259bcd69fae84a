// The middle column of the records view: the wallet's records narrowed by a
// category filter, a type filter and a search text, sorted as the
// preferences say, with a check mode that lets the user share, move or
// delete several records at once, and the three security lists of the
// web-login analysis. It holds record identifiers only and writes every
// change through the wallet at once.
#pragma once

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "core/UID.h"
#include "views/RecordFilterKeys.h"
#include "views/RecordIndex.h"
#include "views/SearchResultStack.h"

class CDatabaseObj;
class CIconListCtrl;
class CPngButton;
class CRecord;
class CRecordListModel;
class CResourceImageList;
class CSearchEdit;
class CToggleButton;
class CTypingPause;
class CVellComboBox;
class IRecordViewHost;
class QMenu;
class QTimer;

class QBoxLayout;

class CRecordListPane : public QWidget
{
    Q_OBJECT
public:
    enum ESecurityMode { kNormal = 0, kDuplicatePasswords = 1, kWeakPasswords = 2, kOldPasswords = 3 };

    CRecordListPane(IRecordViewHost& host, std::shared_ptr<CDatabaseObj> wallet, QWidget* parent = nullptr);
    ~CRecordListPane() override;

    void SetIcons(const CResourceImageList* icons);
    void InitList();

    void SetSecurityFilter(int mode);
    int GetSecurityFilter() const { return m_securityMode; }
    void LoadSecurityList();

    void FillList();
    // Shows the list; a non-null record becomes the one to follow. A record
    // asked for that a search does not list but the filters do ends the
    // search, so that the list can show it.
    void ShowList(const CUID& follow);
    void RefillAndSelect(const CUID& record);
    // The category and type filter combos with their counts, from one walk
    // over the records.
    void FillFilterCombos();

    // The record at the current position; null when there is none. The
    // records view's one current record: the row the list highlights, the
    // record the form shows (in an edit the edited record, the list on it or
    // on no row; under a new record the record Cancel goes back to) and so
    // what every command acts on.
    CUID GetCurrentRecord() const;
    // The checked records among those shown, in list order; leaves check
    // mode. Empty outside check mode.
    std::vector<CUID> GetCheckedRecords();
    // Every listed record (also those a search hides); leaves check mode.
    // False outside check mode.
    bool GetListedRecords(std::vector<CUID>& records);
    // Copies of the checked records among those shown, in list order, added
    // to copies; leaves check mode. False outside check mode or when none
    // was checked.
    bool CopyCheckedRecords(std::vector<std::unique_ptr<CRecord>>& copies);
    void DeleteCurrentRecord() { DeleteRecord(GetCurrentRecord()); }
    // Marks this record deleted (nothing for none or one deleted already).
    void DeleteRecord(const CUID& uid);
    void CheckAll();
    // A press of Delete in the search box, as if typed there.
    void SendDeleteKey();
    // While set, showing the list leaves the keyboard focus where it is (in
    // the field of an open edit) instead of putting it into the search box.
    void SetFocusStays(bool stays) { m_bFocusStays = stays; }
    // While set (a refill under an open edit), a refill that can no longer
    // list the record it follows leaves the list without a current record
    // instead of taking the one now at its row: another record must never
    // stand highlighted beside the edit, for Cancel or a command to take.
    void SetNoStandIn(bool none) { m_bNoStandIn = none; }
    void FocusSearchBox();
    void FocusList();
    bool IsSearchActive() const { return m_bSearchMode; }
    // The list shows the search's whole result, not yet only its first rows
    // (a key typed before the copies of a large list were made).
    bool IsSearchWhole() const { return !m_bFirstRowsOnly; }
    bool IsCheckMode() const;

    void OnSearchTextChanged();
    // A keystroke into the search box shows its record in the form, and
    // counts the filters, once the typing pauses: this shows it now, when it
    // waits (true then). Whatever acts on the record the form shows calls it
    // first; any input that may act on it (a click, a shortcut, a key outside
    // the search box's editing keys, a focus change, a drag, a window shown)
    // runs it by itself.
    bool ShowPendingRecord();
    bool IsRecordPending() const;
    // The decrypted search copies are wiped, as at a lock; the next search
    // makes them again. A show waiting for a pause in the typing runs first.
    void ForgetSearchTexts();
    // Sort column 0 name, 1 type, 2 category, 3 last modified, 4 most visited.
    void OnSortCommand(int column);
    void ToggleCheckMode();
    void OnSelectAll();
    // The Move button's menu: "Set Category" and "Set Type", each entry
    // carrying its item's identifier. The caller owns the menu.
    QMenu* BuildMoveMenu(QWidget* parent);
    void MoveCheckedToCategory(const CUID& category);
    void MoveCheckedToType(const CUID& type);
    // Record counts for the combos: (type filter, category filter).
    int CountRecords(const CUID& typeFilter, const CUID& categoryFilter) const;

    // The controls, for the frame's layout and for tests.
    CSearchEdit* SearchBox() const { return m_search; }
    CIconListCtrl* ListCtrl() const { return m_list; }
    CVellComboBox* CategoryCombo() const { return m_categoryCombo; }
    CVellComboBox* TypeCombo() const { return m_typeCombo; }
    CToggleButton* SortToggle() const { return m_sortToggle; }
    CToggleButton* SelectToggle() const { return m_selectToggle; }
    CPngButton* SelectAllButton() const { return m_selectAll; }
    CRecordListModel* Model() const { return m_model; }
    const std::vector<CUID>& ListedRecords() const { return m_listed; }

    // The search row and one filter whole (the filters stack when the pane
    // is too narrow for both side by side).
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The search box and the filters keep their texts whole in their fonts.
    void UpdateControlWidths();
    // Side by side when both filters fit whole, else one under the other.
    void PlaceFilters();
    void OnFilterChanged(bool category);
    void OnItemSelected(int row);
    // Up or Down typed into the search box: the list's next or earlier
    // record becomes current and shows, the keys staying in the box.
    void StepFromSearchBox(int step);
    void CountView(const CUID& uid);
    void OnListClicked(int row);
    void SelectRow(int row);
    // The list's highlight and current index on the current row, or on none;
    // after every key and click on the list, whatever the view did with it.
    void HighlightCurrent();
    // Has the form show `asked` (the list's current record or none). When
    // the form keeps an edit of another record instead, the list goes back
    // to the record the form kept, at its row or at none; false then.
    bool ShowInForm(const CUID& asked);
    // True when the view took the rows anew.
    bool ShowSearchRows(const std::vector<CUID>& rows);
    // Shows the current record in the form; the focus ends in the search box.
    void ShowRecordKeepingSearchFocus();
    // After a keystroke: once the typing pauses; else now, with the counts.
    void ShowCurrentRecord();
    void ShowAfterPause();
    void FocusSearchAfterShow();
    void LeaveCheckMode();
    void ShowCheckModeButtons(bool show);
    void UpdateSelectAllCaption();
    void ShowSortMenu();
    void ShowMoveMenu();
    const std::vector<CUID>& ShownRows() const;
    // Once the list can be searched: the memory a keystroke needs, made.
    void ReadySearchMemory();
    // The next candidates of a result of the first rows only (a key typed
    // before the copies were made) searched, their hits added to the list.
    void SearchRestSlice();
    void WriteRecords(const std::vector<CRecord*>& records);

    IRecordViewHost& m_host;
    CRecordIndex m_index;
    bool m_bInitialised = false;
    QString m_lastSearch;
    int m_currentIndex = -1;
    CUID m_currentUid;
    // The record the form last took from the list (null for none): where the
    // list goes back to when the form keeps an edit.
    CUID m_formUid;
    int m_sortColumn = 0;
    int m_sortDescending = 0;
    int m_securityMode = kNormal;
    std::vector<CUID> m_listed;
    std::vector<CUID> m_results;
    // Where each result stood in the record list when it was found: the
    // combos' counts read the records there (checked) instead of looking
    // each one up.
    std::vector<int> m_resultPositions;
    // The memory of the results before: a search that narrows the last
    // result is written there and the two are swapped, so a keystroke needs
    // no fresh pages (any other search is written over the last result).
    std::vector<CUID> m_spareResults;
    std::vector<int> m_sparePositions;
    // The results of the shorter texts typed on the way to the last.
    CSearchResultStack m_shorter;
    // The results shown are of the first candidates only (a key typed
    // before the copies were made): the rest, from m_restFrom on, are
    // searched a slice at a time; they are the listed records, or a copy.
    bool m_bFirstRowsOnly = false;
    bool m_bRestOfListed = false;
    std::vector<CUID> m_restCandidates;
    std::vector<CUID> m_restPart;
    std::size_t m_restFrom = 0;
    std::size_t m_restSlice = 0;
    QTimer* m_searchRest = nullptr;
    CTypingPause* m_pause = nullptr;
    // A refill's own change of the search text, which is no typing.
    bool m_bRefilling = false;
    // What both combos count by, kept while the records stay as they are.
    CRecordFilterKeys m_filterKeys;
    bool m_bSearchMode = false;
    bool m_bSelecting = false; // a selection the pane makes itself
    bool m_bTyped = false;     // the search text changes in the box
    // A search shows its record with the focus kept in the search box: the
    // form's wish to focus the list would only bounce it there and back,
    // painting both anew.
    bool m_bSearchKeepsFocus = false;
    bool m_bFocusStays = false;
    bool m_bNoStandIn = false;
    // The record a refill was asked to show: a search that does not list it
    // gives way.
    CUID m_askedToShow;

    CToggleButton* m_selectToggle = nullptr;
    CSearchEdit* m_search = nullptr;
    CToggleButton* m_sortToggle = nullptr;
    CVellComboBox* m_categoryCombo = nullptr;
    QBoxLayout* m_filters = nullptr;
    QBoxLayout* m_top = nullptr;
    CVellComboBox* m_typeCombo = nullptr;
    CIconListCtrl* m_list = nullptr;
    CRecordListModel* m_model = nullptr;
    CPngButton* m_selectAll = nullptr;
    CPngButton* m_share = nullptr;
    CPngButton* m_move = nullptr;
    CPngButton* m_delete = nullptr;
};

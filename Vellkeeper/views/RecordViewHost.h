// What the record views (list pane, details form, field windows, toolbar)
// need of the window that holds them. The main frame implements it; tests
// use a fake. Records are named by their CUID: a view never keeps a pointer
// into a list that a sync or a reload may free.
#pragma once

#include <QString>
#include <optional>

#include "core/UID.h"

class CBrandIconTable;

class IRecordViewHost
{
public:
    virtual ~IRecordViewHost() = default;

    // Show this record in the details form, read-only; the null id shows
    // no record. False when the form keeps an edit of another record
    // instead (the user wanted it saved and the save failed): the list then
    // goes back to the record it stood on.
    virtual bool ShowRecord(const CUID& record) = 0;

    // The records view has one current record: the list's current row. The
    // form shows it (in an edit: the edited record, the list on it or on no
    // row; under a new record, the record Cancel goes back to) and every
    // command acts on what the form shows. The list's current record, or
    // nothing when this host holds no list.
    virtual std::optional<CUID> ListCurrentRecord() const { return std::nullopt; }
    // A show the list put off (while a search is typed) happens now, so that
    // nothing acts on a record the form does not show yet.
    virtual void ShowPendingRecord() {}
    // True while the form edits a record (or types a new one): showing
    // another then asks about the edit first, which must not wait.
    virtual bool IsFormEditing() const { return false; }

    // Refill the record list and its filters, then select this record
    // (null: keep the list's current position). In the types view the
    // types list refills instead. A refill waits while a question is open.
    virtual void RefreshRecordList(const CUID& select) = 0;

    // A record was written: upload local changes in the background when the
    // sync method and the connection allow it.
    virtual void StartBackgroundSync() = 0;

    // The list pane's Share and Delete buttons: the frame asks the pane for
    // its checked records (GetCheckedRecords) and acts on them.
    virtual void ShareCheckedRecords() = 0;
    virtual void DeleteCheckedRecords() = 0;

    // Keyboard focus back to the record list.
    virtual void FocusRecordList() = 0;

    // Width of the details column, for the toolbar and the attachment row.
    virtual int GetDetailsPaneWidth() const = 0;
    // The list pane reports its width after a resize.
    virtual void SetListWidth(int width) = 0;

    // Record toolbar buttons; each acts on the current record.
    virtual void OnToggleMakeLocal() = 0;
    virtual void OnDuplicateRecord() = 0;
    virtual void ShareCurrentRecord() = 0;
    virtual void OnTrash() = 0;
    virtual void OnCancelEdit() = 0;
    // Save: the frame routes it to the details form of the records view (or
    // the types pane in the types view).
    virtual void OnToolbarSave() = 0;

    // The description's Login button of a web login.
    virtual void AutofillWebLogin() = 0;

    // A link in a field was clicked; the frame opens it with the desktop.
    virtual void OpenLink(const QString& url) = 0;

    // While a handheld sync merges into the wallet file the records are
    // read-only: no edit starts and no record is added, changed or deleted,
    // since the sync's result replaces what memory holds.
    virtual bool IsRecordsReadOnly() const { return false; }

    // The brand-name icon table the frame built; null when it has none.
    virtual const CBrandIconTable* GetBrandIconTable() const = 0;
};

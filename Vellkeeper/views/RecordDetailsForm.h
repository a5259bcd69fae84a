// The right-hand column of the records view: one record with its category,
// type, icon, description, eight fields, date of last change, attachment and
// notes, read-only or in edit mode, and its saving. It names the shown
// record by identifier; a new or duplicated record lives only in the form
// until it is saved.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/UID.h"
#include "views/RecordIndex.h"

class CAttachmentFieldWnd;
class CDatabaseObj;
class CDescriptionWnd;
class CFieldWnd;
class CNotesFieldWnd;
class CRecord;
class CRecordToolbar;
class CResourceImage;
class CResourceImageList;
class CTypeItem;
class CVellComboBox;
class CVellEditCtrl;
class IRecordViewHost;
class QLabel;
class QMenu;
class QScrollArea;
class QTimer;
class QToolButton;

class CRecordDetailsForm : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFieldCount = 8;
    static constexpr int kFieldIds[kFieldCount] = {2087, 2101, 2102, 2103, 2104, 2105, 2106, 2107};

    CRecordDetailsForm(IRecordViewHost& host, std::shared_ptr<CDatabaseObj> wallet,
                       QWidget* parent = nullptr);
    ~CRecordDetailsForm() override;

    // The 64-pixel record icons the icon button shows (not owned).
    void SetIcons(const CResourceImageList* icons);

    // Shows the record (null: none). Edits of another shown record are
    // offered for saving first; when that save fails the form stays on it
    // and the answer is false.
    bool ShowRecord(const CUID& record, bool editMode, QWidget* bringIntoView = nullptr);
    void NewRecord();
    void DuplicateRecord(const CUID& source);
    // Esc and the toolbar's Cancel: an unsaved new record is dropped, and the
    // list's current record (or none) is shown read-only, whatever refills
    // did to the list meanwhile.
    void CancelEdit();
    // Runs a refill of the record list (a sync, an import, received shares)
    // under an open edit: the edit stays open with what was typed, whatever
    // the list shows. When the edited record itself changed or went
    // meanwhile, the user is asked which to keep.
    void KeepEditThrough(const std::function<void()>& refill);
    // The texts of records shown before (kept by the text controls' stores,
    // or by fields hidden since) go; what the form shows stays. Done a
    // moment after the form shows another record or none, and by the frame
    // at a lock.
    void ForgetEarlierTexts();

    // Saving (Ctrl+S, the toolbar's Save).
    bool SaveRecord();
    void OnSave();
    // Offers to save edits; false when the user said Yes and the save failed.
    bool PromptSaveChanges(bool refresh);
    bool HasChanges();

    void OnCopyField(int id);
    void OnGenerateField(int id);
    void OnMaskField(int id);
    void OnDescriptionEdited();
    void OnCategoryChange();
    void OnTypeChange();
    // The icon button: edit mode, then the icon chooser.
    void OnChooseIcon();
    void OnOpenAttachment();
    void OnSaveAttachmentAs();

    bool IsEditMode() const { return m_bEditMode; }
    bool IsNewRecord() const { return m_bNewRecord; }
    // The stored record the form shows (read-only or edited); null for a new
    // record not saved yet and for none. What the frame's commands act on.
    CUID GetShownRecord() const;
    int GetCurrentIcon() const { return m_nCurrentIcon; }

    CVellComboBox* CategoryCombo() const { return m_categoryCombo; }
    CVellComboBox* TypeCombo() const { return m_typeCombo; }
    CDescriptionWnd* Description() const { return m_description; }
    CFieldWnd* Field(int n) const { return m_fields[static_cast<std::size_t>(n - 1)]; }
    CAttachmentFieldWnd* Attachment() const { return m_attachment; }
    CNotesFieldWnd* Notes() const { return m_notes; }
    QLabel* LastModifiedLine() const { return m_lastModified; }
    // Shown above an edit whose record the list no longer shows: where the
    // record stands now.
    QLabel* PlaceNote() const { return m_placeNote; }
    CRecordToolbar* Toolbar() const { return m_toolbar; }
    QToolButton* IconButton() const { return m_iconButton; }
    // A wheel turn over one of the form's edits scrolls the form.
    void ScrollByWheel(int delta);

    // The windows in keyboard order, as the shown record laid them out: the
    // icon button, then the value edits of the description, the shown fields
    // and the notes.
    const std::vector<QWidget*>& TabList() const { return m_tabList; }
    // Tab and Shift+Tab in edit mode: the next (previous) window of the tab
    // list after the focused one, wrapping at both ends.
    void MoveFocus(bool previous);
    // The Cut/Copy/Paste menu for a click at globalPos, or none: only in edit
    // mode, with one of the form's edit controls focused and the click on it.
    std::unique_ptr<QMenu> MakeEditMenu(const QPoint& globalPos);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The shown record with the wallet's item lock held (the form's own new
    // record needs none); empty when there is none.
    CLockedRecord Shown();
    bool HasShown();
    void Display(CRecord* record, bool editMode, QWidget* bringIntoView);
    // Shows this stored record, or none when it is missing or deleted.
    void ShowStored(const CUID& record, bool editMode, QWidget* bringIntoView = nullptr);
    // The note over an edit of a record the list does not show, shown or
    // hidden for the state the form is in now.
    void UpdatePlaceNote();
    void EnterEditMode(QWidget* bringIntoView);
    // A pick in the category or type box: edit mode first, keeping the
    // entry picked; false when the edit was refused (the pick is undone).
    bool PickStartsEdit(CVellComboBox* combo);
    void SetEditMode(bool edit);
    void FillCategoryCombo();
    void FillTypeCombo();
    void SelectCombo(CVellComboBox* combo, const CUID& uid);
    void SetIcon(int iconId);
    const CResourceImage* IconImage(int iconId) const;
    QIcon IconPicture(const CResourceImage* image) const;
    void ApplyDisplayFonts();
    // What the empty description is for: value 0's label, else "Description".
    QString DescriptionPlaceholder(const CRecord* record, const CTypeItem* type) const;
    CTypeItem* SelectedType();
    int FieldNumber(int id) const;
    QString LabelShownFor(const CRecord& record, int n) const;
    // The save prompt; a refresh selects `select` (null: the record saved).
    bool OfferToSave(bool refresh, const CUID* select);
    bool CheckTexts();
    bool WriteAttachment(CRecord& working, CRecord* stored);
    bool StoreNewRecord(CRecord& working);
    void RebuildTabList();
    QWidget* FocusedWindow() const;
    // What the form shows, as texts, to tell what was typed since the edit
    // began.
    QStringList FormTexts() const;
    void ForgetEditStart();
    // Whether the stored record (null: none) differs from the one the edit
    // began with in anything the form shows, or went.
    bool ChangedSinceEditBegan(const CRecord* now) const;
    // The edited record changed or went under the edit (a refill came, or
    // Save found it so): the question which to keep.
    void SettleChangedUnderneath();
    // The edit goes on over the stored record as it is now: what the user
    // changed in the form stays, the rest shows the record's new state.
    void RebaseEdit();
    // Save's write; ChangedMeanwhile when the stored record changed since
    // the edit began (the write waits for the question).
    enum class EWrite { Written, Failed, ChangedMeanwhile };
    EWrite WriteEdit();
    // The list's current record: what Cancel shows, and whether the list
    // shows the edited record.
    CUID ListRecord() const;

    IRecordViewHost& m_host;
    CRecordIndex m_index;
    bool m_bEditMode = false;
    CUID m_shownUid;
    // The list's current record as it last told the form (also during an
    // edit, when the form does not show it), for a host without a list: a
    // host with one is asked (ListRecord). Cancel shows it.
    CUID m_listUid;
    std::unique_ptr<CRecord> m_newRecord;
    bool m_bNewRecord = false;
    // A duplicate's source file, copied for it when it is first saved.
    QString m_duplicateSourceFile;
    CUID m_selectedCategory;
    CUID m_selectedType;
    int m_nCurrentIcon = 0;
    int m_nCurrentMask = 0;
    QString m_attachmentName;
    bool m_bIconByHand = false;
    // The stored record as the edit began (its texts encrypted), and what
    // the form showed then (decrypted: wiped when the edit ends).
    std::unique_ptr<CRecord> m_editBase;
    QStringList m_editStart;
    bool m_bRefilling = false;
    // The record whose texts the controls hold, and the timer that makes
    // them forget earlier records' texts once another is shown.
    CUID m_textsOf;
    QTimer* m_forgetTimer = nullptr;
    std::vector<QWidget*> m_tabList;
    // Whether the edits take the focus by Tab (edit mode) or only by a click.
    bool m_bValuesTakeTab = true;
    // The window that took the Tab key down: the focus moves when it comes up.
    QWidget* m_tabDownIn = nullptr;

    const CResourceImageList* m_icons = nullptr;
    // What the icon button shows: its image's cache key, kNoIconPicture for
    // none, kNoIconSet before the first.
    static constexpr qint64 kNoIconSet = -1;
    static constexpr qint64 kNoIconPicture = -2;
    qint64 m_iconPictureKey = kNoIconSet;
    QScrollArea* m_scroll = nullptr;
    CVellComboBox* m_categoryCombo = nullptr;
    CVellComboBox* m_typeCombo = nullptr;
    QToolButton* m_iconButton = nullptr;
    CDescriptionWnd* m_description = nullptr;
    QLabel* m_lastModified = nullptr;
    QLabel* m_placeNote = nullptr;
    std::array<CFieldWnd*, kFieldCount> m_fields{};
    CAttachmentFieldWnd* m_attachment = nullptr;
    CNotesFieldWnd* m_notes = nullptr;
    CRecordToolbar* m_toolbar = nullptr;
};

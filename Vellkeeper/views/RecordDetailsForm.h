// The right-hand column of the records view: one record with its category,
// type, icon, description, eight fields, date of last change, attachment and
// notes, read-only or in edit mode, and its saving. It names the shown
// record by identifier; a new or duplicated record lives only in the form
// until it is saved.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <memory>

#include "core/UID.h"
#include "views/RecordIndex.h"

class CAttachmentFieldWnd;
class CDatabaseObj;
class CDescriptionWnd;
class CFieldWnd;
class CNotesFieldWnd;
class CRecord;
class CRecordToolbar;
class CTypeItem;
class CVellComboBox;
class CVellEditCtrl;
class IRecordViewHost;
class QLabel;
class QScrollArea;
class QToolButton;

class CRecordDetailsForm : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFieldCount = 8;
    static constexpr int kFieldIds[kFieldCount] = {2087, 2101, 2102, 2103, 2104, 2105, 2106, 2107};

    CRecordDetailsForm(IRecordViewHost& host, std::shared_ptr<CDatabaseObj> wallet, QWidget* parent = nullptr);
    ~CRecordDetailsForm() override;

    // Shows the record (null: none). Edits of another shown record are
    // offered for saving first; when that save fails the form stays on it.
    void ShowRecord(const CUID& record, bool editMode, QWidget* bringIntoView = nullptr);
    void NewRecord();
    void DuplicateRecord(const CUID& source);
    // Esc and the toolbar's Cancel: an unsaved new record is dropped; the
    // shown record is shown again read-only.
    void CancelEdit();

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
    void OnOpenAttachment();
    void OnSaveAttachmentAs();

    bool IsEditMode() const { return m_bEditMode; }
    bool IsNewRecord() const { return m_bNewRecord; }
    CUID GetShownRecord() const;
    int GetCurrentIcon() const { return m_nCurrentIcon; }

    CVellComboBox* CategoryCombo() const { return m_categoryCombo; }
    CVellComboBox* TypeCombo() const { return m_typeCombo; }
    CDescriptionWnd* Description() const { return m_description; }
    CFieldWnd* Field(int n) const { return m_fields[static_cast<std::size_t>(n - 1)]; }
    CAttachmentFieldWnd* Attachment() const { return m_attachment; }
    CNotesFieldWnd* Notes() const { return m_notes; }
    QLabel* LastModifiedLine() const { return m_lastModified; }
    CRecordToolbar* Toolbar() const { return m_toolbar; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CRecord* Shown();
    void Display(CRecord* record, bool editMode, QWidget* bringIntoView);
    void EnterEditMode(QWidget* bringIntoView);
    void SetEditMode(bool edit);
    void FillCategoryCombo();
    void FillTypeCombo();
    void SelectCombo(CVellComboBox* combo, const CUID& uid);
    void SetIcon(int iconId);
    CTypeItem* SelectedType();
    int FieldNumber(int id) const;
    QString LabelShownFor(const CRecord& record, int n) const;
    int MaskFromWindows() const;
    bool CheckTexts();
    bool WriteAttachment(CRecord& working, CRecord* stored);
    bool StoreNewRecord(CRecord& working);

    IRecordViewHost& m_host;
    CRecordIndex m_index;
    bool m_bEditMode = false;
    CUID m_shownUid;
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

    QScrollArea* m_scroll = nullptr;
    CVellComboBox* m_categoryCombo = nullptr;
    CVellComboBox* m_typeCombo = nullptr;
    QToolButton* m_iconButton = nullptr;
    CDescriptionWnd* m_description = nullptr;
    QLabel* m_lastModified = nullptr;
    std::array<CFieldWnd*, kFieldCount> m_fields{};
    CAttachmentFieldWnd* m_attachment = nullptr;
    CNotesFieldWnd* m_notes = nullptr;
    CRecordToolbar* m_toolbar = nullptr;
};

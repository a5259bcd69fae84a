// The right column of the types view: one type's icon, name, the labels of
// its nine editable fields and which of them are masked, read-only until the
// user clicks into it, with the record toolbar (Trash; Save and Cancel while
// editing) along the bottom. The shown type is named by identifier; a new
// type lives only in the pane until it is saved. An edit remembers the type
// as it showed when the edit began: a type changed or deleted meanwhile (a
// sync) is never written over unasked.
#pragma once

#include <QWidget>
#include <array>
#include <memory>

#include "core/UID.h"

class CDatabaseObj;
class CRecordToolbar;
class CResourceImageList;
class CTypeItem;
class IRecordViewHost;
class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
struct STypeEdit;

class CTypesDetailsPane : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kEditableFields = 9;
    static constexpr int kMaxTextLength = 31;

    CTypesDetailsPane(IRecordViewHost& host, std::shared_ptr<CDatabaseObj> wallet, QWidget* parent = nullptr);
    ~CTypesDetailsPane() override;

    // The 64-pixel icons the icon button shows (not owned).
    void SetIcons(const CResourceImageList* icons);

    // Shows the type (null: a new one, "New Type Name"). Edits of another
    // shown type are offered for saving first.
    bool ShowType(const CUID& type, bool editMode);
    // Checks every value, then stores the type: true when stored or when
    // there was nothing to store (also when the user chose the stored type
    // over the edit). A refusal leaves the wallet as it was.
    bool Save();
    // Whether the stored type is not the one the edit began with (changed
    // or deleted, by a sync for example). False outside an edit of a
    // stored type.
    bool ChangedSinceEditBegan() const;
    // When it is: nothing typed, the edit goes on over the type as it is
    // now (or ends with a type that went); else the user is asked which to
    // keep. Yes keeps what was typed over the newer version (the parts left
    // as they were show the newer version's), or as a new type when it
    // went; No shows the stored type, or none.
    void SettleChangedUnderneath();
    // Offers to save an edited type; always true, so a No or a failed save
    // does not stop what the user was doing.
    bool PromptSaveChanges(bool refresh);
    // Shows the shown type again read-only; an unsaved new type is dropped.
    void CancelEdit();
    // Outside an edit: the shown type as it is stored now, the focus left
    // where it is.
    void Redisplay();
    bool IsModified() const;
    bool IsEditMode() const { return m_bEditMode; }
    bool IsNewType() const { return m_newType != nullptr; }
    CUID ShownType() const { return m_shownUid; }
    void OnChooseIcon();
    int ChosenIcon() const { return m_nIcon; }

    QToolButton* IconButton() const { return m_iconButton; }
    QLineEdit* NameEdit() const { return m_name; }
    QLineEdit* LabelEdit(int field) const { return m_labels[static_cast<std::size_t>(field - 1)]; }
    QCheckBox* MaskBox(int field) const { return m_masks[static_cast<std::size_t>(field - 1)]; }
    CRecordToolbar* Toolbar() const { return m_toolbar; }

signals:
    // A type was stored; the list shows it. whileSwitching: the save came
    // from the question before another type is shown.
    void typeSaved(const CUID& type, bool whileSwitching);
    // An unsaved new type was dropped; the list's type is shown again.
    void newTypeDropped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Display(const CTypeItem* type);
    void ShowValues(const STypeEdit& values);
    // The stored type as it is now, with each part the user changed since
    // the edit began put back.
    void RebaseEdit();
    void SetEditMode(bool edit);
    void SetIcon(int iconId);
    void EnterEditMode();
    STypeEdit ReadControls(const CTypeItem& shown) const;

    IRecordViewHost& m_host;
    std::shared_ptr<CDatabaseObj> m_wallet;
    const CResourceImageList* m_icons = nullptr;
    CUID m_shownUid;
    std::unique_ptr<CTypeItem> m_newType;
    // The stored type as the controls last showed it: an edit's start.
    std::unique_ptr<CTypeItem> m_shownBase;
    bool m_bEditMode = false;
    bool m_bShown = false;
    bool m_bPrompting = false;
    int m_nIcon = 0;
    QToolButton* m_iconButton;
    QLineEdit* m_name;
    std::array<QLabel*, kEditableFields> m_fieldLabels{};
    std::array<QLineEdit*, kEditableFields> m_labels{};
    std::array<QCheckBox*, kEditableFields> m_masks{};
    QLabel* m_maskTitle;
    CRecordToolbar* m_toolbar;
};

/*
 * Shows one type in controls and carries an edit from the first click to the stored type. ShowType
 * copies the type into the controls and keeps a snapshot in m_shownBase; an unsaved new type sits
 * in m_newType with a null m_shownUid instead. ReadControls turns the controls back into values,
 * which IsModified compares with that start and Save checks and writes. Save first compares the
 * stored type with the snapshot and settles a mismatch through SettleChangedUnderneath. Stored
 * types are looked up by identifier under the item lock each time, and no pointer to one is kept
 * between calls.
 */
#include "views/TypesDetailsPane.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <ctime>

#include "controls/AppMetrics.h"
#include "controls/DisplayFonts.h"
#include "controls/ModalRunner.h"
#include "controls/ResourceImageList.h"
#include "core/HandheldSyncTurn.h"
#include "core/DatabaseObj.h"
#include "core/IconIds.h"
#include "core/SafeText.h"
#include "core/TypeItem.h"
#include "res/Prompts.h"
#include "views/ChooseIconDlg.h"
#include "views/PngButton.h"
#include "views/RecordToolbar.h"
#include "views/RecordViewHost.h"
#include "views/TypeEdit.h"

namespace {
constexpr int kMsgNameTaken = 35;
constexpr int kMsgSaveChanges = 36;
constexpr int kMsgUnsafeText = 260;
constexpr int kMsgEditedTypeChanged = 458;
constexpr int kMsgEditedTypeDeleted = 459;

std::int32_t NowSeconds() { return static_cast<std::int32_t>(std::time(nullptr)); }
} // namespace

CTypesDetailsPane::CTypesDetailsPane(IRecordViewHost& host, std::shared_ptr<CDatabaseObj> wallet, QWidget* parent)
    : QWidget(parent), m_host(host), m_wallet(std::move(wallet))
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, QColor(60, 60, 60));
    setPalette(pal);

    auto* content = new QWidget(this);
    m_iconButton = new QToolButton(content);
    m_iconButton->setAutoRaise(true);
    m_iconButton->setFixedSize(CAppMetrics::ScaledX(64) + 6, CAppMetrics::ScaledY(64) + 6);
    m_iconButton->setIconSize(QSize(CAppMetrics::ScaledX(64), CAppMetrics::ScaledY(64)));
    m_iconButton->setAccessibleName(tr("Icon"));
    m_name = new QLineEdit(content);
    m_name->setMaxLength(kMaxTextLength);
    m_name->setAccessibleName(tr("Type name"));
    m_maskTitle = new QLabel(tr("Mask"), content);

    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->addWidget(m_iconButton, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(m_name, 0, 1, 1, 2, Qt::AlignVCenter);
    grid->addWidget(m_maskTitle, 1, 2, Qt::AlignBottom | Qt::AlignHCenter);
    for (int i = 0; i < kEditableFields; ++i) {
        auto* label = new QLabel(tr("Field %1").arg(i + 1), content);
        auto* edit = new QLineEdit(content);
        edit->setMaxLength(kMaxTextLength);
        auto* mask = new QCheckBox(content);
        mask->setAccessibleName(tr("Mask field %1").arg(i + 1));
        m_fieldLabels[static_cast<std::size_t>(i)] = label;
        m_labels[static_cast<std::size_t>(i)] = edit;
        m_masks[static_cast<std::size_t>(i)] = mask;
        // Each field takes two grid rows, its caption and below it the edit with the mask box.
        // Field 1 (i = 0) has rows 2 and 3, field 9 (i = 8) rows 18 and 19; the stretch on row 21
        // takes the spare height.
        grid->addWidget(label, 2 + 2 * i, 0, 1, 2);
        grid->addWidget(edit, 3 + 2 * i, 0, 1, 2);
        grid->addWidget(mask, 3 + 2 * i, 2, Qt::AlignCenter);
        edit->installEventFilter(this);
        // Qt emits clicked for the user's clicks but not for setChecked, so filling the boxes in
        // ShowValues does not start an edit.
        connect(mask, &QCheckBox::clicked, this, [this] { EnterEditMode(); });
    }
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(3 + 2 * kEditableFields, 1);
    m_name->installEventFilter(this);

    m_toolbar = new CRecordToolbar(host, this);
    m_toolbar->SetUpForTypes();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(content, 1);
    column->addWidget(m_toolbar);

    connect(m_iconButton, &QToolButton::clicked, this, &CTypesDetailsPane::OnChooseIcon);
    const auto applyFonts = [this] {
        const CDisplayFonts& fonts = CDisplayFonts::Instance();
        for (QWidget* w : std::initializer_list<QWidget*>{m_name, m_maskTitle})
            w->setFont(fonts.Normal());
        for (int i = 0; i < kEditableFields; ++i) {
            m_labels[static_cast<std::size_t>(i)]->setFont(fonts.Normal());
            m_fieldLabels[static_cast<std::size_t>(i)]->setFont(fonts.Normal());
        }
    };
    // The pane is the context object, so the connection ends with it and the lambda cannot run on
    // a destroyed pane.
    connect(&CDisplayFonts::Instance(), &CDisplayFonts::changed, this, applyFonts);
    applyFonts();
    // Nothing is shown yet: this sets the toolbar to read-only with Trash hidden, and Display then
    // empties and disables the controls.
    SetEditMode(false);
    Display(nullptr);
}

// Defined here because the header only declares CTypeItem, and unique_ptr needs the complete type
// to delete it.
CTypesDetailsPane::~CTypesDetailsPane() = default;

void CTypesDetailsPane::SetIcons(const CResourceImageList* icons)
{
    m_icons = icons;
    // The same icon identifier is drawn again from the new list; with no type shown the button
    // stays blank.
    if (m_bShown)
        SetIcon(m_nIcon);
}

bool CTypesDetailsPane::eventFilter(QObject* watched, QEvent* event)
{
    // Clicking into the name or a label starts editing the shown type.
    if ((event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress) && !m_bEditMode && m_bShown)
        EnterEditMode();
    // The base filter returns false, so the control still receives the click or focus that started
    // the edit.
    return QWidget::eventFilter(watched, event);
}

void CTypesDetailsPane::EnterEditMode()
{
    // The controls hold the stored values while read-only, so switching
    // keeps what they show (and the mask box just clicked).
    if (!m_bEditMode && m_bShown)
        SetEditMode(true);
}

void CTypesDetailsPane::SetEditMode(bool edit)
{
    m_bEditMode = edit;
    // The toolbar switches first, so the hiding below has the last word on these buttons.
    m_toolbar->SetEditMode(edit);
    // Types have no Make Local, Duplicate or Share.
    for (QWidget* w : std::initializer_list<QWidget*>{m_toolbar->MakeLocalButton(), m_toolbar->DuplicateButton(),
                                                      m_toolbar->ShareButton()})
        w->hide();
    if (!m_bShown)
        m_toolbar->TrashButton()->setVisible(false);
}

bool CTypesDetailsPane::ShowType(const CUID& type, bool editMode)
{
    // Showing the same stored type again is no switch: its edits are replaced without a question,
    // which CancelEdit and a No in SettleChangedUnderneath rely on. An unsaved new type has no
    // identifier to compare, so every call counts as a switch away from it.
    const bool another = m_newType || type.IsNull() || type != m_shownUid;
    if (m_bEditMode && m_bShown && another && IsModified())
        PromptSaveChanges(true);
    if (type.IsNull()) {
        // These starting values are also what the controls are compared with later, so a new type
        // left untouched counts as unmodified.
        m_newType = std::make_unique<CTypeItem>();
        m_newType->SetDefaultLabels();
        m_newType->SetIconID(vk::kNewTypeIconId);
        m_newType->SetNameText(tr("New Type Name"));
        m_shownUid = CUID();
    } else {
        m_newType.reset();
        m_shownUid = type;
    }
    bool shown = false;
    {
        // The lock spans the lookup and Display, which copies what it needs into the controls and
        // the snapshot.
        const auto lock = m_wallet->LockItems();
        const CTypeItem* t = m_newType ? m_newType.get()
                                       : static_cast<const CTypeItem*>(m_wallet->GetTypesList().FindByUID(m_shownUid));
        // A type marked deleted can still be found by its identifier, so it is treated as none
        // here.
        if (t && t->IsDeleted())
            t = nullptr;
        m_bShown = t != nullptr;
        Display(t);
        shown = t != nullptr;
    }
    // This follows Display because SetEditMode reads m_bShown to decide about Trash. Without a
    // type to show, the request for edit mode is ignored.
    SetEditMode(editMode && shown);
    // Read-only, no edit of the pane holds the focus; the focus elsewhere
    // (the types list walked by its keys) stays where it is.
    if (!editMode && isAncestorOf(QApplication::focusWidget()))
        m_iconButton->setFocus();
    return shown;
}

void CTypesDetailsPane::Display(const CTypeItem* type)
{
    m_bShown = type != nullptr;
    // The copy keeps the start of an edit even after a sync changed the stored type. A new type
    // gets no copy, because m_newType itself serves as the start.
    m_shownBase = type && type != m_newType.get() ? std::make_unique<CTypeItem>(*type) : nullptr;
    // findChildren also returns nested widgets, so the toolbar's buttons have to be left out along
    // with the toolbar; their state is set through SetEditMode.
    for (QWidget* w : findChildren<QWidget*>())
        if (w != m_toolbar && !m_toolbar->isAncestorOf(w))
            w->setEnabled(m_bShown);
    if (!type) {
        m_name->clear();
        for (QLineEdit* e : m_labels)
            e->clear();
        for (QCheckBox* b : m_masks)
            b->setChecked(false);
        m_iconButton->setIcon(QIcon());
        return;
    }
    ShowValues(STypeEdit::From(*type));
}

void CTypesDetailsPane::ShowValues(const STypeEdit& values)
{
    m_name->setText(values.name);
    for (int i = 0; i < kEditableFields; ++i) {
        m_labels[static_cast<std::size_t>(i)]->setText(values.labels[static_cast<std::size_t>(i)]);
        // A mask of 5, bits 0 and 2, checks the boxes of fields 1 and 3.
        m_masks[static_cast<std::size_t>(i)]->setChecked((values.mask >> i) & 1);
    }
    SetIcon(values.iconId);
}

void CTypesDetailsPane::SetIcon(int iconId)
{
    m_nIcon = iconId;
    const QSize size = m_iconButton->iconSize();
    QPixmap picture(size);
    // A new pixmap holds undefined pixels until it is filled. The white square is also what
    // remains when there is no image to draw.
    picture.fill(Qt::white);
    const CResourceImage* image = m_icons ? m_icons->FindById(iconId) : nullptr;
    if (!image && m_icons)
        image = m_icons->GetImageAt(0);
    if (image) {
        QPainter p(&picture);
        image->Draw(p, 0, 0, size.width(), size.height());
    }
    m_iconButton->setIcon(QIcon(picture));
}

STypeEdit CTypesDetailsPane::ReadControls(const CTypeItem& shown) const
{
    STypeEdit edit;
    edit.name = m_name->text();
    for (int i = 0; i < kEditableFields; ++i)
        edit.labels[static_cast<std::size_t>(i)] = m_labels[static_cast<std::size_t>(i)]->text();
    // The date field's label and mask bit are not edited here.
    edit.labels[kEditableFields] = shown.GetFieldLabelText(kEditableFields);
    // Bit 9 belongs to the date field and is carried over from the given type. With it set and the
    // boxes of fields 1 and 2 checked, the mask becomes 512 + 1 + 2 = 515.
    edit.mask = shown.GetMask() & (1 << kEditableFields);
    for (int i = 0; i < kEditableFields; ++i)
        if (m_masks[static_cast<std::size_t>(i)]->isChecked())
            edit.mask |= 1 << i;
    edit.iconId = m_nIcon;
    return edit;
}

bool CTypesDetailsPane::IsModified() const
{
    // Against what the controls started from, not the stored type: a sync
    // that changed it meanwhile typed nothing.
    const CTypeItem* start = m_newType ? m_newType.get() : m_shownBase.get();
    // ReadControls takes the date field's label and bit from the same start, so these two cannot
    // show up as a change.
    return m_bShown && start && ReadControls(*start).DiffersFrom(*start);
}

bool CTypesDetailsPane::ChangedSinceEditBegan() const
{
    // A new type has no stored counterpart to compare with, and outside an edit Redisplay brings
    // in the stored values without a question.
    if (!m_bEditMode || !m_bShown || m_newType || !m_shownBase)
        return false;
    const auto lock = m_wallet->LockItems();
    const auto* now = static_cast<const CTypeItem*>(m_wallet->GetTypesList().FindByUID(m_shownUid));
    return !now || now->IsDeleted() || !now->IsEqual(*m_shownBase);
}

void CTypesDetailsPane::SettleChangedUnderneath()
{
    if (!ChangedSinceEditBegan())
        return;
    bool gone = false;
    {
        // The test above only says that something differs; this lookup tells a deletion from a
        // change.
        const auto lock = m_wallet->LockItems();
        const auto* now = static_cast<const CTypeItem*>(m_wallet->GetTypesList().FindByUID(m_shownUid));
        gone = !now || now->IsDeleted();
    }
    // Nothing typed yet: the edit goes on over the type as it is now, or
    // ends with a type that went.
    if (!IsModified()) {
        if (gone)
            ShowType(m_shownUid, false);
        else
            RebaseEdit();
        return;
    }
    // No lock is held while the user decides.
    if (vk::ShowMessage(gone ? kMsgEditedTypeDeleted : kMsgEditedTypeChanged, EPromptButtons::YesNo,
                        EPromptIcon::Question) != kPromptYes) {
        // The edit goes: the stored type shows, or none when it went.
        ShowType(m_shownUid, false);
        return;
    }
    if (!gone) {
        RebaseEdit();
        return;
    }
    // The type went: what was typed is added as a new type when saved,
    // with the date field's label and mask of the one that went.
    auto again = std::make_unique<CTypeItem>();
    // The new type starts with the snapshot's values, while the typed ones stay in the controls.
    // The edit therefore still counts as modified, and Save goes on to add the type.
    STypeEdit::From(*m_shownBase).ApplyTo(*again);
    m_newType = std::move(again);
    m_shownBase.reset();
    // With a null identifier, the name check in Save excludes no stored type.
    m_shownUid = CUID();
}

void CTypesDetailsPane::RebaseEdit()
{
    // Both values are taken before Display below replaces the controls and the snapshot they are
    // read from.
    const STypeEdit start = STypeEdit::From(*m_shownBase);
    const STypeEdit typed = ReadControls(*m_shownBase);
    {
        const auto lock = m_wallet->LockItems();
        const auto* now = static_cast<const CTypeItem*>(m_wallet->GetTypesList().FindByUID(m_shownUid));
        // The type may have gone while the question was open. Controls and snapshot then stay as
        // they were, so ChangedSinceEditBegan still reports the difference and Save's next round
        // asks again, now about a deletion.
        if (!now || now->IsDeleted())
            return;
        Display(now);
    }
    // The stored values are the base and each part the user changed goes on top. If the user typed
    // a new name while a sync changed label 2, both survive; if both changed the name, the typed
    // one wins.
    STypeEdit values = STypeEdit::From(*m_shownBase);
    if (typed.name != start.name)
        values.name = typed.name;
    for (int i = 0; i < kEditableFields; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (typed.labels[at] != start.labels[at])
            values.labels[at] = typed.labels[at];
        const std::int32_t bit = 1 << i;
        // Mask bits are merged one by one. With 1 at the start, 3 typed and 5 stored now, only bit
        // 1 was changed by the user, so the result is 5 + 2 = 7.
        if ((typed.mask & bit) != (start.mask & bit))
            values.mask = (values.mask & ~bit) | (typed.mask & bit);
    }
    if (typed.iconId != start.iconId)
        values.iconId = typed.iconId;
    // This fills the controls only. The snapshot stays the newer stored version, so exactly what
    // differs from it counts as modified from now on.
    ShowValues(values);
}

bool CTypesDetailsPane::Save()
{
    // Each round starts over from the type as it is stored now. After a No to the question the
    // pane is read-only, so the next round ends at the first test; after a Yes it goes on to the
    // checks with the merged values.
    for (;;) {
        // Read-only, the controls hold the stored values: nothing to store.
        if (!m_bShown || !m_bEditMode)
            return true;
        if (ChangedSinceEditBegan()) {
            // The stored type is not the one the edit began with (a sync's
            // merge, whose refill may not have come yet): the refill comes
            // now, and with it the question which to keep; nothing is
            // written over a type changed or deleted elsewhere unasked.
            m_host.RefreshRecordList(CUID());
            // Returns at once if the refill has settled the change already.
            SettleChangedUnderneath(); // when the refill waited for an open question
            continue;
        }
        STypeEdit edit;
        QString storedName;
        {
            const auto lock = m_wallet->LockItems();
            const CTypeItem* t = m_newType
                                     ? m_newType.get()
                                     : static_cast<const CTypeItem*>(m_wallet->GetTypesList().FindByUID(m_shownUid));
            if (!t)
                return true;
            edit = ReadControls(*t);
            if (!edit.DiffersFrom(*t))
                return true;
            // Copied out because the lock ends here, and the messages below are shown without it.
            storedName = t->GetNameText();
        }

        // Every value is checked before the type changes at all.
        if (edit.name.isEmpty()) {
            vk::ShowText(tr("Type name cannot be empty."), EPromptButtons::Ok, EPromptIcon::Error);
            return false;
        }
        if (!IsSafeText(edit.name)) {
            vk::ShowMessage(kMsgUnsafeText);
            return false;
        }
        bool taken = false;
        // An unchanged name is not tested again, so a type that already shares its name with
        // another can still have its labels, masks or icon edited.
        if (m_newType || edit.name != storedName) {
            const auto lock = m_wallet->LockItems();
            taken = IsTypeNameTaken(m_wallet->GetTypesList(), edit.name, m_shownUid);
        }
        if (taken) {
            vk::ShowMessage(kMsgNameTaken, EPromptButtons::Ok, EPromptIcon::Warning);
            return false;
        }
        for (const QString& label : edit.labels) {
            if (!IsSafeText(label)) {
                vk::ShowMessage(kMsgUnsafeText);
                return false;
            }
        }

        bool written = false;
        bool changedMeanwhile = false;
        CUID saved;
        {
            // The lock was released between the checks, so the stored type is looked up and
            // compared with the snapshot once more. The comparison and the write share this one
            // lock.
            const auto lock = m_wallet->LockItems();
            if (m_newType) {
                edit.ApplyTo(*m_newType);
                m_newType->SetSynced(false);
                m_newType->SetTimeStamp(NowSeconds());
                written = m_wallet->AddType(m_newType.get());
                if (written) {
                    // After a successful AddType the object belongs to the wallet, so the pane
                    // gives it up without deleting it. The snapshot is copied first, as m_newType
                    // is null after the release.
                    m_shownBase = std::make_unique<CTypeItem>(*m_newType);
                    saved = m_newType.release()->GetUID();
                }
            } else if (auto* t = static_cast<CTypeItem*>(m_wallet->GetTypesList().FindByUID(m_shownUid));
                       !t || t->IsDeleted() || !t->IsEqual(*m_shownBase)) {
                changedMeanwhile = true; // while the checks' messages were open
            } else {
                // The live type is changed in place, so a whole copy is kept and put back when the
                // write fails.
                const CTypeItem before(*t);
                edit.ApplyTo(*t);
                // The sync mark and the time are set before the write so that they are stored
                // together with the values.
                t->SetSynced(false);
                t->SetTimeStamp(NowSeconds());
                written = m_wallet->UpdateType(t);
                if (written) {
                    m_shownBase = std::make_unique<CTypeItem>(*t);
                    saved = t->GetUID();
                } else {
                    *t = before;
                }
            }
            if (written)
                m_wallet->GetTypesList().Sort();
        }
        // The next round finds the same mismatch at its top and asks the user, now that the lock
        // is released.
        if (changedMeanwhile)
            continue;
        if (!written) {
            vk::ShowText(CHandheldSyncTurn::IsTaken() ? HandheldSyncRunningMessage()
                                                      : tr("Failed to save the type. Please try again."),
                         EPromptButtons::Ok, EPromptIcon::Warning);
            return false;
        }
        m_shownUid = saved;
        m_host.StartBackgroundSync();
        // Edit mode ends before the signal, so a listener that shows a type in this pane meets no
        // open edit and raises no save question.
        SetEditMode(false);
        emit typeSaved(saved, m_bPrompting);
        return true;
    }
}

bool CTypesDetailsPane::PromptSaveChanges(bool refresh)
{
    (void)refresh; // a stored type is always shown in the list afterwards
    // The question is asked only when something was really changed; an edit that was opened and
    // left alone passes silently.
    if (m_bEditMode && m_bShown && IsModified() &&
        vk::ShowMessage(kMsgSaveChanges, EPromptButtons::YesNo, EPromptIcon::Question) == kPromptYes) {
        // Save hands this flag on with typeSaved, so it is set for this one call only.
        m_bPrompting = true;
        Save();
        m_bPrompting = false;
    }
    return true;
}

void CTypesDetailsPane::CancelEdit()
{
    // Cleared before ShowType runs, so the edits being cancelled are not offered for saving.
    m_bEditMode = false;
    if (m_newType) {
        m_newType.reset();
        Display(nullptr);
        SetEditMode(false);
        // Sent last, when the pane is already empty and read-only, because a listener may show
        // another type at once.
        emit newTypeDropped();
        return;
    }
    ShowType(m_shownUid, false);
}

void CTypesDetailsPane::Redisplay()
{
    // A change that arrives during an edit is left to SettleChangedUnderneath; filling the
    // controls here would wipe what was typed.
    if (m_bEditMode || m_newType || m_shownUid.IsNull())
        return;
    {
        const auto lock = m_wallet->LockItems();
        const auto* t = static_cast<const CTypeItem*>(m_wallet->GetTypesList().FindByUID(m_shownUid));
        // Display is called directly because ShowType may move the focus. The identifier is kept
        // even when nothing can be shown, so a later call looks for the same type again.
        Display(t && !t->IsDeleted() ? t : nullptr);
    }
    SetEditMode(false);
}

void CTypesDetailsPane::OnChooseIcon()
{
    if (!m_bShown)
        return;
    // The edit begins before the chooser opens, so the pane stays in edit mode even when the
    // chooser is cancelled. An accepted icon changes only the button and m_nIcon until Save.
    EnterEditMode();
    CChooseIconDlg chooser(m_wallet, this);
    chooser.SetSelectedIcon(m_nIcon);
    if (vk::RunModal(chooser) == QDialog::Accepted)
        SetIcon(chooser.GetSelectedIconId());
}

// The details form under a refill of the record list: an open edit outlives
// it, where the edited record itself changed or went meanwhile the user
// chooses between what was typed and what is stored now, and an edit whose
// record the list no longer shows says where that record stands.
#include <QLabel>

#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Record.h"
#include "res/Prompts.h"
#include "views/AttachmentFieldWnd.h"
#include "views/FieldWnd.h"
#include "views/RecordDetailsForm.h"

namespace {

constexpr int kMsgEditedRecordChanged = 453;
constexpr int kMsgEditedRecordDeleted = 454;
constexpr int kMsgEditedRecordChangedOffList = 457;

QString UidText(const CUID& uid) { return QString::fromStdString(CUID::FormatHex(uid)); }

} // namespace

// Where each part of the form stands in FormTexts().
enum EFormText : int { kTitleText, kNotesText, kAttachmentText, kCategoryText, kTypeText, kIconText, kFieldTexts };
constexpr int LabelText(int n) { return kFieldTexts + 2 * (n - 1); }
constexpr int ValueText(int n) { return LabelText(n) + 1; }

QStringList CRecordDetailsForm::FormTexts() const
{
    QStringList texts{m_description->GetValue(), m_notes->GetValue(), m_attachment->GetValue(),
                      UidText(m_selectedCategory), UidText(m_selectedType), QString::number(m_nCurrentIcon)};
    for (int n = 1; n <= kFieldCount; ++n)
        texts << Field(n)->GetLabel() << Field(n)->GetValue();
    return texts;
}

void CRecordDetailsForm::ForgetEditStart()
{
    for (QString& text : m_editStart)
        text.fill(QChar(0));
    m_editStart.clear();
    m_editBase.reset();
}

bool CRecordDetailsForm::ChangedSinceEditBegan(const CRecord* now) const
{
    if (!m_editBase)
        return false;
    if (!now || now->IsDeleted())
        return true;
    const CRecord& was = *m_editBase;
    // Its flags and time stamp alone (Make Local) change nothing the form
    // shows: Save keeps them.
    if (now->GetCategoryUID() != was.GetCategoryUID() || now->GetTypeUID() != was.GetTypeUID() ||
        now->GetCustom() != was.GetCustom() || now->GetMask(true) != was.GetMask(true) ||
        now->GetIconID(true) != was.GetIconID(true))
        return true;
    for (int n = 0; n < CRecord::kValueCount; ++n)
        if (!UserBytes::SameText(now->GetValue(n), was.GetValue(n)) ||
            !UserBytes::SameText(now->GetOwnLabel(n), was.GetOwnLabel(n)))
            return true;
    return !UserBytes::SameText(now->GetNotes(), was.GetNotes()) ||
           !UserBytes::SameText(now->GetAttachmentName(), was.GetAttachmentName()) ||
           !UserBytes::SameText(now->GetAttachmentKey(), was.GetAttachmentKey());
}

void CRecordDetailsForm::KeepEditThrough(const std::function<void()>& refill)
{
    if (!m_bEditMode) {
        refill();
        return;
    }
    m_bRefilling = true;
    refill();
    m_bRefilling = false;
    SettleChangedUnderneath();
    UpdatePlaceNote();
}

void CRecordDetailsForm::SettleChangedUnderneath()
{
    if (!m_bEditMode || m_bNewRecord)
        return;
    // The list told the form what it shows now: another record (or none)
    // when it cannot list the edited one any more.
    const CUID listRecord = ListRecord();
    const bool listed = listRecord == m_shownUid;
    bool gone = false;
    {
        const CLockedRecord r = m_index.Find(m_shownUid);
        if (!ChangedSinceEditBegan(r.get()))
            return;
        gone = !r || r->IsDeleted();
    }
    // Nothing typed yet: the edit goes on over the record as it is now, or
    // ends with a record that went.
    if (!m_attachment->IsChanged() && FormTexts() == m_editStart) {
        if (gone)
            ShowStored(listRecord, false);
        else
            RebaseEdit();
        return;
    }
    // No lock is held while the user decides.
    const int question = gone ? kMsgEditedRecordDeleted
                              : (listed ? kMsgEditedRecordChanged : kMsgEditedRecordChangedOffList);
    if (vk::ShowMessage(question, EPromptButtons::YesNo, EPromptIcon::Question) != kPromptYes) {
        // The edit goes; the form shows what the list shows.
        ShowStored(ListRecord(), false);
        return;
    }
    if (!gone) {
        // Saving now writes what was typed over the newer version; what
        // the user left as it was shows the newer version's.
        RebaseEdit();
        return;
    }
    // The record went: what was typed is saved as a new record, as a
    // duplicate of the one that went (its attachment and flags with it).
    std::unique_ptr<CRecord> copy;
    {
        const CLockedRecord r = m_index.Find(m_shownUid);
        copy = r ? std::make_unique<CRecord>(*r) : std::make_unique<CRecord>();
        m_duplicateSourceFile = r && r->HasAttachment() ? r->GetAttachmentFileName() : QString();
    }
    copy->SetDeleted(false);
    copy->SetDUID(0);
    copy->SetUID(CUID());
    m_newRecord = std::move(copy);
    m_bNewRecord = true;
    m_shownUid = CUID();
    m_editBase.reset();
}

void CRecordDetailsForm::RebaseEdit()
{
    QStringList typed = FormTexts();
    QStringList start = m_editStart;
    const CUID category = m_selectedCategory;
    const CUID type = m_selectedType;
    const int icon = m_nCurrentIcon;
    const bool iconByHand = m_bIconByHand;
    const bool attachmentChanged = m_attachment->IsChanged();
    const QString attachmentName = m_attachment->GetValue();
    const QString chosenPath = m_attachment->GetChosenPath();
    {
        const CLockedRecord r = m_index.Find(m_shownUid);
        if (!r || r->IsDeleted())
            return;
        Display(r.get(), true, nullptr);
    }
    auto changed = [&](int at) { return typed[at] != start[at]; };
    if (changed(kCategoryText)) {
        m_selectedCategory = category;
        SelectCombo(m_categoryCombo, category);
    }
    if (changed(kTypeText)) {
        SelectCombo(m_typeCombo, type);
        OnTypeChange();
    }
    if (changed(kIconText)) {
        SetIcon(icon);
        m_bIconByHand = iconByHand;
    }
    if (changed(kTitleText))
        m_description->SetValue(typed[kTitleText]);
    for (int n = 1; n <= kFieldCount; ++n) {
        if (changed(LabelText(n)))
            Field(n)->SetLabel(typed[LabelText(n)]);
        if (changed(ValueText(n)))
            Field(n)->SetValue(typed[ValueText(n)]);
    }
    if (changed(kNotesText))
        m_notes->SetValue(typed[kNotesText]);
    if (attachmentChanged)
        m_attachment->KeepChoice(attachmentName, chosenPath);
    for (QStringList* texts : {&typed, &start})
        for (QString& text : *texts)
            text.fill(QChar(0));
}

void CRecordDetailsForm::UpdatePlaceNote()
{
    // Only an edit of a stored record can be off the list: a new record is
    // in none yet.
    if (!m_bEditMode || m_bNewRecord || m_shownUid.IsNull() || ListRecord() == m_shownUid) {
        m_placeNote->hide();
        return;
    }
    QString where;
    {
        CDatabaseObj& wallet = m_index.Wallet();
        auto lock = wallet.LockItems();
        const CLockedRecord r = m_index.Find(m_shownUid);
        if (!r) {
            m_placeNote->hide();
            return;
        }
        auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
        const CUID category = prefs->GetCategoryFilter();
        const CUID type = prefs->GetTypeFilter();
        auto nameOf = [this](const CBaseList& list, const CUID& uid) {
            const CBaseItem* item = list.FindByUID(uid);
            return item && !item->IsDeleted() && item->GetNameBytes() ? item->GetNameBytes()->GetWideText()
                                                                        : tr("Unfiled");
        };
        if (category != CUID::AllItems() && category != r->GetCategoryUID())
            where = tr("A change made elsewhere (a sync, for example) moved this record to the category "
                       "\"%1\", which the list does not show.")
                        .arg(nameOf(wallet.GetCategoryList(), r->GetCategoryUID()));
        else if (type != CUID::AllItems() && type != r->GetTypeUID())
            where = tr("A change made elsewhere (a sync, for example) gave this record the type \"%1\", which "
                       "the list does not show.")
                        .arg(nameOf(wallet.GetTypesList(), r->GetTypeUID()));
        else
            where = tr("A change made elsewhere (a sync, for example) took this record out of the list: the "
                       "search or the list shown no longer finds it.");
    }
    m_placeNote->setText(where + u' ' +
                         tr("Save keeps your changes; Cancel drops them."));
    m_placeNote->show();
}

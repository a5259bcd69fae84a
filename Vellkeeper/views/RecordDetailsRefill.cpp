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
    m_editStamp = 0;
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
    const bool listed = m_listUid == m_shownUid;
    bool gone = false;
    std::int32_t stamp = 0;
    {
        const CLockedRecord r = m_index.Find(m_shownUid);
        if (r && !r->IsDeleted() && r->GetTimeStamp() == m_editStamp)
            return;
        gone = !r || r->IsDeleted();
        stamp = r ? r->GetTimeStamp() : 0;
    }
    // Nothing typed yet: the edit goes on over the record as it is now, or
    // ends with a record that went.
    if (!m_attachment->IsChanged() && FormTexts() == m_editStart) {
        if (gone)
            ShowStored(m_listUid, false);
        else
            Display(m_index.Find(m_shownUid).get(), true, nullptr);
        return;
    }
    // No lock is held while the user decides.
    const int question = gone ? kMsgEditedRecordDeleted
                              : (listed ? kMsgEditedRecordChanged : kMsgEditedRecordChangedOffList);
    if (vk::ShowMessage(question, EPromptButtons::YesNo, EPromptIcon::Question) != kPromptYes) {
        // The edit goes; the form shows what the list shows.
        ShowStored(m_listUid, false);
        return;
    }
    if (!gone) {
        // Saving now writes what was typed over the newer version.
        m_editStamp = stamp;
        return;
    }
    // The record went: what was typed is saved as a new record, as a
    // duplicate of the one that went.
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
}

void CRecordDetailsForm::UpdatePlaceNote()
{
    // Only an edit of a stored record can be off the list: a new record is
    // in none yet.
    if (!m_bEditMode || m_bNewRecord || m_shownUid.IsNull() || m_listUid == m_shownUid) {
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

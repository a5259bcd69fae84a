// The details form under a refill of the record list: an open edit outlives
// it, and where the edited record itself changed or went meanwhile the user
// chooses between what was typed and what is stored now.
#include "core/DatabaseObj.h"
#include "core/Record.h"
#include "res/Prompts.h"
#include "views/AttachmentFieldWnd.h"
#include "views/FieldWnd.h"
#include "views/RecordDetailsForm.h"

namespace {

constexpr int kMsgEditedRecordChanged = 453;
constexpr int kMsgEditedRecordDeleted = 454;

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
}

void CRecordDetailsForm::SettleChangedUnderneath()
{
    if (!m_bEditMode || m_bNewRecord)
        return;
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
        Display(gone ? nullptr : m_index.Find(m_shownUid).get(), !gone, nullptr);
        return;
    }
    // No lock is held while the user decides.
    if (vk::ShowMessage(gone ? kMsgEditedRecordDeleted : kMsgEditedRecordChanged, EPromptButtons::YesNo,
                        EPromptIcon::Question) != kPromptYes) {
        Display(gone ? nullptr : m_index.Find(m_shownUid).get(), false, nullptr);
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

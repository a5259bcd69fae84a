// The writing half of the record details form: change detection, the save
// prompt, the checks and the write of the edited record, and opening or
// exporting its attachment.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <ctime>

#include "core/AppPrefMgr.h"
#include "core/AttachmentCipher.h"
#include "core/CategoryItem.h"
#include "core/DatabaseObj.h"
#include "core/DateTimeValue.h"
#include "core/GuiServices.h"
#include "core/Record.h"
#include "core/RecordLayout.h"
#include "core/SafeText.h"
#include "core/TypeItem.h"
#include "res/Prompts.h"
#include "controls/VellComboBox.h"
#include "controls/VellEditCtrl.h"
#include "views/AttachmentFieldWnd.h"
#include "views/AttachmentTempFiles.h"
#include "views/FieldWnd.h"
#include "views/RecordDetailsForm.h"
#include "views/RecordViewHost.h"

namespace {

constexpr int kMsgSaveChanges = 26;
constexpr int kMsgSaveFailed = 27;
constexpr int kMsgEmptyDescription = 28;
constexpr int kMsgUnsafeText = 260;

QString NormaliseLineEnds(QString notes)
{
    if (notes.contains(QLatin1Char('\r')) && !notes.contains(QStringLiteral("\r\n")))
        notes.replace(QLatin1Char('\r'), QStringLiteral("\r\n"));
    return notes;
}

// Whether a label typed in the form is the stored one. An empty stored label
// shows as "Field n+1", and showing a placeholder is not an edit.
bool SameLabel(const QString& stored, const QString& shown, int n)
{
    return shown == stored || (stored.isEmpty() && shown == QObject::tr("Field %1").arg(n + 1));
}

constexpr int kFieldBits = 0x1FE; // values 1 to 8

// Whether the edited layout is exactly the type's.
bool SameLayout(const CTypeItem& type, int mask, int icon, const QStringList& labels)
{
    if ((type.GetMask() & kFieldBits) != (mask & kFieldBits) || type.GetIconID() != icon)
        return false;
    for (int n = 1; n <= CRecordDetailsForm::kFieldCount; ++n)
        if (!SameLabel(type.GetFieldLabelText(n), labels[n], n))
            return false;
    return true;
}

std::string AttachmentKeyText(const CRecord& record) { return record.GetAttachmentKey().GetText(); }

} // namespace

bool CRecordDetailsForm::HasChanges()
{
    // The lock also keeps the record's type alive while its labels are read.
    auto lock = m_index.Wallet().LockItems();
    const CLockedRecord r = Shown();
    if (!r)
        return false;
    if (m_selectedCategory != r->GetCategoryUID() || m_selectedType != r->GetTypeUID())
        return true;
    const int icon = r->IsCustom() ? r->GetIconID(true) : (r->GetType() ? r->GetType()->GetIconID() : 0);
    if (icon != m_nCurrentIcon)
        return true;
    if (m_nCurrentMask != r->GetMask())
        return true;
    if (m_description->GetValue() != r->GetValueText(0))
        return true;
    for (int n = 1; n <= kFieldCount; ++n) {
        const QString stored = (r->IsCustom() || !r->GetType()) ? r->GetOwnLabel(n).GetWideText()
                                                                : r->GetType()->GetFieldLabelText(n);
        if (!stored.isEmpty() && stored != Field(n)->GetLabel())
            return true;
        const QString value = Field(n)->GetValue();
        if (value != QStringLiteral("****") && value != r->GetValueText(n))
            return true;
    }
    if (m_attachment->IsChanged())
        return true;
    return NormaliseLineEnds(r->GetNotesText()) != m_notes->GetValue();
}

bool CRecordDetailsForm::PromptSaveChanges(bool refresh) { return OfferToSave(refresh, nullptr); }

bool CRecordDetailsForm::OfferToSave(bool refresh, const CUID* select)
{
    if (!m_bEditMode || !HasShown())
        return true;
    if (vk::ShowMessage(kMsgSaveChanges, EPromptButtons::YesNo, EPromptIcon::Question) != kPromptYes)
        return true;
    if (!SaveRecord())
        return false;
    if (refresh)
        m_host.RefreshRecordList(select ? *select : m_shownUid);
    return true;
}

void CRecordDetailsForm::OnSave()
{
    m_host.ShowPendingRecord();
    if (!m_bEditMode)
        return;
    if (SaveRecord())
        m_host.RefreshRecordList(m_shownUid);
    else
        vk::ShowMessage(kMsgSaveFailed);
}

bool CRecordDetailsForm::CheckTexts()
{
    const QString description = m_description->GetValue();
    if (description.isEmpty()) {
        vk::ShowMessage(kMsgEmptyDescription);
        return false;
    }
    if (!IsSafeText(description)) {
        vk::ShowMessage(kMsgUnsafeText);
        return false;
    }
    for (int n = 1; n <= kFieldCount; ++n) {
        const QString label = Field(n)->GetLabel();
        const QString value = Field(n)->GetValue();
        if (!IsSafeText(label)) {
            vk::ShowMessage(kMsgUnsafeText);
            return false;
        }
        if (label.isEmpty() && !value.isEmpty()) {
            vk::ShowText(QStringLiteral("Field label cannot be empty if it has value. Please enter label for field %1")
                             .arg(n + 1));
            return false;
        }
        if (!IsSafeText(value)) {
            vk::ShowMessage(kMsgUnsafeText);
            return false;
        }
    }
    if (!IsSafeText(m_notes->GetValue())) {
        vk::ShowMessage(kMsgUnsafeText);
        return false;
    }
    return true;
}

bool CRecordDetailsForm::SaveRecord()
{
    // The checks may show messages: no lock is held across them.
    if (!HasShown() || !CheckTexts())
        return false;
    for (;;) {
        switch (WriteEdit()) {
        case EWrite::Written: break;
        case EWrite::Failed: return false; // the form keeps the user's texts in edit mode
        case EWrite::ChangedMeanwhile:
            // The stored record is not the one the edit began with (a sync's
            // merge, whose refill may not have come yet): the refill comes
            // now, and with it the question which to keep; nothing is
            // written into a record deleted or changed elsewhere unasked.
            m_host.RefreshRecordList(CUID());
            if (m_bEditMode && !m_bNewRecord && ChangedSinceEditBegan(m_index.Find(m_shownUid).get()))
                KeepEditThrough([] {}); // the refill waits for an open prompt
            if (!m_bEditMode)
                return true; // the user took the stored record: nothing is left to save
            if (!HasShown())
                return false;
            continue;
        }
        break;
    }
    m_host.StartBackgroundSync();
    m_bEditMode = false;
    ForgetEditStart();
    m_bNewRecord = false;
    m_duplicateSourceFile.clear();
    g_bRecordEditMode = false;
    m_attachment->ResetChanged();
    return true;
}

CRecordDetailsForm::EWrite CRecordDetailsForm::WriteEdit()
{
    CDatabaseObj& wallet = m_index.Wallet();
    auto lock = wallet.LockItems();
    const CLockedRecord stored = Shown();
    if (!stored)
        return EWrite::Failed;
    if (!m_bNewRecord && ChangedSinceEditBegan(stored.get()))
        return EWrite::ChangedMeanwhile;

    // The edits go into a copy; the wallet's record changes only once the
    // file holds them.
    CRecord working(*stored);
    working.SetValueText(0, m_description->GetValue());
    for (int n = 1; n <= kFieldCount; ++n) {
        QString value = Field(n)->GetValue();
        if (value == QStringLiteral("****"))
            value = stored->GetValueText(n); // still masked: the user did not touch it
        working.SetValueText(n, value);
    }
    // The Mask buttons only show or hide what is typed: the record keeps the
    // mask of its layout.
    const int mask = m_nCurrentMask;
    const std::string today = CDateTimeValue(CDateTimeValue::kNow).FormatLong();
    working.SetValue(CRecord::kDateModifiedValue, UserBytes(std::string_view(today)));

    QStringList labels;
    for (int n = 0; n < CRecord::kValueCount; ++n)
        labels << ((n >= 1 && n <= kFieldCount) ? Field(n)->GetLabel() : QString());
    CTypeItem* type = SelectedType();
    if (!type) {
        // Without a type (none chosen, or the chosen one is gone) the record
        // keeps the layout it shows as its own, its type's labels 0 and 9 too.
        vk::LeaveType(working, stored->GetType());
        working.SetCustom(1);
        working.SetIconID(m_nCurrentIcon);
        working.SetMask(mask);
        for (int n = 1; n <= kFieldCount; ++n)
            working.SetOwnLabel(n, UserBytes(labels[n]));
        // A type this wallet does not hold (not taken yet, deleted here, or
        // from another client) stays named, as a category does, while the
        // user leaves the box as it was: the other computers file the record
        // by that id.
        if (m_selectedType == stored->GetTypeUID())
            working.SetTypeUID(m_selectedType);
    } else if (m_selectedType != stored->GetTypeUID() || SameLayout(*type, mask, m_nCurrentIcon, labels)) {
        working.SetCustom(0);
        working.SetTypeUID(type->GetUID());
        working.SetTypeLink(type);
    } else {
        working.SetCustom(1);
        working.SetIconID(m_nCurrentIcon);
        working.SetMask(mask);
        for (int n = 1; n <= kFieldCount; ++n)
            working.SetOwnLabel(n, UserBytes(labels[n]));
    }
    auto* category = static_cast<CCategoryItem*>(wallet.GetCategoryList().FindByUID(m_selectedCategory));
    if (category && category->IsDeleted())
        category = nullptr;
    working.SetCategoryLink(category);
    // A category this wallet does not hold (not taken yet, or from another
    // client) stays named while the user leaves the box as it was: the other
    // computers file the record by that id.
    const bool keptCategory = m_selectedCategory == stored->GetCategoryUID();
    working.SetCategoryUID(category ? category->GetUID() : (keptCategory ? stored->GetCategoryUID() : CUID()));
    working.SetNotesText(m_notes->GetValue());
    working.SetSynced(false);
    working.SetTimeStamp(static_cast<std::int32_t>(std::time(nullptr)));

    bool written = false;
    if (m_bNewRecord)
        written = StoreNewRecord(working);
    else
        written = WriteAttachment(working, stored.get());
    return written ? EWrite::Written : EWrite::Failed;
}

// An existing record: store a newly chosen file (keeping the old one until
// the row is written), or drop a removed one after the row no longer names it.
bool CRecordDetailsForm::WriteAttachment(CRecord& working, CRecord* stored)
{
    CDatabaseObj& wallet = m_index.Wallet();
    const QString chosen = m_attachment->GetChosenPath();
    const QString target = QDir(CAttachmentCipher::GetFilesFolder()).filePath(stored->GetAttachmentFileName());
    const QString keep = target + QStringLiteral(".keep");
    const bool replacing = !chosen.isEmpty() && QFile::exists(target);
    const bool removing = chosen.isEmpty() && m_attachment->GetValue().isEmpty() && stored->HasAttachment();
    if (replacing) {
        QFile::remove(keep);
        if (!QFile::copy(target, keep))
            return false;
    }
    if (!chosen.isEmpty() && !working.AttachFile(chosen)) {
        QFile::remove(keep);
        return false;
    }
    if (removing) {
        working.SetAttachmentName(UserBytes(""));
        working.SetAttachmentKey(UserBytes(""));
    }
    if (!wallet.UpdateRecord(&working)) {
        if (replacing) {
            QFile::remove(target);
            QFile::rename(keep, target); // the row still names the old file and key
        } else if (!chosen.isEmpty()) {
            QFile::remove(target);
        }
        return false;
    }
    if (replacing)
        QFile::remove(keep);
    if (removing)
        stored->DeleteAttachment();
    *stored = working;
    return true;
}

// A new or duplicated record: its ids first (the attachment file is named
// after the record id), then its file, then the row.
bool CRecordDetailsForm::StoreNewRecord(CRecord& working)
{
    CDatabaseObj& wallet = m_index.Wallet();
    working.SetDUID(wallet.GetRecordList().NewRecordID());
    working.SetUID(CUID::New());
    const QString chosen = m_attachment->GetChosenPath();
    const QString files = CAttachmentCipher::GetFilesFolder();
    const QString target = QDir(files).filePath(working.GetAttachmentFileName());
    bool madeFile = false;
    if (!chosen.isEmpty()) {
        if (!working.AttachFile(chosen)) {
            working.SetDUID(0);
            working.SetUID(CUID());
            return false;
        }
        madeFile = true;
    } else if (m_attachment->GetValue().isEmpty()) {
        working.SetAttachmentName(UserBytes(""));
        working.SetAttachmentKey(UserBytes(""));
    } else if (!m_duplicateSourceFile.isEmpty()) {
        // Same key, so a byte copy of the source's file is this record's file.
        QFile::remove(target);
        madeFile = QFile::copy(QDir(files).filePath(m_duplicateSourceFile), target);
        if (!madeFile) {
            working.SetAttachmentName(UserBytes(""));
            working.SetAttachmentKey(UserBytes(""));
        }
    }
    auto record = std::make_unique<CRecord>(working);
    if (!wallet.AddRecord(record.get())) {
        if (madeFile)
            QFile::remove(target);
        return false;
    }
    m_shownUid = record->GetUID();
    record.release(); // the wallet's list owns it now
    m_newRecord.reset();
    return true;
}

void CRecordDetailsForm::OnOpenAttachment()
{
    m_host.ShowPendingRecord();
    QString target;
    {
        // Under the lock a sync cannot put another file (under another key)
        // in place while this one is decrypted.
        const CLockedRecord r = Shown();
        if (!r || !r->HasAttachment())
            return;
        const QString base = vk::SafeAttachmentBaseName(r->GetAttachmentName().GetWideText());
        const QString folder = vk::DecryptedAttachmentsFolder();
        if (base.isEmpty() || folder.isEmpty() || !QDir().mkpath(folder))
            return;
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        target = QDir(folder).filePath(base);
        QFile::remove(target); // never write through a link or an older copy
        CAttachmentCipher cipher(AttachmentKeyText(*r), r->GetAttachmentFileName());
        if (!cipher.IsReady() || !cipher.DecryptFile(target, CAttachmentCipher::EFill::DropWhereKnown)) {
            QFile::remove(target);
            return;
        }
    }
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (auto gui = GetGuiServices())
        gui->OpenWithShell(target);
}

void CRecordDetailsForm::OnSaveAttachmentAs()
{
    m_host.ShowPendingRecord();
    auto gui = GetGuiServices();
    QString path;
    {
        const CLockedRecord r = Shown();
        if (!r || !r->HasAttachment() || !gui)
            return;
        path = vk::SafeAttachmentBaseName(r->GetAttachmentName().GetWideText());
    }
    // No lock across the file dialog; the record is looked up again after it.
    if (!gui->ShowFileDialog(false, this, tr("Save Attachment"), QString(), path, QString()) || path.isEmpty())
        return;
    const CLockedRecord r = Shown();
    if (!r || !r->HasAttachment())
        return;
    CAttachmentCipher cipher(AttachmentKeyText(*r), r->GetAttachmentFileName());
    if (!cipher.IsReady() || !cipher.DecryptFile(path, CAttachmentCipher::EFill::DropWhereKnown))
        QFile::remove(path);
}

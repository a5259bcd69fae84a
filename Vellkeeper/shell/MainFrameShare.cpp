// CMainFrame: sharing records with another account of the cloud service and
// fetching the records others shared with this one.
#include "shell/MainFrame.h"

#include "cloud/CloudManager.h"
#include "cloud/ShareChecks.h"
#include "cloud/SharePayload.h"
#include "cloud/ui/ShareDialogs.h"
#include "controls/ModalRunner.h"
#include "controls/GuiCall.h"
#include "controls/ProgramEnd.h"
#include "controls/ProgressDlg.h"
#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Record.h"
#include "res/Prompts.h"
#include "res/StringTable.h"
#include "shell/FrameHooks.h"
#include "shell/RecordsFrameView.h"
#include "views/RecordListPane.h"
#include "views/UpdatePasswordDialog.h"

namespace {

std::shared_ptr<CINIAppPrefs> SharePrefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

// Copies of the records, one group each, in the given order; deleted records
// never leave the wallet.
std::vector<SShareGroup> ShareGroups(const std::vector<CUID>& uids)
{
    // The wallet's item lock is held for the whole loop, since the list's records are read in
    // place. What is returned are groups built from them, so the caller can encode these after the
    // lock is gone.
    std::vector<SShareGroup> groups;
    const auto wallet = CDatabaseObj::GetInstance();
    const auto lock = wallet->LockItems();
    for (const CBaseItem* item : wallet->GetRecordList().FindEachByUID(uids)) {
        // An id can come back as null here, so the pointer is tested before its deleted flag is
        // read. The result may therefore be shorter than the ids given, or empty.
        const auto* record = static_cast<const CRecord*>(item);
        if (record && !record->IsDeleted())
            groups.push_back(share::MakeShareGroup(*record, wallet->GetTypesList()));
    }
    return groups;
}

// A share carries no attachment: the confirmation says which stayed home.
QString AttachmentsLeftBehind(const std::vector<SShareGroup>& groups)
{
    // Counts records, not groups. With three groups of one record each, two of them with a file
    // attached, count is 2 and the plural text names 2; with none the text is empty.
    int count = 0;
    for (const SShareGroup& group : groups)
        for (const CRecord& record : group.records)
            if (!record.IsDeleted() && record.HasAttachment())
                ++count;
    if (count == 0)
        return {};
    if (count == 1)
        return QStringLiteral("Attachments are not shared: the attached file of the shared record stayed on this "
                              "computer.");
    return QStringLiteral("Attachments are not shared: the attached files of %1 shared records stayed on this "
                          "computer.")
        .arg(count);
}

}  // namespace

// True means that the caller may go on: offline mode is off, no password reset is asked for, or
// the user completed the update. With offline mode off it returns before any account check.
bool CMainFrame::CheckAccountWhenOffline()
{
    if (SharePrefs()->GetOfflineMode() == 0)
        return true;
    int resetPassword = 0, syncMethod = 0;
    CCloudManager::GetInstance()->CheckUser(resetPassword, syncMethod);
    if (resetPassword == 0)
        return true;
    // The password dialog is reached through a hook that may be unset; an unset hook ends like a
    // declined update.
    const auto& update = FrameHooks().runUpdatePassword;
    if (update && update(this))
        return true;
    // Declined: the user stays where they were, told why nothing synced.
    if (!vk::IsProgramEnding() && !vk::WalletAsideRequested())
        vk::ShowText(CUpdatePasswordDialog::DeclinedText(), EPromptButtons::Ok, EPromptIcon::Information);
    return false;
}

// A true result has already told the user why, so callers just return.
bool CMainFrame::ShareStillPrepared()
{
    if (!m_bSharing)
        return false;
    vk::ShowText(QStringLiteral("The records of the last share are still being prepared. Share again once they "
                                "have been sent."),
                 EPromptButtons::Ok, EPromptIcon::Information);
    return true;
}

void CMainFrame::SendShare(const std::vector<CUID>& records, const GetShareInfoDlg& info)
{
    // One share at a time: the request of the one prepared now goes first.
    if (ShareStillPrepared())
        return;
    // Set before the worker starts and cleared only in the closure posted back to the interface
    // thread, so the flag covers encoding as well as the hand-over of the result.
    m_bSharing = true;
    SShareSendInput input;
    input.receiverEmail = info.Email();
    input.password = info.Password();
    input.sendPassword = info.SendPassword();
    // The records are copied and encoded on a worker, with progress shown:
    // at 100,000 checked records that takes seconds. The request itself is
    // sent from here, as every request the user asks for.
    OnSetBusy(true);
    // The worker gets its own copies of the ids and the input, because the dialog behind info may
    // be gone before it runs.
    StartWorker([this, records, input]() mutable {
        // Shared ownership keeps the groups, the body and the list of long fields alive for the
        // posted closure, which can run after the worker has returned.
        auto groups = std::make_shared<std::vector<SShareGroup>>();
        auto body = std::make_shared<std::string>();
        auto tooLong = std::make_shared<QStringList>();
        CSharePayload::EBuild built = CSharePayload::EBuild::Ok;
        {
            auto progress = CProgressHandle::Start(this);
            progress->SetText(QStringLiteral("Preparing the records to share..."));
            *groups = ShareGroups(records);
            // A borrowed pointer, good only while the groups live. It is reset below before input
            // is copied into the closure.
            input.groups = groups.get();
            // With no groups nothing is built and built stays Ok, so the closure has to test for
            // empty groups before it looks at built.
            if (!groups->empty())
                built = CSharePayload::BuildSendRequest(input, *body, tooLong.get());
        }
        input.groups = nullptr;
        vk::PostToGui(this, [this, groups, body, built, input, tooLong] {
            // Cleared before any of the early returns, so a share that failed or was empty does
            // not block the next one.
            m_bSharing = false;
            if (groups->empty()) {
                vk::ShowText(QStringLiteral("No records were selected to share."), EPromptButtons::Ok,
                             EPromptIcon::Information);
                return;
            }
            switch (built) {
            case CSharePayload::EBuild::Ok:
                break;
            case CSharePayload::EBuild::FieldTooLong:
                vk::ShowText(CSharePayload::TooLongMessage(*tooLong), EPromptButtons::Ok, EPromptIcon::Warning);
                return;
            case CSharePayload::EBuild::NotInCodePage:
                vk::ShowText(share::CodePageProblem(input.receiverEmail, input.password), EPromptButtons::Ok,
                             EPromptIcon::Error);
                return;
            }
            // The attachment text is counted from the copies that were encoded, not from the
            // wallet, which may have changed since.
            CCloudManager::GetInstance()->SendRecords(*body, AttachmentsLeftBehind(*groups));
            CheckAccountWhenOffline();
        });
        OnSetBusy(false);
    });
}

void CMainFrame::ShareCurrentRecord()
{
    // The record is fixed before the dialog opens; what the form shows afterwards does not change
    // what is shared.
    const CUID current = ShownRecord();
    if (current.IsNull() || ShareStillPrepared())
        return;
    GetShareInfoDlg info(true, this);
    if (vk::RunModal(info) != QDialog::Accepted)
        return;
    // SendShare tests for a running share again, as the modal dialog ran an event loop after the
    // first test.
    SendShare({current}, info);
}

void CMainFrame::ShareCheckedRecords()
{
    CRecordsFrameView* view = RecordsView();
    if (!view || ShareStillPrepared())
        return;
    GetShareInfoDlg info(true, this);
    if (vk::RunModal(info) != QDialog::Accepted)
        return;
    // The ids are collected after the dialog is accepted, because its scope decides between all
    // listed records and the checked ones. An empty choice is not stopped here: SendShare reports
    // it once its worker finds no groups.
    std::vector<CUID> records;
    if (info.Scope() == GetShareInfoDlg::kShareAll)
        view->ListPane()->GetListedRecords(records);
    else
        records = view->ListPane()->GetCheckedRecords();
    SendShare(records, info);
}

void CMainFrame::OnFetchSharedRecords()
{
    // In offline mode the user must agree first and the account must pass its check; either
    // refusal ends the fetch before the summary is requested.
    if (SharePrefs()->GetOfflineMode() != 0) {
        SPrompt ask{CStringTable::Get(55), CStringTable::Get(53), EPromptButtons::OkCancel, EPromptIcon::None};
        if (vk::ShowPrompt(ask) != kPromptOk)
            return;
        if (!CheckAccountWhenOffline())
            return;
    }
    std::string reply;
    if (!CCloudManager::GetInstance()->ReceiveRecordSummary(reply))
        return;
    std::vector<SharedRecordSummary> shares;
    switch (CSharePayload::ReadReceivedSummary(reply, shares)) {
    case CSharePayload::ESummary::Shares:
        break;
    case CSharePayload::ESummary::NoShares:
        vk::ShowMessage(240, EPromptButtons::Ok, EPromptIcon::Information);
        return;
    case CSharePayload::ESummary::BadReply:
        // Shares may be waiting behind a reply that cannot be read: the list
        // could not be fetched, which is not the same as none.
        vk::ShowMessage(32804, EPromptButtons::Ok, EPromptIcon::None);
        return;
    }
    CSharedSummaryDlg summary(shares, this);
    vk::RunModal(summary);
    // The list is refilled and the cloud login started only if the dialog reports something
    // received; closing it otherwise leaves both alone.
    if (summary.Received()) {
        RefreshRecordList(CUID());
        CloudLogin();
    }
}

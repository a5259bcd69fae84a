// CMainFrame: sharing records with another account of the cloud service and
// fetching the records others shared with this one.
#include "shell/MainFrame.h"

#include "cloud/CloudManager.h"
#include "cloud/SharePayload.h"
#include "cloud/ui/ShareDialogs.h"
#include "controls/ModalRunner.h"
#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Record.h"
#include "res/Prompts.h"
#include "res/StringTable.h"
#include "shell/FrameHooks.h"
#include "shell/RecordsFrameView.h"
#include "views/RecordListPane.h"

namespace {

std::shared_ptr<CINIAppPrefs> SharePrefs()
{
    return CAppPrefMgr::GetInstance()->GetPrefs();
}

// Copies of the records, one group each, in the given order; deleted records
// never leave the wallet.
std::vector<SShareGroup> ShareGroups(const std::vector<CUID>& uids)
{
    std::vector<SShareGroup> groups;
    const auto wallet = CDatabaseObj::GetInstance();
    const auto lock = wallet->LockItems();
    for (const CUID& uid : uids) {
        const auto* record = static_cast<const CRecord*>(wallet->GetRecordList().FindByUID(uid));
        if (record && !record->IsDeleted())
            groups.push_back(share::MakeShareGroup(*record, wallet->GetTypesList()));
    }
    return groups;
}

}  // namespace

bool CMainFrame::CheckAccountWhenOffline()
{
    if (SharePrefs()->GetOfflineMode() == 0)
        return true;
    int resetPassword = 0, syncMethod = 0;
    CCloudManager::GetInstance()->CheckUser(resetPassword, syncMethod);
    if (resetPassword == 0)
        return true;
    const auto& update = FrameHooks().runUpdatePassword;
    return update && update(this);
}

void CMainFrame::SendShare(const std::vector<CUID>& records, const GetShareInfoDlg& info)
{
    const std::vector<SShareGroup> groups = ShareGroups(records);
    if (groups.empty()) {
        vk::ShowText(QStringLiteral("No records were selected to share."), EPromptButtons::Ok,
                     EPromptIcon::Information);
        return;
    }
    SShareSendInput input;
    input.receiverEmail = info.Email();
    input.password = info.Password();
    input.sendPassword = info.SendPassword();
    input.groups = &groups;
    std::string body;
    if (CSharePayload::BuildSendRequest(input, body) != CSharePayload::EBuild::Ok) {
        vk::ShowText(QStringLiteral("A record holds a text too long to be shared."), EPromptButtons::Ok,
                     EPromptIcon::Warning);
        return;
    }
    CCloudManager::GetInstance()->SendRecords(body);
    CheckAccountWhenOffline();
}

void CMainFrame::ShareCurrentRecord()
{
    CRecordsFrameView* view = RecordsView();
    const CUID current = view ? view->ListPane()->GetCurrentRecord() : CUID();
    if (current.IsNull())
        return;
    GetShareInfoDlg info(true, this);
    if (vk::RunModal(info) != QDialog::Accepted)
        return;
    SendShare({current}, info);
}

void CMainFrame::ShareCheckedRecords()
{
    CRecordsFrameView* view = RecordsView();
    if (!view)
        return;
    GetShareInfoDlg info(true, this);
    if (vk::RunModal(info) != QDialog::Accepted)
        return;
    std::vector<CUID> records;
    if (info.Scope() == GetShareInfoDlg::kShareAll)
        view->ListPane()->GetListedRecords(records);
    else
        records = view->ListPane()->GetCheckedRecords();
    SendShare(records, info);
}

void CMainFrame::OnFetchSharedRecords()
{
    if (SharePrefs()->GetOfflineMode() != 0) {
        SPrompt ask{CStringTable::Get(55), CStringTable::Get(53), EPromptButtons::OkCancel, EPromptIcon::None};
        if (vk::Prompts().Show(ask) != kPromptOk)
            return;
        if (!CheckAccountWhenOffline())
            return;
    }
    std::string reply;
    if (!CCloudManager::GetInstance()->ReceiveRecordSummary(reply))
        return;
    std::vector<SharedRecordSummary> shares;
    if (!CSharePayload::ParseReceivedSummary(reply, shares)) {
        vk::ShowMessage(240, EPromptButtons::Ok, EPromptIcon::Information);
        return;
    }
    CSharedSummaryDlg summary(shares, this);
    vk::RunModal(summary);
    if (summary.Received()) {
        RefreshRecordList(CUID());
        CloudLogin();
    }
}

// Two-factor requests of CCloudManager.
#include "cloud/CloudHelpers.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudMessages.h"
#include "cloud/CloudReply.h"
#include "cloud/CloudRequest.h"
#include "core/AppPrefMgr.h"
#include "core/INIAppPrefs.h"

using namespace cloud;

// The result is true only when the reply parses, holds "intStatus" and that number is not zero;
// the verified preference is set on that path alone.
bool CCloudManager::VerifyTwoFactorCode(const std::string& code)
{
    CWaitCursorScope wait(Ui());
    if (!IsConnected()) {
        // The wait cursor is ended before each message here, as the box is modal and would
        // otherwise be shown under it.
        wait.End();
        Show(kMsgNeedsInternet.id, kMsgNeedsInternet.text, ECloudMessageIcon::None);
        return false;
    }
    auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    const std::string body = CJsonBody(EJsonSeparator::CommaOnly)
                                 .Add("int2FactorUid", EncodeBase64(std::to_string(static_cast<long>(prefs->GetTwoFactorUid()))))
                                 .Add("int2FactorCode", EncodeBase64(code))
                                 .Text();
    const SExchange exchange = Send("2factor.php", SyncQuery(), body, ECookie::Last);
    CCloudReply reply;
    int status = 0;
    // A reply without a readable "intStatus" counts as a network problem, while a status of 0
    // below means the code itself was turned down.
    if (!ParseReply(exchange, reply) || !reply.GetInt("intStatus", status)) {
        wait.End();
        Show(kMsgTwoFactorNetwork.id, kMsgTwoFactorNetwork.text, ECloudMessageIcon::None);
        return false;
    }
    if (status == 0) {
        wait.End();
        Show(kMsgTwoFactorInvalid.id, kMsgTwoFactorInvalid.text, ECloudMessageIcon::None);
        return false;
    }
    prefs->SetTwoFactorVerified(1);
    return true;
}

void CCloudManager::RecreateTwoFactor()
{
    CWaitCursorScope wait(Ui());
    if (!IsConnected()) {
        wait.End();
        Show(kMsgNeedsInternet.id, kMsgNeedsInternet.text, ECloudMessageIcon::None);
        return;
    }
    auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    const std::string body =
        CJsonBody(EJsonSeparator::CommaOnly).Add("strUuid", ToAnsi(prefs->GetAccountUuid())).Text();
    const SExchange exchange = Send("2factor_recreate.php", "", body, ECookie::Last);
    CCloudReply reply;
    int status = 0, checkId = 0;
    std::string error;
    // All three must succeed, so "strErrorMsg" is needed even beside a good status; otherwise the
    // call ends without a message.
    if (!ParseReply(exchange, reply) || !reply.GetInt("intStatus", status) || !reply.GetText("strErrorMsg", error))
        return;
    if (status != 0) {
        if (!reply.GetInt("int2FactorUid", checkId))
            return;
        // VerifyTwoFactorCode sends this number with the code, so it is stored before the user is
        // told anything.
        prefs->SetTwoFactorUid(checkId);
    }
    wait.End();
    // Status 1 shows the fixed text and any other the service's own: status 2 stores the new
    // number and still shows the error text.
    if (status == 1) {
        Show(kMsgTwoFactorResent.id, kMsgTwoFactorResent.text, ECloudMessageIcon::Information);
    } else if (auto ui = Ui()) {
        ui->ShowMessage(0, FromAnsi(error), ECloudMessageIcon::None);
    }
}

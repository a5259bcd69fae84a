// Secure-sharing requests of CCloudManager: send records to another account,
// and the receiving side's summary, details and drop of one share.
#include "cloud/CloudHelpers.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudMessages.h"
#include "cloud/CloudReply.h"
#include "cloud/CloudRequest.h"

using namespace cloud;

namespace {

// The id goes out as decimal text, so 42 becomes "42".
std::string ReferenceBody(int referenceId)
{
    return std::to_string(static_cast<long>(referenceId));
}

}  // namespace

// Runs one sharing request and reads intStatus from its reply. False means that no usable status
// came and a message about it was already passed to Show, so callers return without one of their
// own. True says only that a status was read: 0 is still a refusal, which each caller reports in
// its own way.
bool CCloudManager::ShareExchange(std::string_view script, const std::string& body, bool withContentLength,
                                  SExchange& exchange, CCloudReply& reply, int& status)
{
    CWaitCursorScope wait(Ui());
    if (!IsConnected()) {
        // The wait cursor ends before the message opens, here and after the exchange, so that it
        // does not stay up while the message shows.
        wait.End();
        Show(kMsgNeedsInternet.id, kMsgNeedsInternet.text, ECloudMessageIcon::None);
        return false;
    }
    exchange = Send(script, SyncQuery(), body, ECookie::Last, withContentLength);
    // The status is looked up only in a reply that parsed; a reply without intStatus counts as a
    // server error too.
    const bool read = ParseReply(exchange, reply) && reply.GetInt("intStatus", status);
    wait.End();
    if (!read) {
        Show(kMsgServerError.id, kMsgServerError.text, ECloudMessageIcon::None);
        return false;
    }
    return true;
}

bool CCloudManager::SendRecords(const std::string& body, const QString& successNote)
{
    SExchange exchange;
    CCloudReply reply;
    int status = 0;
    if (!ShareExchange("sendRecords.php", body, true, exchange, reply, status))
        return false;
    if (status == 0) {
        Show(kMsgShareFailed.id, kMsgShareFailed.text, ECloudMessageIcon::None);
        return false;
    }
    // A note is added under the standard text after a blank line. With a note but no interface no
    // message appears, and the result is still true, since the records were sent.
    if (successNote.isEmpty()) {
        Show(kMsgShareSent.id, kMsgShareSent.text, ECloudMessageIcon::Information);
    } else if (auto ui = Ui()) {
        ui->ShowMessage(kMsgShareSent.id, QString::fromLatin1(kMsgShareSent.text) + QStringLiteral("\n\n") + successNote,
                        ECloudMessageIcon::Information);
    }
    return true;
}

bool CCloudManager::ReceiveRecordSummary(std::string& replyText)
{
    SExchange exchange;
    CCloudReply reply;
    int status = 0;
    if (!ShareExchange("receiveRecordSummary.php", "", false, exchange, reply, status))
        return false;
    if (status == 0) {
        Show(kMsgSharedFetchFailed.id, kMsgSharedFetchFailed.text, ECloudMessageIcon::None);
        return false;
    }
    // The caller gets the whole reply as it came, not the parsed form; on failure replyText is
    // left as it was.
    replyText = exchange.reply;
    return true;
}

bool CCloudManager::ReceiveRecordDetails(int referenceId, const QString& password, std::string& replyText)
{
    // The password goes in the ANSI code page, as the sender locked the
    // share with it.
    const std::string body = CJsonBody(EJsonSeparator::CommaOnly)
                                 .Add("intReferenceId", ReferenceBody(referenceId))
                                 .Add("strTmpPwd", EncodeBuiltinKey(ToAnsi(password)))
                                 .Text();
    SExchange exchange;
    CCloudReply reply;
    int status = 0;
    if (!ShareExchange("receiveRecordDetails.php", body, true, exchange, reply, status))
        return false;
    if (status == 0) {
        // The service's own error text, read as UTF-8, takes the place of a fixed message here.
        std::string error;
        reply.GetText("strErrorMsg", error);
        if (auto ui = Ui())
            ui->ShowMessage(0, QString::fromUtf8(error.data(), static_cast<qsizetype>(error.size())),
                            ECloudMessageIcon::None);
        return false;
    }
    replyText = exchange.reply;
    return true;
}

bool CCloudManager::ReceiveRecordDelete(int referenceId)
{
    const std::string body =
        CJsonBody(EJsonSeparator::CommaOnly).Add("intReferenceId", ReferenceBody(referenceId)).Text();
    SExchange exchange;
    CCloudReply reply;
    int status = 0;
    if (!ShareExchange("receiveRecordDelete.php", body, true, exchange, reply, status))
        return false;
    // Any non-zero status counts as success, a negative one included.
    if (status == 0) {
        Show(kMsgSharedDeleteFailed.id, kMsgSharedDeleteFailed.text, ECloudMessageIcon::None);
        return false;
    }
    return true;
}

// Cloud backup requests of CCloudManager: list the account's backups, make
// the current data the master backup, lock or release one, restore one on
// the service and download one as a zipped vKX file.
#include <QDateTime>
#include <QDir>
#include <QFile>

#include "cloud/CloudHelpers.h"
#include "cloud/CloudManager.h"
#include "cloud/CloudMessages.h"
#include "cloud/CloudReply.h"
#include "cloud/CloudRequest.h"
#include "core/AppPrefMgr.h"
#include "core/Base64.h"
#include "core/INIAppPrefs.h"
#include "core/Log.h"
#include "platform/AtomicFile.h"

using namespace cloud;

namespace {

// Backups belong to the account the wallet was made for (its KEY1), not to
// whatever address the preferences hold: after an e-mail change or with a
// stale preference those differ, and the service would answer for another
// account, or for none.
std::string AccountNameField(const std::shared_ptr<ICloudWallet>& wallet)
{
    return EncodeBuiltinKey(wallet ? wallet->GetKey1() : std::string());
}

}  // namespace

// The frame every backup request shares: the connection test, the exchange,
// and the reading of "intStatus". Answers the operation's result; on 1 the
// reply is in `reply`.
int CCloudManager::BackupExchange(std::string_view script, const std::string& body, SExchange& exchange,
                                  cloud::CCloudReply& reply)
{
    if (!IsConnected())
        return 0;
    CWaitCursorScope wait(Ui());
    exchange = Send(script, "", body, ECookie::Last);
    int status = 0;
    if (exchange.result < 1 || !reply.Parse(exchange.reply) || !reply.GetInt("intStatus", status)) {
        wait.End();
        Show(kMsgServerError.id, kMsgServerError.text, ECloudMessageIcon::None);
        return exchange.result < 1 ? exchange.result : -1;
    }
    return status == 0 ? 0 : 1;
}

int CCloudManager::GetBackupList()
{
    SExchange exchange;
    CCloudReply reply;
    const std::string body = CJsonBody(EJsonSeparator::CommaOnly).Add("userName", AccountNameField(Wallet())).Text();
    const int result = BackupExchange("backupList.php", body, exchange, reply);
    if (result != 1)
        return result;
    // One write of the whole text; readers never see half a list.
    CAppPrefMgr::GetInstance()->GetPrefs()->SetCachedBackupList(FromAnsi(exchange.reply));
    return 1;
}

int CCloudManager::BackupRecords()
{
    SExchange exchange;
    CCloudReply reply;
    const std::string body = CJsonBody(EJsonSeparator::CommaOnly)
                                 .Add("userName", AccountNameField(Wallet()))
                                 .Add("lock", EncodeBase64("1"))
                                 .Text();
    return BackupExchange("backupRecords.php", body, exchange, reply);
}

int CCloudManager::BackupLock(const std::string& fileId, int lock)
{
    SExchange exchange;
    CCloudReply reply;
    const std::string body = CJsonBody(EJsonSeparator::CommaOnly)
                                 .Add("userName", AccountNameField(Wallet()))
                                 .Add("lock", EncodeBase64(std::to_string(lock)))
                                 .Add("fileId", EncodeBase64(fileId))
                                 .Text();
    return BackupExchange("backupLock.php", body, exchange, reply);
}

int CCloudManager::BackupRestore(const std::string& fileId)
{
    SExchange exchange;
    CCloudReply reply;
    const std::string body = CJsonBody(EJsonSeparator::CommaOnly)
                                 .Add("userName", AccountNameField(Wallet()))
                                 .Add("fileId", EncodeBase64(fileId))
                                 .Text();
    return BackupExchange("backupRestore.php", body, exchange, reply);
}

int CCloudManager::BackupDownload(const std::string& fileId, const QString& vkxPassword, const QString& folder,
                                  QString* written)
{
    // The file goes where the user chose, named from there; the process's
    // current folder plays no part.
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return 0;
    QString password;
    if (auto wallet = Wallet())
        password = wallet->GetPassword();
    SExchange exchange;
    CCloudReply reply;
    const std::string body = CJsonBody(EJsonSeparator::CommaOnly)
                                 .Add("userName", AccountNameField(Wallet()))
                                 .Add("pwd", EncodeBuiltinKey(ToAnsi(password)))
                                 .Add("pwdVkx", EncodeBuiltinKey(ToAnsi(vkxPassword)))
                                 .Add("fileId", EncodeBase64(fileId))
                                 .Text();
    const int result = BackupExchange("backupDownload.php", body, exchange, reply);
    if (result != 1)
        return result;
    std::string archive;
    if (!reply.GetText("vkx", archive))
        return 0;
    const std::string bytes = Base64Decode(archive);
    const QString name = QDateTime::currentDateTime().toString(QStringLiteral("'Vellkeep-Backup-'yyyy-MM-dd HH_mm_ss'.vkx.zip'"));
    const QString path = QDir(folder).filePath(name);
    // A file of the same name (a download within the same second) is
    // replaced whole; the file holds the user's records, so it is 0600.
    platform::AtomicFile file(QFile::encodeName(path).toStdString());
    if (!file.IsOpen() || !file.Write(bytes.data(), bytes.size()) || !file.Commit()) {
        WriteLog("A downloaded backup could not be written");
        return 0;
    }
    if (written)
        *written = path;
    return 1;
}

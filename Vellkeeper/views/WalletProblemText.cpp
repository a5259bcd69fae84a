/*
 * Fills numbered string-table texts with the wallet's path, a reason and the backup folder to
 * explain why a wallet cannot be used. WalletLoadFailureText takes a load result, answers a
 * timeout or an unwritable folder itself, and turns the rest into a file state for
 * WalletFileProblemText.
 */
#include "views/WalletProblemText.h"

#include <QDir>
#include <QFileInfo>

#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "res/StringTable.h"

namespace {

// Where the backups are written: a chosen folder's "Backup", else the
// program's own.
QString BackupFolder()
{
    const auto manager = CAppPrefMgr::GetInstance();
    const QString custom = manager->GetPrefs()->GetBackupFolder();
    return custom.isEmpty() ? manager->GetBackupFolder() : QDir(custom).filePath(QStringLiteral("Backup"));
}

QString Native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

namespace vk {

QString WalletFileProblemText(EWalletFile state, const QString& path)
{
    QString reason;
    switch (state) {
    case EWalletFile::Empty: reason = CStringTable::Get(441); break;
    case EWalletFile::NotAWallet: reason = CStringTable::Get(442); break;
    case EWalletFile::Damaged: reason = CStringTable::Get(443); break;
    case EWalletFile::LinkToNothing:
        reason = CStringTable::Get(448).arg(Native(QFileInfo(path).symLinkTarget()));
        break;
    // Other states leave here with a text that takes the path alone, so neither a reason nor the
    // backup folder is named.
    default: return CStringTable::Get(444).arg(Native(path));
    }
    // One arg() call with three values fills the places in a single pass, so a "%2" inside a path
    // stays as it is; chained calls would replace it.
    return CStringTable::Get(440).arg(Native(path), reason, Native(BackupFolder()));
}

QString WalletLoadFailureText(int loadResult, const CDatabaseObj& wallet)
{
    switch (loadResult) {
    case CDatabaseObj::kLoadTimedOut:
        return CStringTable::Get(446);
    case CDatabaseObj::kLoadFolderNotWritable: {
        // No folder at all for the lock file means the home folder has none.
        const QString folder = wallet.GetUnwritableFolder();
        return CStringTable::Get(445).arg(Native(folder.isEmpty() ? QDir::homePath() : folder));
    }
    // An incomplete load counts as damage whatever state the file check reported.
    case CDatabaseObj::kLoadIncomplete:
        return WalletFileProblemText(EWalletFile::Damaged, wallet.GetPath());
    default:
        return WalletFileProblemText(wallet.GetFileState(), wallet.GetPath());
    }
}

} // namespace vk

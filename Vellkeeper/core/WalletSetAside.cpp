#include "core/WalletSetAside.h"

#include <QDateTime>
#include <QDir>

#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "core/FolderHelpers.h"
#include "core/INIAppPrefs.h"
#include "core/Log.h"
#include "core/PathHelpers.h"

namespace {

// A folder of its own for each setting aside, so an earlier one is never
// merged into or replaced.
QString NewAsideFolder(const QString& root)
{
    const QString base = CombinePath(root, QStringLiteral("Earlier Wallets"));
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    QString folder = CombinePath(base, stamp);
    for (int n = 2; PathExists(folder); ++n)
        folder = CombinePath(base, stamp + QStringLiteral(" (%1)").arg(n));
    return CreateFolderPath(folder) == 0 ? folder : QString();
}

// The local backups by their own names: a backup folder the user chose may
// hold other files.
bool IsLocalBackupName(const QString& name)
{
    return name.startsWith(QStringLiteral("Backup-")) && name.endsWith(QStringLiteral(".vkx.zip"));
}

} // namespace

SWalletSetAside SetWalletAside(const QString& accountPassword)
{
    SWalletSetAside result;
    const auto manager = CAppPrefMgr::GetInstance();
    const auto prefs = manager->GetPrefs();
    if (CDatabaseObj::GetInstance()->IsLoaded() || accountPassword.isEmpty())
        return result;
    const QString data = manager->GetDataFolder();
    const QString walletName = QString::fromLatin1(CDatabaseObj::kDatabaseFileName);
    const QString aside = NewAsideFolder(manager->GetRootFolder());
    if (aside.isEmpty()) {
        WriteLog("The earlier wallet could not be set aside: no folder for it");
        return result;
    }
    // The wallet object lets go of the file before it moves.
    CDatabaseObj::ReleaseInstance();
    const QString wallet = CombinePath(data, walletName);
    if (PathExists(wallet) && !manager->MoveFolder(wallet, aside)) {
        WriteLog("The earlier wallet could not be set aside: its file did not move");
        return result;
    }
    for (const QString& name : {walletName + QStringLiteral("-journal"), walletName + QStringLiteral(".bak")}) {
        const QString path = CombinePath(data, name);
        if (PathExists(path))
            manager->MoveFolder(path, aside);
    }
    // The attachment files are keyed by the earlier wallet's records.
    const QString files = CombinePath(data, QStringLiteral("Files"));
    if (PathExists(files))
        manager->MoveFolder(files, aside);
    // The user's icons are no secret of the wallet: the new one keeps them.
    const QString icons = CombinePath(data, QStringLiteral("Icons"));
    if (PathExists(icons))
        CopyFolderTree(icons, CombinePath(aside, QStringLiteral("Icons")));
    const QString backups = manager->GetBackupFolder();
    const QString backupsAside = CombinePath(aside, QStringLiteral("Backup"));
    for (const QString& name : QDir(backups).entryList(QDir::Files | QDir::Hidden)) {
        if (IsLocalBackupName(name))
            manager->MoveFolder(CombinePath(backups, name), backupsAside);
    }

    // A new wallet under the account's password; everything the account
    // holds comes down with the next sync.
    const auto fresh = CDatabaseObj::GetInstance();
    fresh->SetKey1(manager->GetAccountEmail());
    if (!fresh->SetPassword(accountPassword)) {
        WriteLog("The new wallet could not store its password check");
        return result;
    }
    prefs->SetPasswordChanged(0);
    prefs->SetRekeyedUploadOwed(false);
    prefs->SetOwnPasswordChange(QString());
    prefs->SetForeignItemsNote(QString());
    prefs->SetOwedAttachments(QString());
    prefs->SetCloudSetupPending(0);
    prefs->SetSyncTime(0, true);
    WriteLog("The earlier wallet was set aside; a new one takes the account's records");
    result.done = true;
    result.folder = aside;
    return result;
}

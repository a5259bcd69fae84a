#include "core/WalletSetAside.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>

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

QString AsideRoot(const CAppPrefMgr& manager)
{
    return CombinePath(manager.GetRootFolder(), QStringLiteral("Earlier Wallets"));
}

// Names the folder of a setting aside under way; gone once it is whole.
QString PendingNote(const CAppPrefMgr& manager)
{
    return CombinePath(AsideRoot(manager), QStringLiteral("setting-aside.pending"));
}

bool WritePendingNote(const CAppPrefMgr& manager, const QString& folder)
{
    QSaveFile note(PendingNote(manager));
    if (!note.open(QIODevice::WriteOnly))
        return false;
    note.write(GetFileNameOfPath(folder).toUtf8());
    return note.commit();
}

std::function<void(int)>& StepHook()
{
    static std::function<void(int)> hook;
    return hook;
}

void Step(int step)
{
    if (StepHook())
        StepHook()(step);
}

// What of the earlier wallet is still in the data folder follows into the
// folder. A wallet file already there is the earlier one: the file in the
// data folder beside it is then the new wallet and stays.
bool MoveEarlierFiles(CAppPrefMgr& manager, const QString& aside)
{
    const QString data = manager.GetDataFolder();
    const QString walletName = QString::fromLatin1(CDatabaseObj::kDatabaseFileName);
    const QString wallet = CombinePath(data, walletName);
    const bool movedBefore = PathExists(CombinePath(aside, walletName));
    if (!movedBefore && PathExists(wallet) && !manager.MoveFolder(wallet, aside)) {
        WriteLog("The earlier wallet could not be set aside: its file did not move");
        return false;
    }
    Step(2);
    // Once the earlier file is in its folder, a journal in the data folder
    // is the new wallet's: rolled into the earlier one it would damage it.
    for (const QString& name : {walletName + QStringLiteral("-journal"), walletName + QStringLiteral(".bak")}) {
        const QString path = CombinePath(data, name);
        if (!movedBefore && PathExists(path))
            manager.MoveFolder(path, aside);
    }
    // The attachment files are keyed by the earlier wallet's records.
    const QString files = CombinePath(data, QStringLiteral("Files"));
    if (PathExists(files))
        manager.MoveFolder(files, aside);
    Step(3);
    // The user's icons are no secret of the wallet: the new one keeps them.
    const QString icons = CombinePath(data, QStringLiteral("Icons"));
    if (PathExists(icons))
        CopyFolderTree(icons, CombinePath(aside, QStringLiteral("Icons")));
    const QString backups = manager.GetBackupFolder();
    const QString backupsAside = CombinePath(aside, QStringLiteral("Backup"));
    for (const QString& name : QDir(backups).entryList(QDir::Files | QDir::Hidden)) {
        if (IsLocalBackupName(name))
            manager.MoveFolder(CombinePath(backups, name), backupsAside);
    }
    Step(4);
    return true;
}

// The new wallet is filled from the account from its beginning.
void ResetSyncState(CINIAppPrefs& prefs)
{
    prefs.SetPasswordChanged(0);
    prefs.SetRekeyedUploadOwed(false);
    prefs.SetOwnPasswordChange(QString());
    prefs.SetForeignItemsNote(QString());
    prefs.SetOwedAttachments(QString());
    prefs.SetCloudSetupPending(0);
    prefs.SetSyncTime(0, true);
    Step(5);
}

} // namespace

void SetWalletAsideStepHookForTests(std::function<void(int step)> hook)
{
    StepHook() = std::move(hook);
}

SWalletSetAside SetWalletAside(const QString& accountPassword)
{
    SWalletSetAside result;
    const auto manager = CAppPrefMgr::GetInstance();
    const auto prefs = manager->GetPrefs();
    if (CDatabaseObj::GetInstance()->IsLoaded() || accountPassword.isEmpty())
        return result;
    Step(0);
    const QString aside = NewAsideFolder(manager->GetRootFolder());
    if (aside.isEmpty() || !WritePendingNote(*manager, aside)) {
        WriteLog("The earlier wallet could not be set aside: no folder for it");
        return result;
    }
    Step(1);
    // The wallet object lets go of the file before it moves.
    CDatabaseObj::ReleaseInstance();
    if (!MoveEarlierFiles(*manager, aside)) {
        QFile::remove(PendingNote(*manager));
        return result;
    }
    ResetSyncState(*prefs);
    // A new wallet under the account's password; everything the account
    // holds comes down with the next sync.
    const auto fresh = CDatabaseObj::GetInstance();
    fresh->SetKey1(manager->GetAccountEmail());
    const bool stored = fresh->SetPassword(accountPassword);
    Step(6);
    QFile::remove(PendingNote(*manager));
    if (!stored) {
        WriteLog("The new wallet could not store its password check");
        return result;
    }
    WriteLog("The earlier wallet was set aside; a new one takes the account's records");
    result.done = true;
    result.folder = aside;
    return result;
}

bool FinishUnfinishedWalletAside()
{
    const auto manager = CAppPrefMgr::GetInstance();
    QFile note(PendingNote(*manager));
    if (!note.open(QIODevice::ReadOnly))
        return false;
    const QString name = QString::fromUtf8(note.readAll()).trimmed();
    note.close();
    const QString aside = CombinePath(AsideRoot(*manager), name);
    if (name.isEmpty() || name.contains(u'/') || name.startsWith(u'.') || CreateFolderPath(aside) != 0) {
        WriteLog("An unfinished setting aside of the wallet names no folder; the wallet stays where it is");
        QFile::remove(note.fileName());
        return false;
    }
    CDatabaseObj::ReleaseInstance();
    if (!MoveEarlierFiles(*manager, aside))
        return false;
    ResetSyncState(*manager->GetPrefs());
    QFile::remove(note.fileName());
    WriteLog("An unfinished setting aside of the wallet was finished");
    return true;
}

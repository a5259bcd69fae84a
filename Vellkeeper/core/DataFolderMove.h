// Moving the user's data (the wallet, "Files" and "Icons") to a folder the
// user picked, and the backups to another base folder. A move never leaves
// the data split: everything is copied and checked before the preferences
// name the new place, and the old copies go only after that.
#pragma once

#include <QString>

#include <functional>

class CAppPrefMgr;
class CDatabaseObj;

enum class EFolderMove {
    Moved,
    Unchanged,     // nothing to do: no folder, or the one in use
    NoAccount,     // no account e-mail to name the new folder after
    TargetInUse,   // the new folder already holds a wallet or our folders
                   // (other than a copy an interrupted move left)
    Failed,        // a copy or its check failed; nothing changed
};

struct SDataFolderMove {
    // Called once everything is copied, before the copies are checked
    // (tests damage a copy here).
    std::function<void(const QString& newFolder)> afterCopy;
    // Called once the preferences name the new folder, before the old copies
    // go (tests end the process here).
    std::function<void(const QString& newFolder)> afterSwitch;
};

// The data folder becomes the chosen folder's sub-folder named after the
// account e-mail (key17); key20 and the wallet's path follow. On anything but
// Moved, key20, the wallet's path and the old folder stay as they were and
// what this call made in the new place is removed again.
EFolderMove MoveDataFolder(CAppPrefMgr& manager, CDatabaseObj& wallet, const QString& chosen,
                           const SDataFolderMove& steps = {});

// What a data folder move that was cut short left is removed; for the one
// running instance at start. Killed while it copied: its copy in the new
// folder. Killed after the preferences switched: the old copies in the folder
// it left. The folder in use is never touched.
void RemoveUnfinishedDataFolderMove(CAppPrefMgr& manager);

// The "Backup" folder of the old base (key21, or the data root) moves into
// the chosen folder, which becomes key21. With no backups yet there is
// nothing to move and key21 changes all the same.
EFolderMove MoveBackupFolder(CAppPrefMgr& manager, const QString& chosen);

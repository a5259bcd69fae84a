// Restoring a cloud backup on this computer. The service restores the
// account's data from the backup; the wallet here then takes the restored
// data in place of its own. Nothing of the wallet goes before all of the
// restored data has arrived: a copy of the wallet file is taken first, the
// replacement is one transaction, and when signing in or fetching fails the
// copy is put back. Records kept on this computer only (never uploaded) stay.
#pragma once

#include <functional>
#include <string>

class CCloudBackupRestore
{
public:
    // What a restore would cost on this computer, for the question before it.
    struct SWalletState
    {
        // Items changed here and not yet uploaded; the restore replaces them.
        int unsyncedChanges = 0;
        // Records kept on this computer only; the restore keeps them.
        int keptLocalRecords = 0;
    };
    static SWalletState LookAtWallet();

    enum class EResult
    {
        WalletBusy,         // a sync or another road holds the wallet; nothing was asked of the service
        NoCopy,             // the wallet could not be copied; nothing was asked of the service
        NothingChanged,     // the service did not restore (the request told the user)
        Restored,           // the wallet holds the restored data
        RestoredOnService,  // restored on the service; the wallet is as it was
        // Restored on the service, but the sign-in after it was refused: the
        // account's master password was changed elsewhere. The wallet is as it
        // was; the restored records come once the new password is taken over.
        RestoredPasswordChangedElsewhere,
        // The backup is older than the account's master password (the list's
        // time against the password time): its items cannot be read here, so
        // nothing was asked of the service.
        MadeUnderAnotherPassword,
        // Restored on the service, but some of its items are under another
        // master password: the wallet is as it was, and the next sync takes
        // what reads here; this computer's copies of the unreadable items go
        // up again in their place.
        RestoredUnderAnotherPassword,
    };
    // The cloud login that precedes the fetch; answers the account status
    // (1 and 13: ready to sync). Tests may stand in for it.
    using Login = std::function<int()>;
    static EResult Run(const std::string& fileId, const Login& login = {});
};

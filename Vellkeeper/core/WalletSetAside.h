// The wallet of this computer set aside, whole, for a user who knows the
// account's current password but not the one this wallet still uses: the
// wallet file (with its journal and copy), its attachment files, the user's
// icons and the local backups move into a folder of their own beside the
// data, nothing is deleted, and a new empty wallet under the account's
// password takes their place, to be filled from the account.
#pragma once

#include <QString>

struct SWalletSetAside {
    bool done = false;
    QString folder; // where the earlier wallet and its backups now are
};

// Only while the wallet is not loaded (before the start-up opens it). The
// earlier files are moved, never copied over or removed; a move that fails
// leaves the wallet where it was and answers done = false.
SWalletSetAside SetWalletAside(const QString& accountPassword);

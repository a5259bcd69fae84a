// The wallet of this computer set aside, whole, for a user who knows the
// account's current password but not the one this wallet still uses: the
// wallet file (with its journal and copy), its attachment files, the user's
// icons and the local backups move into a folder of their own beside the
// data, nothing is deleted, and a new empty wallet under the account's
// password takes their place, to be filled from the account.
#pragma once

#include <QString>

#include <functional>

struct SWalletSetAside {
    bool done = false;
    QString folder; // where the earlier wallet and its backups now are
};

// Only while the wallet is not loaded (before the start-up opens it, or once
// the program closed it to do this). The earlier files are moved, never
// copied over or removed; a move that fails leaves the wallet where it was
// and answers done = false. A note beside the earlier wallets names the
// folder until the work is whole, so a run killed half-way is finished by
// the next start (FinishUnfinishedWalletAside).
SWalletSetAside SetWalletAside(const QString& accountPassword);

// At start, before the wallet is read: what a killed setting aside left in
// the data folder follows the rest into its folder, and the new wallet is
// made ready to be filled from the account (it takes the account's password
// at its first unlock, which the service checks). True when one was finished.
bool FinishUnfinishedWalletAside();

// Tests: called before the first step with 0 (nothing of this run on disk
// yet) and after each step with its number (1: the note written, 2: the
// wallet file moved, 3: its attachments moved, 4: the backups moved, 5: the
// sync state reset, 6: the new wallet's password stored), so a test can kill
// the process there.
void SetWalletAsideStepHookForTests(std::function<void(int step)> hook);

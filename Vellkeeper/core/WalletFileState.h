// What a look at the wallet file found, before anything is read from or
// written into it.
#pragma once

enum class EWalletFile {
    Wallet,     // a wallet, or a database that holds nothing yet
    Missing,    // no file at the path
    Empty,      // a file of 0 bytes: whatever it held is gone
    NotAWallet, // not a database, or a database of some other program
    Damaged,    // a wallet whose tables cannot be read or are missing
    Unreadable, // could not be opened or read (access, lock, disk)
    LinkToNothing, // a symbolic link whose target does not exist
};

// The one-time migration of the previous version's wallet: the legacy
// library reads the version-7 wallet with the master password, and its
// categories, types and records are added to the current wallet. Also reads
// the two settings of the previous version's preferences that locate its
// user folders.
#pragma once

#include <QString>

#include <string>

class CDatabaseObj;

class CVersion7Importer {
public:
    // "Current User" of the version-7 preferences file; empty when missing.
    QString GetLegacyCurrentUser() const;
    // "User Directory" of that user's section; empty when missing.
    QString GetLegacyUserDirectory() const;

    // Reads the version-7 wallet with the password (8-bit ANSI text) and adds
    // its items to the target wallet (the process-wide one when null), which
    // is loaded first when it is not. Items already in the wallet are kept.
    // False when the password does not open the old wallet, the current one
    // cannot be loaded, or the save fails; nothing is saved when nothing was
    // read.
    bool ImportVersion7Data(const std::string& password, CDatabaseObj* target = nullptr);

    // The version-7 preferences file.
    static std::string LegacyPreferencesFile();
};

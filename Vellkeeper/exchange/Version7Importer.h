// The one-time migration of the previous version's wallet: the legacy
// library reads the version-7 wallet with the master password, and its
// categories, types and records are added to the current wallet. Also reads
// the two settings of the previous version's preferences that locate its
// user folders.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class CDatabaseObj;

class CVersion7Importer {
public:
    // A record brought over by the last import: its version-7 record id and
    // the name of its attachment file now.
    struct MigratedRecord {
        std::uint32_t oldRecordId = 0;
        QString attachmentFileName;
    };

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
    // A record whose old id is outside 1 to 0x7FFFFFFF or already taken gets
    // a new one. The cipher made from the password is wiped when it returns.
    bool ImportVersion7Data(const std::string& password, CDatabaseObj* target = nullptr);

    // The old attachment files (named by the old record ids in hexadecimal,
    // in any case) of the records the last import brought over, copied from
    // the old "Files" folder to the new one under the names their records
    // look for now. Files of other records are left.
    void CopyAttachmentFiles(const QString& from, const QString& to) const;
    const std::vector<MigratedRecord>& GetMigratedRecords() const { return m_migrated; }

    // The version-7 preferences file.
    static std::string LegacyPreferencesFile();

private:
    std::vector<MigratedRecord> m_migrated;
};

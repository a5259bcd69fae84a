// Attachment files a handheld sync's Restore took off the desktop. The
// Restore puts back the data folder as it was before the sync, and with it
// goes the file of a record that sync brought; the handheld still holds the
// record, and sends a record's file only when it changed there, so a later
// sync brings the record back without it. The files the Restore takes off
// are set aside in a private folder (0700) of the data root, under the
// record's id and a digest of its attachment key; a later merge that leaves
// a record with that key and no file gives it back. A file set aside goes
// when a finished sync leaves the desktop holding its record (alive or
// deleted).
//
// Each file goes in whole (written beside itself and renamed) before the
// Restore and is removed only after the sync that used it finished: a
// process killed at any moment leaves an extra file at worst, which the next
// finished sync removes.
#pragma once

#include <QString>

#include <cstdint>
#include <set>
#include <vector>

class CDatabaseObj;

namespace vk {

class CUndoneAttachments
{
public:
    // Before a Restore: every attachment file of the wallet in place whose
    // record the restored data folder does not hold with these bytes.
    static void SetAside(const QString& walletPath, const QString& filesFolder, const QString& restoredFilesFolder);
    // After a merge: each alive record of the wallet that names an
    // attachment whose file is missing (or is in stale: the file there is
    // of an older key) gets the one set aside for its id and key. Returns
    // the records that got one.
    static std::set<std::int32_t> GiveBack(CDatabaseObj& wallet, const QString& filesFolder,
                                           const std::set<std::int32_t>& stale);
    // The files set aside for records the wallet holds: a finished sync
    // that leaves it so removes them.
    static std::vector<QString> HeldBy(CDatabaseObj& wallet);
    static void Remove(const std::vector<QString>& entries);

    static QString Folder();
};

}  // namespace vk

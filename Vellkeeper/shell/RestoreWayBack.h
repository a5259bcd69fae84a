// The way back of a restore from a backup: the data folder (the wallet,
// "Files" and "Icons") as it was before the restore, and what the restore
// added, removed and changed among the records, for its summary.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "core/UID.h"
#include "devicesync/SyncMessages.h"
#include "devicesync/ui/SyncConfirmationDlg.h"

class CDatabaseObj;
namespace platform {
class PrivateTempDir;
}

namespace vk {

// The wallet's live records by identifier, with their time stamps, and its
// live types and categories by identifier, with their names; taken under the
// wallet's item lock.
struct SWalletCensus
{
    std::unordered_map<CUID, std::int32_t, CUIDHash> records;
    std::unordered_map<CUID, QString, CUIDHash> types;
    std::unordered_map<CUID, QString, CUIDHash> categories;
};
SWalletCensus TakeWalletCensus(CDatabaseObj& wallet);
// What a restore did between the two: records only before has are removed;
// only after has, or both with another time stamp, restored; both alike,
// kept. Types and categories only after has are added, only before has
// removed.
CSyncConfirmationDlg::SRestoreCounts CountRestore(const SWalletCensus& before, const SWalletCensus& after);

// Removes the way-back copies a killed run left in the private temporary
// folder. Only for the one running instance at start, once nothing of a
// put-back is left in the data folder (the copies are then no way back of
// anything the user can reach).
void RemoveLeftBehindWayBacks();

class CRestoreWayBack
{
public:
    enum class EResult { Restored, ChangedAfter, Failed };

    CRestoreWayBack();
    ~CRestoreWayBack();
    CRestoreWayBack(const CRestoreWayBack&) = delete;
    CRestoreWayBack& operator=(const CRestoreWayBack&) = delete;

    // Copies the data folder; false when it could not be copied whole.
    bool Take();
    // The restore wrote the wallet: a later write is not the restore's.
    void NoteWritten();
    // Puts the copy back over the data folder, all or nothing, unless the
    // wallet file was written after the restore: that write would go too.
    EResult PutBack();

private:
    struct SStamp
    {
        qint64 size = -1;
        qint64 changed = 0;
        std::array<char, 4> counter{};
        bool operator==(const SStamp&) const = default;
    };
    static std::optional<SStamp> StampOfWallet();

    std::unique_ptr<platform::PrivateTempDir> m_folder;
    std::optional<SStamp> m_written;
};

}  // namespace vk

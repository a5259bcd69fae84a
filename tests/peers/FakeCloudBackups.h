// The backups the fake service keeps of each account's synced wallet: a copy
// of the account's items as they were when the backup was made, with the
// service's time of making it, and which backup is the locked master backup.
// Kept in memory for the service's life.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FakeCloudSync.h"

namespace peers {

struct FakeBackup
{
    std::string fileId;
    long time = 0;  // seconds since 1970, the service's clock
    FakeSyncAccount data;
    int records = 0;  // records not deleted
};

class FakeBackupStore
{
public:
    // A new backup of the data; answers its file id.
    std::string Make(const std::string& email, const FakeSyncAccount& data, long time);
    // The account's backups, newest first.
    std::vector<FakeBackup> For(const std::string& email) const;
    std::optional<FakeBackup> Find(const std::string& email, const std::string& fileId) const;
    // The master backup's file id, empty when none is locked.
    std::string Locked(const std::string& email) const;
    // Locks the backup as the master (lock) or releases it; false when the
    // account has no such backup, or it is not the master to release.
    bool Lock(const std::string& email, const std::string& fileId, bool lock);
    // Backups beyond this number go, oldest first, the master excepted.
    static constexpr std::size_t kKept = 20;

private:
    static std::string Key(const std::string& email);

    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<FakeBackup>> m_backups;  // oldest first
    std::map<std::string, std::string> m_locked;
    long m_next = 1000;
};

// "backupList.php", "backupRecords.php", "backupLock.php",
// "backupRestore.php" and "backupDownload.php".
void RegisterBackupScripts(class FakeCloudService& service);

}  // namespace peers

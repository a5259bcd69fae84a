/*
 * Holds, for each lower-cased e-mail, a list of backups in the order they were made and the id of
 * at most one locked backup. Make appends and then trims the list, sparing the locked one; Lock
 * decides which that is. Each public method takes the mutex once, and lookups return copies that
 * later trimming cannot touch.
 */
#include "FakeCloudBackups.h"

#include <algorithm>
#include <cctype>

namespace peers {

std::string FakeBackupStore::Key(const std::string& email)
{
    std::string key = email;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

std::string FakeBackupStore::Make(const std::string& email, const FakeSyncAccount& data, long time)
{
    std::lock_guard lock(m_mutex);
    FakeBackup backup;
    // The counter is shared by all accounts, so ids are unique across the store; the first is
    // bk1001.
    backup.fileId = "bk" + std::to_string(++m_next);
    backup.time = time;
    backup.data = data;
    for (const auto& [id, record] : data.records)
        if (!record.deleted)
            ++backup.records;
    auto& list = m_backups[Key(email)];
    list.push_back(backup);
    const std::string& locked = m_locked[Key(email)];
    // With more than kKept entries and at most one locked, find_if always finds one to erase. If
    // bk1001 is locked and a 21st backup arrives, bk1002 goes instead. An empty locked id equals
    // no file id, so then the oldest goes.
    while (list.size() > kKept) {
        const auto oldest = std::find_if(list.begin(), list.end(),
                                         [&](const FakeBackup& b) { return b.fileId != locked; });
        list.erase(oldest);
    }
    return backup.fileId;
}

std::vector<FakeBackup> FakeBackupStore::For(const std::string& email) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_backups.find(Key(email));
    if (it == m_backups.end())
        return {};
    return std::vector<FakeBackup>(it->second.rbegin(), it->second.rend());
}

std::optional<FakeBackup> FakeBackupStore::Find(const std::string& email, const std::string& fileId) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_backups.find(Key(email));
    if (it == m_backups.end())
        return std::nullopt;
    for (const FakeBackup& backup : it->second)
        if (backup.fileId == fileId)
            return backup;
    return std::nullopt;
}

std::string FakeBackupStore::Locked(const std::string& email) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_locked.find(Key(email));
    return it == m_locked.end() ? std::string() : it->second;
}

bool FakeBackupStore::Lock(const std::string& email, const std::string& fileId, bool lock)
{
    std::lock_guard guard(m_mutex);
    const auto it = m_backups.find(Key(email));
    if (it == m_backups.end() ||
        std::none_of(it->second.begin(), it->second.end(), [&](const FakeBackup& b) { return b.fileId == fileId; }))
        return false;
    std::string& locked = m_locked[Key(email)];
    if (lock) {
        // Replaces any earlier master, which can be trimmed again from the next Make on.
        locked = fileId;
        return true;
    }
    if (locked != fileId)
        return false;
    locked.clear();
    return true;
}

}  // namespace peers

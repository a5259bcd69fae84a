// The state of one handheld's Wi-Fi sync: its address, the status its
// conversation reached, what its database said of itself, the counts of the
// last two-way merge, and the private folder the conversation works in. The
// process-wide list keeps one session per handheld address and connection.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Bytes.h"
#include "devicesync/SyncMessages.h"

namespace platform {
class PrivateTempDir;
}

enum SyncStatus : std::int32_t {
    SYNC_STATUS_NONE = 0,
    SYNC_STATUS_STARTING = 1,
    SYNC_STATUS_RECEIVING = 2,
    SYNC_STATUS_BAD_DEVICE_DB = 3,
    SYNC_STATUS_COMPARING = 4,
    SYNC_STATUS_WRITING_DESKTOP = 5,
    SYNC_STATUS_WRITING_HANDHELD = 6,
    SYNC_STATUS_WRITING_HANDHELD2 = 7,
    SYNC_STATUS_ABORTED = 8,
    SYNC_STATUS_PASSWORD_MISMATCH = 9,
    SYNC_STATUS_COMPLETED = 10,
    SYNC_STATUS_CLOSED = 11,
    SYNC_STATUS_FINISHING = 12,
    SYNC_STATUS_CANCELED = 13,
    SYNC_STATUS_DEVICE_TOO_OLD = 14,
};

// The information row of a handheld database.
struct DeviceDBInfo
{
    QString name;
    std::int32_t version = 0;
    std::vector<std::uint8_t> verifier;  // empty when the handheld stored none
    double creationTime = 0;
    QString text6;
    QString text7;
};

class CSyncSession
{
public:
    static constexpr const char* kDeviceDatabaseName = "VellkeepDataBase.db";
    static constexpr const char* kBackupFolderName = "VKBackup";
    static constexpr const char* kTempAttachmentFolderName = "TempAttachments";

    CSyncSession();
    explicit CSyncSession(std::string peerAddress);
    ~CSyncSession();
    CSyncSession(const CSyncSession&) = delete;
    CSyncSession& operator=(const CSyncSession&) = delete;

    void SetDeviceInfo(const DeviceDBInfo& info);
    const DeviceDBInfo& GetDeviceInfo() const { return m_info; }
    // The XML handhelds' user mail id (their database's second further text).
    QString GetUserMailID() const { return m_info.text7; }
    // The handheld's verifier, or none when it stored none.
    const Bytes* GetVerifier() const { return m_verifier ? &*m_verifier : nullptr; }

    std::string GetPeerAddress() const { return m_peerAddress; }
    int GetSocket() const { return m_socket; }
    void SetSocket(int socket) { m_socket = socket; }
    SyncStatus GetStatus() const { return m_status; }
    void SetStatus(SyncStatus status) { m_status = status; }

    // Counts of the two-way merges of this session; never reset.
    const vk::msg::SSyncCounts& GetCounts() const { return m_counts; }
    vk::msg::SSyncCounts& Counts() { return m_counts; }

    // A conversation's files live in a private folder of its own, made when
    // the conversation begins and removed with everything in it when it
    // ends, so that two conversations never share a file. False when no
    // private folder could be made.
    bool BeginWorkFolder();
    void EndWorkFolder();
    QString GetWorkFolder() const;

    // The paths of the conversation's files: the computing accessors fix the
    // path on first use, the cached ones give what was fixed (empty before).
    QString GetDeviceDatabasePath();
    QString GetDeviceDatabasePathCached() const { return m_deviceDatabasePath; }
    QString GetBackupFolder();
    QString GetBackupFolderCached() const { return m_backupFolder; }
    QString GetTempAttachmentFolder();
    QString GetTempAttachmentFolderCached() const { return m_tempAttachmentFolder; }

    // The sync direction from the preferences, read afresh: 0 desktop
    // overrides, 1 handheld overrides, 2 two-way. A conversation reads it
    // once at its start and keeps it.
    static int GetSyncMode();

private:
    QString PathIn(const char* name) const;

    std::string m_peerAddress;
    int m_socket = 0;
    SyncStatus m_status = SYNC_STATUS_NONE;
    vk::msg::SSyncCounts m_counts;
    DeviceDBInfo m_info;
    std::optional<Bytes> m_verifier;
    std::unique_ptr<platform::PrivateTempDir> m_workFolder;
    QString m_deviceDatabasePath;
    QString m_backupFolder;
    QString m_tempAttachmentFolder;
};

// One session per handheld address and running connection. Shared by both
// listeners; every member takes the list's lock.
class CSyncSessionList
{
public:
    static CSyncSessionList& GetInstance();

    std::shared_ptr<CSyncSession> FindByAddress(const std::string& address) const;
    void Add(std::shared_ptr<CSyncSession> session);
    // Removes that one session; another session of the same address (the
    // other listener's) stays.
    void Remove(const CSyncSession* session);
    // The session of a connection from the address: the one kept for it when
    // no other conversation uses it, else a new one. It counts as in use
    // until Release.
    std::shared_ptr<CSyncSession> Acquire(const std::string& address);
    void Release(const CSyncSession* session);
    int GetCount() const;

private:
    struct Entry
    {
        std::shared_ptr<CSyncSession> session;
        bool inUse = false;
    };
    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
};

// The base of every handheld kind's sync controller: the windows it tells of
// its syncs, and the steps a listener drives for each accepted connection.
#pragma once

#include <QString>

#include "devicesync/SyncNotifyList.h"

class CSyncSession;

class CSyncController
{
public:
    virtual ~CSyncController() = default;

    // The whole conversation of one accepted connection, on the listener's
    // thread; returns when it is over and the connection closed.
    virtual void OnConnection(CSyncSession& session) = 0;
    virtual void SetDiscoveryPaused(bool paused) = 0;

    void SetNotifyWindow(ISyncNotifyTarget* target) { m_notify.Add(target); }
    void RemoveNotifyWindow(ISyncNotifyTarget* target) { m_notify.Remove(target); }
    const CSyncNotifyList& Notify() const { return m_notify; }

    // Copies the per-user data folder (wallet, attachments, icons) into the
    // folder; false when the copy failed.
    static bool BackupDataFolder(const QString& folder);

private:
    CSyncNotifyList m_notify;
};

// The base of every handheld kind's sync controller: the windows it tells of
// its syncs, and the steps a listener drives for each accepted connection.
#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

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

    // The listener that hands this controller its connections is stopping:
    // a conversation ends what it does (a database statement included) as
    // soon as it can. A listener that starts clears it.
    void RequestStop() { m_stopRequested = true; }
    void ClearStopRequest() { m_stopRequested = false; }
    bool StopRequested() const { return m_stopRequested.load(); }
    const std::atomic<bool>& StopFlag() const { return m_stopRequested; }

    void SetNotifyWindow(ISyncNotifyTarget* target) { m_notify.Add(target); }
    void RemoveNotifyWindow(ISyncNotifyTarget* target) { m_notify.Remove(target); }
    const CSyncNotifyList& Notify() const { return m_notify; }

    // Makes the window that follows one sync; it is called on the sync's
    // thread as the sync begins and joins the notify list before the first
    // status goes out, so even a sync that fails at once reaches it. The
    // controller takes it out of the list and destroys it when the sync is
    // over.
    using ProgressWindowFactory = std::function<std::unique_ptr<ISyncNotifyTarget>()>;
    void SetProgressWindowFactory(ProgressWindowFactory factory);

    // Copies the per-user data folder (wallet, attachments, icons) into the
    // folder; false when the copy failed.
    static bool BackupDataFolder(const QString& folder);

protected:
    // The progress window of one sync, in the notify list while it lives.
    class CProgressWindowScope
    {
    public:
        explicit CProgressWindowScope(CSyncController& controller);
        ~CProgressWindowScope();
        CProgressWindowScope(const CProgressWindowScope&) = delete;
        CProgressWindowScope& operator=(const CProgressWindowScope&) = delete;

    private:
        CSyncController& m_controller;
        std::unique_ptr<ISyncNotifyTarget> m_window;
    };

private:
    std::atomic<bool> m_stopRequested{false};
    CSyncNotifyList m_notify;
    mutable std::mutex m_factoryLock;
    ProgressWindowFactory m_progressFactory;
};

// The handheld sync host: listeners and discovery for the handheld apps.
// This build has no handheld sync yet; the host keeps its interface and
// reports that its servers are not running.
#pragma once

class QObject;

class CWiFiSyncHost {
public:
    CWiFiSyncHost() = default;
    ~CWiFiSyncHost();
    CWiFiSyncHost(const CWiFiSyncHost&) = delete;
    CWiFiSyncHost& operator=(const CWiFiSyncHost&) = delete;

    bool IsServerRunning() const;
    // The window the controllers tell when a sync starts and ends.
    void SetNotifyWindow(QObject* window);
    QObject* GetNotifyWindow() const { return m_notify; }
    // False when nothing could be started.
    bool StartServers();
    void StartDiscovery();
    void StopDiscovery();
    void StopAll();

private:
    QObject* m_notify = nullptr;
};

// The handheld sync host: the desktop is the server of the handheld apps on
// the local network. It owns the iPhone and Android controllers, a TCP
// listener and a UDP discovery responder for each; all of them are started,
// stopped and asked about from the interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "devicesync/HandheldSyncController.h"

class ISyncNotifyTarget;
class CWiFiListener;
class CWiFiDiscovery;

// Where the host listens. Tests bind 127.0.0.1 and port 0 (the system picks).
struct SWiFiSyncEndpoints
{
    std::string bindAddress = "0.0.0.0";
    std::uint16_t iPhonePort = 6674;
    std::uint16_t androidPort = 5698;
    std::uint16_t iPhoneDiscoveryPort = 4997;
    std::uint16_t androidDiscoveryPort = 4998;
    // The name discovery answers with; empty for the computer's own.
    std::string hostName;
};

class CWiFiSyncHost
{
public:
    enum ESlot { kiPhoneListener, kAndroidListener, kiPhoneDiscovery, kAndroidDiscovery, kSlotCount };

    CWiFiSyncHost();
    // Stops every thread first: none outlives the host.
    ~CWiFiSyncHost();
    CWiFiSyncHost(const CWiFiSyncHost&) = delete;
    CWiFiSyncHost& operator=(const CWiFiSyncHost&) = delete;

    // Used from the next start on.
    void SetEndpoints(const SWiFiSyncEndpoints& endpoints) { m_endpoints = endpoints; }
    const SWiFiSyncEndpoints& Endpoints() const { return m_endpoints; }

    // True while both listeners listen; false when either could not bind or
    // listen.
    bool IsServerRunning() const;
    // The window the controllers tell when a sync starts and ends.
    void SetNotifyWindow(ISyncNotifyTarget* window);
    void RemoveNotifyWindow(ISyncNotifyTarget* window);
    // Makes the window that follows each sync (see CSyncController).
    void SetProgressWindowFactory(CSyncController::ProgressWindowFactory factory);
    // Keep the data folder as it was before the last sync that changed the
    // wallet, for a Restore (see CHandheldSyncController).
    void SetKeepRestorePoint(bool keep);
    bool KeepsRestorePoint() const { return m_keepRestorePoint; }
    // See CHandheldSyncController::SetBeforeMerge.
    void SetBeforeMerge(const CHandheldSyncController::BeforeMerge& hook);
    // See CHandheldSyncController::SetAfterWalletWritten.
    void SetAfterWalletWritten(const CHandheldSyncController::AfterWalletWritten& hook);
    // See CHandheldSyncController::SetTurnLetGo.
    void SetTurnLetGo(const CHandheldSyncController::TurnLetGo& hook);

    // Stops what runs, then starts both listeners and both discovery
    // responders. False when a listener could not start; LastError says
    // which and why (it is also logged). What could start runs.
    bool StartServers();
    void StartDiscovery();
    void StopDiscovery();
    // Ends every thread the host started, with any conversation running,
    // and returns once they have ended.
    void StopAll();

    std::string LastError() const { return m_lastError; }
    bool IsRunning(ESlot slot) const;
    // The port a running slot is bound to; 0 when it does not run.
    std::uint16_t Port(ESlot slot) const;
    int ConversationCount(ESlot listener) const;
    // True while either listener runs a handheld's conversation, which a
    // stop would cut short.
    bool IsConversationRunning() const;

    CHandheldSyncController& iPhoneController() { return *m_iPhone; }
    CHandheldSyncController& AndroidController() { return *m_android; }

private:
    void StartDiscoverySlot(ESlot slot);
    void Stop(ESlot slot);
    void Fail(const std::string& what, const std::string& why);

    SWiFiSyncEndpoints m_endpoints;
    std::unique_ptr<CHandheldSyncController> m_iPhone;
    std::unique_ptr<CHandheldSyncController> m_android;
    std::unique_ptr<CWiFiListener> m_iPhoneListener;
    std::unique_ptr<CWiFiListener> m_androidListener;
    std::unique_ptr<CWiFiDiscovery> m_iPhoneDiscovery;
    std::unique_ptr<CWiFiDiscovery> m_androidDiscovery;
    std::string m_lastError;
    bool m_keepRestorePoint = false;
};

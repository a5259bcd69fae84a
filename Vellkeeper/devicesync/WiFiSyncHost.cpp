/*
 * Runs the desktop's side of handheld sync: one controller for each kind of handheld, and for each
 * a listener and a discovery responder, held in four slots. An empty pointer is a stopped slot, so
 * starting means making a worker and stopping means destroying it. StartServers empties all four
 * slots and fills them in turn, collecting failures in m_lastError instead of giving up at the
 * first. The controllers are made once with the host, so a restart of the servers does not replace
 * them.
 */
#include "devicesync/WiFiSyncHost.h"

#include "core/Log.h"
#include "devicesync/WiFiDiscovery.h"
#include "devicesync/WiFiListener.h"

CWiFiSyncHost::CWiFiSyncHost()
    : m_iPhone(std::make_unique<CiPhoneSyncController>()), m_android(std::make_unique<CAndroidSyncController>())
{
}

// Defined here because the header only declares the listener and discovery classes, and a
// unique_ptr needs the full type to delete its object. The workers go before the controllers,
// which the listeners refer to.
CWiFiSyncHost::~CWiFiSyncHost() { StopAll(); }

bool CWiFiSyncHost::IsServerRunning() const
{
    // Discovery does not count: with a discovery port taken and both listeners up, this is still
    // true.
    return IsRunning(kiPhoneListener) && IsRunning(kAndroidListener);
}

void CWiFiSyncHost::SetNotifyWindow(ISyncNotifyTarget* window)
{
    m_iPhone->SetNotifyWindow(window);
    m_android->SetNotifyWindow(window);
}

void CWiFiSyncHost::RemoveNotifyWindow(ISyncNotifyTarget* window)
{
    m_iPhone->RemoveNotifyWindow(window);
    m_android->RemoveNotifyWindow(window);
}

void CWiFiSyncHost::SetProgressWindowFactory(CSyncController::ProgressWindowFactory factory)
{
    // Copied for the first controller and moved for the second; in the other order the iPhone
    // controller would get a moved-from factory.
    m_iPhone->SetProgressWindowFactory(factory);
    m_android->SetProgressWindowFactory(std::move(factory));
}

void CWiFiSyncHost::SetKeepRestorePoint(bool keep)
{
    m_keepRestorePoint = keep;
    m_iPhone->SetKeepRestorePoint(keep);
    m_android->SetKeepRestorePoint(keep);
}

void CWiFiSyncHost::SetBeforeMerge(const CHandheldSyncController::BeforeMerge& hook)
{
    m_iPhone->SetBeforeMerge(hook);
    m_android->SetBeforeMerge(hook);
}

void CWiFiSyncHost::SetAfterWalletWritten(const CHandheldSyncController::AfterWalletWritten& hook)
{
    m_iPhone->SetAfterWalletWritten(hook);
    m_android->SetAfterWalletWritten(hook);
}

void CWiFiSyncHost::SetTurnLetGo(const CHandheldSyncController::TurnLetGo& hook)
{
    m_iPhone->SetTurnLetGo(hook);
    m_android->SetTurnLetGo(hook);
}

void CWiFiSyncHost::Fail(const std::string& what, const std::string& why)
{
    const std::string text = what + ": " + why;
    WriteLog("Handheld sync: " + text);
    // One line for each failure, so two taken ports leave two lines. Only StartServers clears the
    // text; a later StartDiscovery adds to it.
    if (!m_lastError.empty())
        m_lastError += '\n';
    m_lastError += text;
}

bool CWiFiSyncHost::StartServers()
{
    // The old workers have to let go of their ports before new ones bind the same numbers.
    StopAll();
    m_lastError.clear();
    m_iPhoneListener = std::make_unique<CWiFiListener>(*m_iPhone, m_endpoints.bindAddress, m_endpoints.iPhonePort);
    if (!m_iPhoneListener->Start()) {
        // Error() is read before the reset destroys the listener. The Android listener is tried
        // all the same.
        Fail("The iPhone and iPad sync port " + std::to_string(m_endpoints.iPhonePort) + " could not be opened",
             m_iPhoneListener->Error());
        m_iPhoneListener.reset();
    }
    m_androidListener =
        std::make_unique<CWiFiListener>(*m_android, m_endpoints.bindAddress, m_endpoints.androidPort);
    if (!m_androidListener->Start()) {
        Fail("The Android sync port " + std::to_string(m_endpoints.androidPort) + " could not be opened",
             m_androidListener->Error());
        m_androidListener.reset();
    }
    StartDiscovery();
    // Can be true with text in m_lastError, when only a discovery port failed.
    return IsServerRunning();
}

void CWiFiSyncHost::StartDiscoverySlot(ESlot slot)
{
    // Any slot but kiPhoneDiscovery is taken as Android, so pass only the two discovery slots.
    const bool iPhone = slot == kiPhoneDiscovery;
    auto& worker = iPhone ? m_iPhoneDiscovery : m_androidDiscovery;
    // A filled slot is left alone, so StartDiscovery can be repeated; changed endpoints reach a
    // responder only after its slot was emptied.
    if (worker)
        return;
    const std::uint16_t port = iPhone ? m_endpoints.iPhoneDiscoveryPort : m_endpoints.androidDiscoveryPort;
    worker = std::make_unique<CWiFiDiscovery>(iPhone ? CWiFiDiscovery::EKind::iPhone : CWiFiDiscovery::EKind::Android,
                                              m_endpoints.bindAddress, port, m_endpoints.hostName,
                                              &CHandheldSyncController::IsDiscoveryPaused);
    if (!worker->Start()) {
        // Handhelds that know the desktop's address still reach the
        // listeners; only finding the desktop fails.
        Fail(std::string(iPhone ? "The iPhone and iPad" : "The Android") + " discovery port " + std::to_string(port) +
                 " could not be opened",
             worker->Error());
        worker.reset();
    }
}

void CWiFiSyncHost::StartDiscovery()
{
    StartDiscoverySlot(kiPhoneDiscovery);
    StartDiscoverySlot(kAndroidDiscovery);
}

void CWiFiSyncHost::Stop(ESlot slot)
{
    switch (slot) {
    case kiPhoneListener: m_iPhoneListener.reset(); break;
    case kAndroidListener: m_androidListener.reset(); break;
    case kiPhoneDiscovery: m_iPhoneDiscovery.reset(); break;
    case kAndroidDiscovery: m_androidDiscovery.reset(); break;
    default: break;
    }
}

void CWiFiSyncHost::StopDiscovery()
{
    Stop(kiPhoneDiscovery);
    Stop(kAndroidDiscovery);
}

void CWiFiSyncHost::StopAll()
{
    Stop(kiPhoneListener);
    Stop(kAndroidListener);
    StopDiscovery();
}

bool CWiFiSyncHost::IsRunning(ESlot slot) const
{
    return Port(slot) != 0;
}

std::uint16_t CWiFiSyncHost::Port(ESlot slot) const
{
    const CSocketWorker* worker = nullptr;
    switch (slot) {
    case kiPhoneListener: worker = m_iPhoneListener.get(); break;
    case kAndroidListener: worker = m_androidListener.get(); break;
    case kiPhoneDiscovery: worker = m_iPhoneDiscovery.get(); break;
    case kAndroidDiscovery: worker = m_androidDiscovery.get(); break;
    default: break;
    }
    // An empty slot and a worker that no longer runs both give 0, which IsRunning reads as
    // stopped.
    return worker && worker->IsRunning() ? worker->Port() : 0;
}

bool CWiFiSyncHost::IsConversationRunning() const
{
    return (m_iPhoneListener && m_iPhoneListener->InConversation()) ||
           (m_androidListener && m_androidListener->InConversation());
}

int CWiFiSyncHost::ConversationCount(ESlot listener) const
{
    // The count lives in the listener, so it starts from 0 again after StartServers. A discovery
    // slot gives 0.
    const CWiFiListener* worker = listener == kiPhoneListener    ? m_iPhoneListener.get()
                                  : listener == kAndroidListener ? m_androidListener.get()
                                                                 : nullptr;
    return worker ? worker->ConversationCount() : 0;
}

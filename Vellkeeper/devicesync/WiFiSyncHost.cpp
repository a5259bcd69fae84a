#include "devicesync/WiFiSyncHost.h"

CWiFiSyncHost::~CWiFiSyncHost() { StopAll(); }

bool CWiFiSyncHost::IsServerRunning() const { return false; }

void CWiFiSyncHost::SetNotifyWindow(QObject* window) { m_notify = window; }

bool CWiFiSyncHost::StartServers() { return false; }

void CWiFiSyncHost::StartDiscovery() {}

void CWiFiSyncHost::StopDiscovery() {}

void CWiFiSyncHost::StopAll() {}

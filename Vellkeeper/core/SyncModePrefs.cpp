/*
 * Serves the next sync mode from the preferences, writing changes through to them and keeping a
 * copy in the object.
 */
#include "core/SyncModePrefs.h"

#include "core/AppPrefMgr.h"
#include "core/INIAppPrefs.h"

CSyncModePrefs::CSyncModePrefs() : CSyncModePrefs(CAppPrefMgr::GetInstance()->GetPrefs()) {}

// The reads go through m_prefs, since the parameter has already been moved from; it must not be
// null.
CSyncModePrefs::CSyncModePrefs(std::shared_ptr<CINIAppPrefs> prefs)
    : m_prefs(std::move(prefs)),
      m_nNextMode(m_prefs->GetWiFiSyncMode(true)),
      m_nDefaultMode(m_prefs->GetWiFiSyncMode(false))
{
}

int CSyncModePrefs::GetNextSyncMode()
{
    m_nNextMode = m_prefs->GetWiFiSyncMode(true);
    return m_nNextMode;
}

void CSyncModePrefs::SetNextSyncMode(int mode)
{
    m_nNextMode = mode;
    m_prefs->SetWiFiSyncMode(mode, true);
}

void CSyncModePrefs::ResetNextSyncMode()
{
    // Asks the preferences again, as m_nDefaultMode dates from construction.
    SetNextSyncMode(m_prefs->GetWiFiSyncMode(false));
}

CSyncModePrefs* GetSyncModePrefs()
{
    static CSyncModePrefs* prefs = new CSyncModePrefs();
    return prefs;
}

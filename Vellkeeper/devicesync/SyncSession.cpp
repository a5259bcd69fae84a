/*
 * Holds the state of one handheld conversation and the process-wide list that hands such sessions
 * to connections. A conversation begins its work folder, asks for file paths inside it, and ends
 * the folder, which also forgets the paths. In the list, Acquire marks a session as taken until
 * Release frees it for reuse or Remove drops it.
 */
#include "devicesync/SyncSession.h"

#include "core/AppPrefMgr.h"
#include "core/INIAppPrefs.h"
#include "platform/PrivateTemp.h"

#include <algorithm>

namespace {
constexpr const char* kWorkFolderPrefix = "WiFiSync";
}

CSyncSession::CSyncSession() = default;

CSyncSession::CSyncSession(std::string peerAddress) : m_peerAddress(std::move(peerAddress)) {}

CSyncSession::~CSyncSession() = default;

void CSyncSession::SetDeviceInfo(const DeviceDBInfo& info)
{
    m_info = info;
    if (!info.verifier.empty())
        m_verifier.emplace(info.verifier.data(), static_cast<int>(info.verifier.size()));
    else
        m_verifier.reset();
}

bool CSyncSession::BeginWorkFolder()
{
    // The old folder and its cached paths go first, so after a failure below the session has no
    // folder and its paths are empty.
    EndWorkFolder();
    auto folder = std::make_unique<platform::PrivateTempDir>(
        CAppPrefMgr::GetInstance()->MakeOperationTempFolder(kWorkFolderPrefix));
    if (!folder->IsValid())
        return false;
    m_workFolder = std::move(folder);
    return true;
}

void CSyncSession::EndWorkFolder()
{
    m_workFolder.reset();
    m_deviceDatabasePath.clear();
    m_backupFolder.clear();
    m_tempAttachmentFolder.clear();
}

QString CSyncSession::GetWorkFolder() const
{
    return m_workFolder ? QString::fromStdString(m_workFolder->Path()) : QString();
}

QString CSyncSession::PathIn(const char* name) const
{
    const QString folder = GetWorkFolder();
    return folder.isEmpty() ? QString() : folder + u'/' + QString::fromLatin1(name);
}

QString CSyncSession::GetDeviceDatabasePath()
{
    // An empty path is not a fixed one: called before BeginWorkFolder this returns empty, and a
    // later call computes the path again once the folder exists.
    if (m_deviceDatabasePath.isEmpty())
        m_deviceDatabasePath = PathIn(kDeviceDatabaseName);
    return m_deviceDatabasePath;
}

QString CSyncSession::GetBackupFolder()
{
    if (m_backupFolder.isEmpty())
        m_backupFolder = PathIn(kBackupFolderName);
    return m_backupFolder;
}

QString CSyncSession::GetTempAttachmentFolder()
{
    if (m_tempAttachmentFolder.isEmpty())
        m_tempAttachmentFolder = PathIn(kTempAttachmentFolderName);
    return m_tempAttachmentFolder;
}

int CSyncSession::GetSyncMode()
{
    return CAppPrefMgr::GetInstance()->GetPrefs()->GetWiFiSyncMode(true);
}

// ---- the list

CSyncSessionList& CSyncSessionList::GetInstance()
{
    // Created on first use and never destroyed, so threads still running at process exit can go on
    // using it.
    static CSyncSessionList* list = new CSyncSessionList();
    return *list;
}

std::shared_ptr<CSyncSession> CSyncSessionList::FindByAddress(const std::string& address) const
{
    std::lock_guard guard(m_lock);
    for (const Entry& entry : m_entries)
        if (entry.session->GetPeerAddress() == address)
            return entry.session;
    return nullptr;
}

void CSyncSessionList::Add(std::shared_ptr<CSyncSession> session)
{
    // Keeping null out lets the other members dereference an entry's session unchecked.
    if (!session)
        return;
    std::lock_guard guard(m_lock);
    m_entries.push_back({std::move(session), false});
}

void CSyncSessionList::Remove(const CSyncSession* session)
{
    std::lock_guard guard(m_lock);
    // Matches by pointer, not address. A caller that still holds the shared pointer keeps the
    // session alive after its entry is gone.
    std::erase_if(m_entries, [session](const Entry& entry) { return entry.session.get() == session; });
}

std::shared_ptr<CSyncSession> CSyncSessionList::Acquire(const std::string& address)
{
    // Search and marking happen under one lock, so two connections can't take the same session. If
    // an address connects twice at once, the first gets the kept session and the second, finding
    // it in use, gets a new entry.
    std::lock_guard guard(m_lock);
    for (Entry& entry : m_entries) {
        if (!entry.inUse && entry.session->GetPeerAddress() == address) {
            entry.inUse = true;
            return entry.session;
        }
    }
    m_entries.push_back({std::make_shared<CSyncSession>(address), true});
    return m_entries.back().session;
}

void CSyncSessionList::Release(const CSyncSession* session)
{
    std::lock_guard guard(m_lock);
    for (Entry& entry : m_entries)
        if (entry.session.get() == session)
            entry.inUse = false;
}

int CSyncSessionList::GetCount() const
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_entries.size());
}

// Process-wide state that windows and workers share but that is not worth a
// preference: the cloud session cookie and flags that tell views to refresh,
// rebuild or unmask. Flags and numbers are atomic because the user interface
// and the cloud workers touch them from different threads; the cookie is
// replaced and copied under a lock of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class CAppState {
public:
    // The "PHPSESSID" cookie of the cloud service as "name=value"; empty at start.
    std::string GetSessionCookie() const;
    void SetSessionCookie(std::string cookie);

    // The last account check reported shared records waiting.
    std::atomic<bool> m_bSharedRecordsWaiting{false};
    // The server's time stamp of the last downloaded sync difference.
    std::atomic<std::int32_t> m_nSyncTimeStamp{0};
    // The security dashboard runs its local analysis only.
    std::atomic<bool> m_bDashboardLocalOnly{false};
    // The server's "passwordTime" of the last account reply.
    std::atomic<std::int32_t> m_nPasswordTime{0};
    // The cloud-backed views (backups list, dashboard) must reload.
    std::atomic<bool> m_bRefreshCloudViews{false};
    // The dashboard's records must be fetched again.
    std::atomic<bool> m_bDashboardStale{true};
    // The record form must refill its category and type lists.
    std::atomic<bool> m_bRefillFormCombos{true};
    // Hidden fields are shown unmasked everywhere.
    std::atomic<bool> m_bShowAllPasswords{false};
    // The user unmasked one field with its Mask button.
    std::atomic<bool> m_bFieldUnmasked{false};
    // The unlock opened the wallet unsynced after the user declined to give
    // the account's new master password: the cloud login that follows it
    // does not ask again (a later Sync Now does).
    std::atomic<bool> m_bPasswordUpdateDeclined{false};

private:
    mutable std::mutex m_cookieLock;
    std::string m_strSessionCookie;
};

// The one CAppState of the process, made on first use; never null.
CAppState* GetAppState();

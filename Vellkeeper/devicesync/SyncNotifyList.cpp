/*
 * Keeps a mutex-guarded list of receiver pointers, which it doesn't own, and fans sync messages
 * out to them. The named posting methods choose a message and pack its parameters, then go through
 * PostToAll, so they share its locking.
 */
#include "devicesync/SyncNotifyList.h"

#include <algorithm>

void CSyncNotifyList::Add(ISyncNotifyTarget* target)
{
    std::lock_guard guard(m_lock);
    if (target && std::find(m_targets.begin(), m_targets.end(), target) == m_targets.end())
        m_targets.push_back(target);
}

void CSyncNotifyList::Remove(ISyncNotifyTarget* target)
{
    std::lock_guard guard(m_lock);
    const auto it = std::find(m_targets.begin(), m_targets.end(), target);
    if (it != m_targets.end())
        m_targets.erase(it);
}

int CSyncNotifyList::GetCount() const
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_targets.size());
}

void CSyncNotifyList::PostToAll(unsigned message, qintptr wParam, qintptr lParam) const
{
    // The lock is held for the whole loop, so once Remove returns, this list no longer calls that
    // target. std::mutex is not recursive: a target that called back into this list from
    // PostSyncMessage would deadlock.
    std::lock_guard guard(m_lock);
    for (ISyncNotifyTarget* target : m_targets)
        target->PostSyncMessage(message, wParam, lParam);
}

void CSyncNotifyList::SetStatus(CSyncSession* session, SyncStatus status) const
{
    // The session is updated before the post, so the new status is already stored when receivers
    // hear of it. Without a session the message still goes out.
    if (session)
        session->SetStatus(status);
    PostToAll(vk::msg::WM_SYNC_STATUS, status, 0);
}

void CSyncNotifyList::PostProgressText() const
{
    PostToAll(vk::msg::WM_SYNC_PROGRESS_TEXT, 0, 0);
}

void CSyncNotifyList::PostStarted() const
{
    PostToAll(vk::msg::WM_SYNC_STARTED, 0, 0);
}

void CSyncNotifyList::PostFinished(const vk::msg::SSyncCounts& counts, bool walletChanged, bool iconsWritten,
                                   bool completed) const
{
    // Folds the booleans into one flag word: a completed sync that wrote the wallet but no icons
    // gives kSyncWalletChanged | kSyncCompleted. The origin stays default.
    PostFinished(counts,
                 (walletChanged ? vk::msg::kSyncWalletChanged : 0) | (iconsWritten ? vk::msg::kSyncIconsWritten : 0) |
                     (completed ? vk::msg::kSyncCompleted : 0),
                 {});
}

void CSyncNotifyList::PostFinished(const vk::msg::SSyncCounts& counts, qintptr flags,
                                   const vk::msg::SSyncOrigin& origin) const
{
    PostToAll(vk::msg::WM_SYNC_FINISHED, vk::msg::SyncCountsParam(counts), vk::msg::SyncEndParam(flags, origin));
}

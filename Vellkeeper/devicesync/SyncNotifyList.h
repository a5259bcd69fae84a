// The windows that follow a controller's syncs. A controller posts its four
// messages to every one of them; a receiver handles them later on its own
// thread, so every parameter is a value.
#pragma once

#include <QtGlobal>

#include <mutex>
#include <vector>

#include "devicesync/SyncMessages.h"
#include "devicesync/SyncSession.h"

// A window that hears of syncs. PostSyncMessage must only queue the message
// (it is called on the sync's thread). A receiver takes itself out of every
// list before it goes.
class ISyncNotifyTarget
{
public:
    virtual ~ISyncNotifyTarget() = default;
    virtual void PostSyncMessage(unsigned message, qintptr wParam, qintptr lParam) = 0;
};

class CSyncNotifyList
{
public:
    // None, or one already in the list, is ignored.
    void Add(ISyncNotifyTarget* target);
    void Remove(ISyncNotifyTarget* target);
    int GetCount() const;
    void PostToAll(unsigned message, qintptr wParam, qintptr lParam) const;

    // Stores the status in the session, when one is given, and posts it.
    void SetStatus(CSyncSession* session, SyncStatus status) const;
    void PostProgressText() const;
    void PostStarted() const;
    // The counts, whether the desktop wallet was written, whether custom
    // icons were and whether the sync completed, by value.
    void PostFinished(const vk::msg::SSyncCounts& counts, bool walletChanged, bool iconsWritten,
                      bool completed) const;
    // The same with the further flags (kSyncUnanswered, kSyncStopKept) and
    // which sync it was.
    void PostFinished(const vk::msg::SSyncCounts& counts, qintptr flags, const vk::msg::SSyncOrigin& origin) const;

private:
    mutable std::mutex m_lock;
    std::vector<ISyncNotifyTarget*> m_targets;
};

// The TCP listener of one handheld kind: accepts a handheld's connection and
// runs its whole sync conversation on this thread, one at a time; further
// connections wait in the listen queue meanwhile.
#pragma once

#include "devicesync/SocketWorker.h"

#include <mutex>

class CSyncController;

class CWiFiListener final : public CSocketWorker
{
public:
    CWiFiListener(CSyncController& controller, std::string bindAddress, std::uint16_t port);
    ~CWiFiListener() override;

    // Conversations run to their end so far (tests wait on it).
    int ConversationCount() const { return m_conversations.load(); }
    // True while a handheld's conversation runs on this listener.
    bool InConversation() const;

protected:
    int OpenSocket(std::string& error) override;
    void Run() override;
    // Shuts the running conversation's connection down, so its next receive
    // fails and it runs to its end.
    void OnStopRequested() override;

private:
    void Converse(int socket, const std::string& peerAddress);

    CSyncController& m_controller;
    mutable std::mutex m_lock;
    // A second handle of the running conversation's socket, ours until the
    // conversation is over, so a stop never shuts down a reused descriptor.
    int m_conversation = -1;
    std::atomic<int> m_conversations{0};
};

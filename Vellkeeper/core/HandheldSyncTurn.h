// The wallet has one writer at a time. A handheld sync reads the wallet file
// into a wallet object of its own, merges and writes it back whole: it holds
// the live wallet's change lock from that read until the frame has read the
// file again, so nothing written meanwhile is lost or written under another
// key. While it does, the live wallet refuses the writes of other threads
// (an interface thread must not wait a whole conversation), and the roads the
// user starts say why with HandheldSyncRunningMessage.
#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>

class CDatabaseObj;

class CHandheldSyncTurn
{
public:
    // Waits up to wait for the wallet's change lock; Held tells whether it
    // came.
    CHandheldSyncTurn(std::shared_ptr<CDatabaseObj> wallet, std::chrono::milliseconds wait);
    ~CHandheldSyncTurn();
    CHandheldSyncTurn(const CHandheldSyncTurn&) = delete;
    CHandheldSyncTurn& operator=(const CHandheldSyncTurn&) = delete;

    bool Held() const { return m_lock.owns_lock(); }

    // A handheld sync holds the turn now.
    static bool IsTaken();
    // A handheld sync on another thread holds the turn of the wallet file at
    // path: writes from this thread would land between its read and its
    // write.
    static bool IsTakenElsewhere(const QString& path);

private:
    std::shared_ptr<CDatabaseObj> m_wallet;
    std::unique_lock<std::recursive_timed_mutex> m_lock;
};

// A handheld conversation from its hand-shake to its end. The handheld's
// password check is compared with the wallet's only at the merge, so the
// master password must not change from the hand-shake on: the password
// changes are refused while one is open, as during the merge.
class CHandheldConversationMark
{
public:
    CHandheldConversationMark();
    ~CHandheldConversationMark();
    CHandheldConversationMark(const CHandheldConversationMark&) = delete;
    CHandheldConversationMark& operator=(const CHandheldConversationMark&) = delete;

    static bool IsOpen();
};

// The master password may change now: no handheld sync holds the turn or
// is past its hand-shake.
bool PasswordChangeAllowedByHandhelds();

// The user's icon files (1001.png and up), which a handheld conversation
// sends and takes by number at its end, after it let go of the wallet's
// turn: it holds them from before it lets go until its icons are exchanged,
// so an icon the user adds meanwhile is not overwritten by the handheld's of
// the same number. Conversations hold them side by side.
class CIconFilesTurn
{
public:
    // A conversation's hold; waits only for an edit in hand (a few files).
    static std::shared_lock<std::shared_mutex> ForExchange();
    // An edit of the icon files: not held (refused) while a conversation
    // holds them. Kept over file writes only, never over a dialog.
    static std::unique_lock<std::shared_mutex> TryForEdit();
};

// What a road the user started hears while a handheld sync holds the turn.
QString HandheldSyncRunningMessage();
// What it hears while another road (an import, a restore, a cloud sync)
// holds it.
QString WalletBusyMessage();

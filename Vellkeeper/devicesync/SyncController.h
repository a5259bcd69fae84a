// The base of every handheld kind's sync controller: the windows it tells of
// its syncs, and the steps a listener drives for each accepted connection.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "core/UID.h"
#include "devicesync/MergePolicies.h"
#include "devicesync/SyncNotifyList.h"

class CDatabaseObj;
class CHandheldSyncTurn;
class CSyncSession;

class CSyncController
{
public:
    virtual ~CSyncController() = default;

    // The whole conversation of one accepted connection, on the listener's
    // thread; returns when it is over and the connection closed.
    virtual void OnConnection(CSyncSession& session) = 0;
    virtual void SetDiscoveryPaused(bool paused) = 0;

    // What every handheld kind says and allows alike: the desktop's version
    // word, the receive time-out of the conversation's socket, the size caps
    // of a received database and attachment file.
    static constexpr const char* kDesktopVersion = "Vellkeepv6.2db9";
    static constexpr int kDefaultReceiveTimeoutMs = 120000;
    static constexpr std::uint64_t kMaxDatabaseSize = 512ull << 20;
    static constexpr std::uint64_t kMaxAttachmentSize = 2ull << 20;

    // Settings for tests: the receive time-out of the conversation's socket,
    // the named mutex wait of the sync's wallet.
    void SetReceiveTimeout(std::chrono::milliseconds timeout) { m_receiveTimeout = timeout; }
    void SetWalletMutexWait(std::chrono::milliseconds wait) { m_walletMutexWait = wait; }

    // The listener that hands this controller its connections is stopping:
    // a conversation ends what it does (a database statement included) as
    // soon as it can. A listener that starts clears it.
    void RequestStop() { m_stopRequested = true; }
    void ClearStopRequest() { m_stopRequested = false; }
    bool StopRequested() const { return m_stopRequested.load(); }
    const std::atomic<bool>& StopFlag() const { return m_stopRequested; }

    void SetNotifyWindow(ISyncNotifyTarget* target) { m_notify.Add(target); }
    void RemoveNotifyWindow(ISyncNotifyTarget* target) { m_notify.Remove(target); }
    const CSyncNotifyList& Notify() const { return m_notify; }

    // Makes the window that follows one sync; it is called on the sync's
    // thread as the sync begins and joins the notify list before the first
    // status goes out, so even a sync that fails at once reaches it. The
    // controller takes it out of the list and destroys it when the sync is
    // over.
    using ProgressWindowFactory = std::function<std::unique_ptr<ISyncNotifyTarget>()>;
    void SetProgressWindowFactory(ProgressWindowFactory factory);

    // Copies the per-user data folder (wallet, attachments, icons) into the
    // folder; false when the copy failed.
    static bool BackupDataFolder(const QString& folder);

    // A sync wrote the desktop wallet's file through a wallet object of its
    // own (its merge, or the copy from before it put back): the program's
    // wallet holds the lists from before that write until it loads again.
    static void NoteDesktopWalletWritten();
    // The program's wallet has not loaded since a sync wrote the file: saved
    // whole, it would put back what the file held before that write.
    static bool IsProgramWalletBehindTheFile();

protected:
    // The sync's own desktop wallet is loaded and saved through these, so
    // that tests can make them fail. True when the whole wallet was loaded,
    // or saved.
    virtual bool LoadDesktopWallet(CDatabaseObj& wallet);
    virtual bool SaveDesktopWallet(CDatabaseObj& wallet);
    // The desktop wallet's file in the data folder.
    static QString DesktopWalletPath();
    // The program's wallet's turn, taken before the sync reads the wallet to
    // write it back and held until the program has read it again. Waits for
    // another road (an import, a cloud sync) until `until` or the stop; false
    // when it did not come: the sync then fails as with a busy desktop.
    bool TakeWalletTurn(std::optional<CHandheldSyncTurn>& turn, std::chrono::steady_clock::time_point until) const;
    // True when the handheld sent a whole password verifier.
    static bool HasFullVerifier(const CSyncSession& session);
    // Re-points every record at the wallet's category and type of its
    // identifiers; a link into the handheld's lists must not survive the
    // merge.
    static void RelinkRecords(CDatabaseObj& wallet);
    // Merges one list with the kind's policy in the conversation's direction
    // (mode 0: the desktop's lists win, 1: the handheld's, else both ways;
    // in mode 0 the changes to the handheld's records counted, in the others
    // the changes to the desktop's), then marks the desktop's items synced.
    static void MergeInMode(CHandheldSync& policy, int mode, bool records, ItemVec& desktop, ItemVec& device,
                            vk::msg::SSyncCounts& counts);
    void SetStatus(CSyncSession& session, SyncStatus status) { Notify().SetStatus(&session, status); }

    // Both sides' lists during one merge: from the constructor on, every
    // item of both belongs to the pool, listed in list order, until GiveBack
    // hands the merged desktop items back to the wallet's lists.
    struct SMergeLists
    {
        SMergeLists(CDatabaseObj& wallet, CBaseList& deviceCategories, CBaseList& deviceTypes, CBaseList& deviceRecords);
        // The wallet's lists own the merged desktop items again, their
        // records re-linked to the wallet's categories and types.
        void GiveBack(CDatabaseObj& wallet);
        // Drops, on both sides, every record's link to a category or type
        // either side held before the merge that the merged desktop lists do
        // not hold (deleted, or the handheld's and not taken), so the
        // handheld is given the links the desktop keeps. A link to an item
        // neither side held stays: the cloud sync keeps it until the item
        // comes (another computer sends it), and a record that lost it here
        // would take it away from every computer.
        void DropLinksTheDesktopLoses();
        // The handheld's categories and types named "Unfiled" are none:
        // out of its lists, its records under none, with their layout.
        void TakeUnfiledAsNone();

        CMergeItems pool;
        ItemVec desktopCategories, desktopTypes, desktopRecords;
        ItemVec handheldCategories, handheldTypes, handheldRecords;
        // The identifiers both sides held before the merge.
        std::unordered_set<CUID, CUIDHash> heldCategories, heldTypes;
    };

    std::chrono::milliseconds m_receiveTimeout{kDefaultReceiveTimeoutMs};
    std::chrono::milliseconds m_walletMutexWait{10000};
    std::uint64_t m_maxDatabaseSize = kMaxDatabaseSize;
    std::uint64_t m_maxAttachmentSize = kMaxAttachmentSize;

    // The progress window of one sync, in the notify list while it lives.
    class CProgressWindowScope
    {
    public:
        explicit CProgressWindowScope(CSyncController& controller);
        ~CProgressWindowScope();
        CProgressWindowScope(const CProgressWindowScope&) = delete;
        CProgressWindowScope& operator=(const CProgressWindowScope&) = delete;

    private:
        CSyncController& m_controller;
        std::unique_ptr<ISyncNotifyTarget> m_window;
    };

private:
    std::atomic<bool> m_stopRequested{false};
    CSyncNotifyList m_notify;
    mutable std::mutex m_factoryLock;
    ProgressWindowFactory m_progressFactory;
};

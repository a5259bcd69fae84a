// One Wi-Fi sync with a handheld app over one connection: the desktop pulls
// the handheld's database, checks that both share the master password,
// merges in the chosen direction, saves the desktop wallet, writes the merged
// lists into the handheld's file and sends it back, and passes attachments
// and custom icons. The iPhone and Android apps speak the same conversation
// with a few differences, chosen by the controller's kind.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "devicesync/HandheldDatabase.h"
#include "devicesync/HandheldWayBack.h"
#include "devicesync/LineTransport.h"
#include "devicesync/MergePolicies.h"
#include "devicesync/SyncController.h"
#include "devicesync/SyncSession.h"

class CDatabaseObj;

class CHandheldSyncController : public CSyncController
{
public:
    enum class EKind { iPhone, Android };

    static constexpr int kMinimumDeviceVersion = 9;
    // The longest a whole conversation may last, and the longest the work on
    // one open of a handheld's database file may take.
    static constexpr std::chrono::milliseconds kDefaultConversationTime = std::chrono::minutes(15);
    static constexpr std::chrono::milliseconds kDefaultDatabaseTimeBudget = std::chrono::seconds(60);
    // A handheld's attachments and icons are taken whole, as large as its
    // frame carries: one the desktop cannot store fails the sync, with a
    // word to both sides.
    static constexpr std::uint64_t kMaxAttachmentSize = CLineTransport::kMaxFrameFileSize;
    static constexpr std::uint64_t kMaxIconSize = CLineTransport::kMaxFrameFileSize;
    // The longest a conversation waits for another one's merge (of this
    // kind's or the other kind's listener) before it fails.
    static constexpr std::chrono::milliseconds kDefaultMergeWait = std::chrono::seconds(30);

    explicit CHandheldSyncController(EKind kind);
    ~CHandheldSyncController() override;

    void OnConnection(CSyncSession& session) override;
    void SetDiscoveryPaused(bool paused) override;
    static bool IsDiscoveryPaused();
    static void PauseDiscovery(bool paused);

    // Merges of every handheld kind into the desktop wallet run one after the
    // other under this lock. Taking it for a merge of another kind also drops
    // the way back, which would undo that merge's changes too.
    static std::unique_lock<std::timed_mutex> BeginOtherMerge();

    EKind Kind() const { return m_kind; }

    // Runs on the sync's thread once the handheld has shown the master
    // password and before the desktop wallet is read for the merge: the
    // program settles what the user is editing, so that nothing saved
    // meanwhile is lost. False (the stop came first) ends the sync unmerged.
    using BeforeMerge = std::function<bool(const std::atomic<bool>& stop)>;
    void SetBeforeMerge(BeforeMerge hook);
    // Runs on the sync's thread once the sync wrote the desktop wallet (and
    // put it back, when the handheld cancelled), while the sync still holds
    // the wallet's turn: the program reads the file again before any other
    // road writes from the lists it held before the sync.
    using AfterWalletWritten = std::function<bool(const std::atomic<bool>& stop)>;
    void SetAfterWalletWritten(AfterWalletWritten hook);
    // Runs on the sync's thread when the sync lets go of the wallet's turn
    // before its end (the handheld took the merged file, or its answer did
    // not come within the merge wait of the save): the program's records may
    // be edited again.
    using TurnLetGo = std::function<void()>;
    void SetTurnLetGo(TurnLetGo hook);

    // The data folder as it was before the last handheld sync that changed
    // the desktop wallet is kept until the next merge of either kind that
    // changes it (or the program's end), so the user can go back to it. RestoreLastSync
    // copies it over the data folder and drops it; false when there was
    // none, the copy failed, or the wallet file was written after the sync
    // (WalletChangedSinceLastSync): the copy would undo that write too.
    // Merges wait meanwhile.
    // Off by default: only a host that offers Restore keeps the backup.
    void SetKeepRestorePoint(bool keep) { m_keepRestorePoint = keep; }
    static bool HasRestorePoint();
    static bool WalletChangedSinceLastSync();
    static bool RestoreLastSync();
    static void DropRestorePoint();
    // The way back of one sync, named by its merge's number as the finished
    // message carries it (the lowest 24 bits): put back only while it is
    // the way back kept, no later merge ran and the wallet file is as that
    // sync left it; otherwise nothing changes and the answer says why. A
    // sync that changed no record has nothing to undo while no later merge
    // changed them (NothingToUndo), and leaves the way back before it.
    enum class ERestoreResult { Restored, NewerSync, ChangedAfter, NotKept, Failed, NothingToUndo };
    static ERestoreResult RestoreSync(std::uint32_t merge);

    // Settings for tests (beside the base's): the longest conversation, the
    // time budget of a database file's work, how long the too-old handheld
    // is given before the failure word, the longest wait for another
    // conversation's merge, the size caps of received files.
    void SetConversationTime(std::chrono::milliseconds time) { m_conversationTime = time; }
    void SetDatabaseTimeBudget(std::chrono::milliseconds budget) { m_databaseBudget = budget; }
    void SetTooOldWait(std::chrono::milliseconds wait) { m_tooOldWait = wait; }
    void SetMergeWait(std::chrono::milliseconds wait) { m_mergeWait = wait; }
    void SetMaxFileSizes(std::uint64_t database, std::uint64_t attachment, std::uint64_t icon);

private:
    struct SConversation;

    bool Handshake(SConversation& c);
    void RunSync(SConversation& c);
    bool ReceiveFiles(SConversation& c, const QString& folder, int kind);
    bool WaitForMergeTurn(SConversation& c, std::unique_lock<std::timed_mutex>& merge) const;
    void VerifyAndMerge(SConversation& c, CHandheldSQLiteDB& db);
    void AnnounceSyncMode(SConversation& c, bool takeAttachments);
    bool MergeWithDesktop(SConversation& c, CDatabaseObj& wallet, CHandheldSQLiteDB& db);
    void MergeList(SConversation& c, int listKind, ItemVec& desktop, ItemVec& device);
    void Finalize(SConversation& c);
    void SendDesktopData(SConversation& c);
    void SendDesktopDatabase(SConversation& c, const QString& path);
    bool OfferFile(SConversation& c, const QString& path, const QString& wireName = {});
    void SendFolder(SConversation& c, const QString& folder);
    void TransferIcons(SConversation& c);
    void EndSync(SConversation& c);
    void RestoreBackup(SConversation& c);
    // The handheld took the merged file (or its answer did not come in
    // time): the wallet is the user's again.
    void LetGoOfTurn(SConversation& c);
    // A stop after the turn was let go: the copy goes back only over a
    // wallet file as the sync left it, with no later merge.
    void PutBackAfterLetGo(SConversation& c);
    // Runs the after-write hook, under the conversation's turn.
    void RereadWallet(SConversation& c);
    void KeepRestorePoint(SConversation& c);
    vk::msg::SSyncOrigin OriginOf(const SConversation& c) const;
    // The handheld's way back of "Desktop Overwrites Device": a handheld
    // whose file is still the one an overwrite gave it, and whose put-back
    // the user asked for, has its own file put back in place of a sync
    // (true); a handheld that showed the master password ends the way
    // backs its file no longer matches; an overwrite keeps the handheld's
    // file and names it before the handheld may take the new one; the end
    // of the conversation settles what it did to them.
    bool BeginHandheldPutBack(SConversation& c, const DeviceDBInfo& info);
    void MeetHandheldWayBacks(SConversation& c);
    bool RecordHandheldWayBack(SConversation& c);
    void EndHandheldWayBacks(SConversation& c, bool completed);
    void PostHandheldPutBack(const SConversation& c, const vk::SHandheldWayBack& entry,
                             vk::EHandheldPutBack outcome) const;
    // The sync left the wallet as it found it: the way back of the sync
    // before it is kept again; a quiet one (finished, its records as they
    // were) is noted, as its own Restore has nothing to undo.
    static void KeepEarlierWayBack(SConversation& c, bool quiet = false);
    // The sync wrote the wallet with the user's items as they were and
    // brought no icon or attachment file of other bytes.
    static bool ChangedNothing(const SConversation& c);
    // Limits the work on a handheld database file by the stop request, the
    // time budget and the conversation's deadline.
    void LimitDatabaseWork(SConversation& c, CHandheldSQLiteDB& db) const;

    EKind m_kind;
    std::chrono::milliseconds m_conversationTime{kDefaultConversationTime};
    std::chrono::milliseconds m_databaseBudget{kDefaultDatabaseTimeBudget};
    std::chrono::milliseconds m_tooOldWait{3000};
    std::chrono::milliseconds m_mergeWait{kDefaultMergeWait};
    std::uint64_t m_maxIconSize = kMaxIconSize;
    std::atomic<bool> m_keepRestorePoint{false};
    mutable std::mutex m_hookLock;
    BeforeMerge m_beforeMerge;
    AfterWalletWritten m_afterWalletWritten;
    TurnLetGo m_turnLetGo;
};

class CiPhoneSyncController : public CHandheldSyncController
{
public:
    CiPhoneSyncController() : CHandheldSyncController(EKind::iPhone) {}
};

class CAndroidSyncController : public CHandheldSyncController
{
public:
    CAndroidSyncController() : CHandheldSyncController(EKind::Android) {}
};

// The cloud client: one process-wide object with one operation per server
// script. Every operation follows the same frame: test the connection, build
// the script's address, header block and JSON body, send them through
// CHttpSession, read the JSON reply and store what it says in the preferences
// and the process-wide state, or hand it back.
//
// Account status codes (the reply's "auth", kept in key40): 1 and 13 signed
// in and ready to sync; 2 and 8 the master password was changed on another
// device; 3 blocked; 7 no account for the address; 9 offline; 10 address not
// confirmed; 12, 14, 16 further accepted states; 0 or less: the service was
// not reached or did not answer readably.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/CloudUserInterface.h"
#include "cloud/CloudWallet.h"
#include "cloud/SyncResultEntry.h"
#include "core/CategoryList.h"
#include "core/RecordList.h"
#include "core/TypesList.h"

class CCloudSyncData;
class CSyncOwedAttachments;

namespace cloud {
class CCloudReply;
}

class CCloudManager
{
public:
    static CCloudManager* GetInstance();

    // The wallet and user interface the operations use (process-wide; may be
    // replaced at any time, e.g. by tests). Null restores the silent default.
    static void SetWallet(std::shared_ptr<ICloudWallet> wallet);
    static void SetUserInterface(std::shared_ptr<ICloudUserInterface> ui);

    // Signs this desktop in ("login.php") with the password, or with the
    // open wallet's master password when the text is empty, and returns the
    // account status code. 9 in offline mode (nothing sent). A login that did
    // not reach the service, or got no readable answer, returns 0 or less and
    // stores nothing; the caller then decides with the local verifier.
    int Login(const QString& password);
    // The status codes accepted as a right password.
    static bool IsAcceptedStatus(int status);
    // The answer to the wallet's own password (the one that opened it here):
    // the account now has another password, changed on another device,
    // however many changes ago. The service answers 8 or 2 to the password
    // before a change, and may refuse an older one as it refuses any wrong
    // password; a blocked account (3) or an unknown address (7) is not that.
    static bool AccountHasOtherPassword(int status);
    // "closeSession.php"; the exchange's result.
    int CloseSession();

    // The account check ("checkUser.php"): status code, with the reply's
    // "resetPassword" and the account's sync method in the out-values.
    int CheckUser(int& resetPassword, int& syncMethod);

    // Account maintenance.
    int SaveUser(const QString& password, const QString& hint, int previousVersion);
    int SavePassword(const QString& currentPassword, const QString& newPassword, const QString& hint);
    int SavePasswordOffline(const QString& currentPassword, const QString& newPassword, const QString& hint);
    // 1 success; 8 or 2 when the wallet's password was refused and the
    // account has another one (2 when the service said 2, else 8);
    // 0 not stored; 0 or less also when the service was not reached (-2
    // without a connection).
    int SaveSyncMethod(int syncMethod);
    bool BlockAccount();
    void MailPasswordHint();
    void ResendActivationMail();

    // Two-factor checks; the code is 8-bit text in the ANSI code page.
    bool VerifyTwoFactorCode(const std::string& code);
    void RecreateTwoFactor();

    // The account statistics of the security dashboard ("dashboardRecords.php")
    // for the twelve months up to the current one. 1 when the service
    // answered with a non-zero status: the whole reply is then stored in
    // key57 and the dashboard's stale flag is cleared. 0 offline, refused or
    // unreadable; the exchange's result (0 or less) when it failed. No
    // message in any case: it runs on the dashboard's worker.
    int GetDashboardRecords();

    // Secure sharing. Each tells the user about a refusal or a failed
    // exchange itself. SendRecords posts a body made by CSharePayload.
    // A note, when given, follows the success message in the same box.
    bool SendRecords(const std::string& body, const QString& successNote = QString());
    // The whole reply text in the out-text on success.
    bool ReceiveRecordSummary(std::string& reply);
    bool ReceiveRecordDetails(int referenceId, const QString& password, std::string& reply);
    // Drops the share on the service.
    bool ReceiveRecordDelete(int referenceId);

    // "deleteCustomIcon.php": the service forgets the custom icon. True when
    // the exchange gave a result above 0; shows nothing.
    bool DeleteCustomIcon(std::uint32_t iconId);
    // DeleteCustomIcon, and when it fails the deletion is kept in the
    // preferences and sent again at the start of every upload until the
    // service took it. False when it failed now.
    bool DeleteCustomIconOrOwe(std::uint32_t iconId);
    // Sends the deletions still owed; those the service took are forgotten.
    void SendOwedIconDeletions();
    static std::set<std::uint32_t> OwedIconDeletions();

    // Cloud backups. Each answers 1 when done, 0 offline or when the service
    // said no ("intStatus" 0), and below 1 after a failed exchange, which it
    // has told the user about (32803). File ids are the list's 8-bit "fid".
    // GetBackupList stores the whole reply in the preferences (key58); it
    // may run on a worker.
    int GetBackupList();
    // The current data made a new backup, locked as the master backup.
    int BackupRecords();
    // lock 1 makes the backup the master backup, 0 releases it.
    int BackupLock(const std::string& fileId, int lock);
    // Restores the account's data on the service; the wallet here is then
    // replaced from the service (ReplaceWithServiceData).
    int BackupRestore(const std::string& fileId);
    // Writes the backup, a zipped vKX file under vkxPassword, into folder (an
    // absolute path) as "Vellkeep-Backup-<local time>.vkx.zip"; the path
    // written in *written. 0 also when the folder is not absolute, the reply
    // has no archive or the file could not be written.
    int BackupDownload(const std::string& fileId, const QString& vkxPassword, const QString& folder,
                       QString* written = nullptr);

    // Removes the staging folders of sync transfers that a killed run left
    // behind; for the one running instance, before any sync starts.
    static void RemoveStaleTransferFolders();

    // The two halves of the cloud sync, on the open wallet. Both hold the
    // sync lock for their whole run, so they never overlap or share the
    // pending lists.
    // Downloads the service's changes since the last sync and merges them.
    void DownloadChanges();
    // Uploads every item whose synced flag is clear and applies the answers.
    // Nothing goes up while the last download did not complete (the service
    // may hold newer states of those items, deletions among them): the user
    // is told once, and the items go with the next sync whose download does.
    void UploadChanges();
    // Before the wallet here takes over a master password set on another
    // computer, while it still has the password it had: the service's
    // changes since the last sync are downloaded and merged as any download
    // does, so that what the service holds only under that password (what a
    // restore put back after the other computer's own items went up under
    // the new one) is in the wallet when the take-over re-encrypts it and
    // sends it again. Items under the new password are passed by and asked
    // for again once the wallet has it; the user is not told of them.
    // Nothing comes while a change made here still owes its upload. True
    // when a complete diff went into the wallet.
    bool DownloadBeforeTakeOver();
    bool HasUnsyncedItems();
    // Append copies of the wallet's unsynced items (a kept-local record's
    // copy is marked deleted; "All ..." and "Unfiled" entries are skipped).
    void CollectChangedRecords(CRecordList& target);
    void CollectChangedTypes(CTypesList& target);
    void CollectChangedCategories(CCategoryList& target);
    // Merge downloaded items into the wallet; false when a write of the
    // wallet failed. staged holds the attachment files of the download.
    bool MergeTypes(const CTypesList& downloaded);
    bool MergeCategories(const CCategoryList& downloaded);
    bool MergeRecords(CRecordList& downloaded, CCloudSyncData* staged = nullptr);
    // All three at once, in one transaction. owed, when given, is the list of
    // owed attachment files: kept up to date and stored.
    // replaceAll: the downloaded items take the place of the wallet's, all
    // but the records kept on this computer and the types and categories
    // they use (deletions first, in the same transaction).
    bool MergeDownload(const CTypesList& types, const CCategoryList& categories, CRecordList& records,
                       CCloudSyncData* staged, CSyncOwedAttachments* owed, bool replaceAll = false);
    // After a backup was restored on the service: everything the service
    // holds is fetched, and only once all of it has arrived does it replace
    // the wallet's items (MergeDownload with replaceAll), in one transaction.
    // False when the fetch was not complete or the wallet did not take it;
    // the wallet is then as it was. *underAnotherKey tells whether it was
    // refused because some of the items are under another master password.
    // The caller holds the sync lock (TryLockSync).
    bool ReplaceWithServiceData(const std::unique_lock<std::mutex>& sync, bool* underAnotherKey = nullptr);
    // The lock every upload and download holds, when no sync holds it now;
    // else an empty lock. Work that keeps the wallet's change lock over
    // requests of its own (a backup restore) takes it first, in the order
    // the syncs take both.
    std::unique_lock<std::mutex> TryLockSync();

private:
    CCloudManager() = default;

    struct SExchange
    {
        int result = -10;
        std::string reply;
    };
    enum class ECookie
    {
        None,
        Last,          // after "Content-Length:"
        BeforeLength,  // before "Content-Length:"
    };

    SExchange Send(std::string_view script, const std::string& query, const std::string& body, ECookie cookie,
                   bool withContentLength = true);
    static bool ParseReply(const SExchange& exchange, cloud::CCloudReply& reply);
    // One share request under the wait cursor: false after telling the user
    // when there is no connection or the reply has no "intStatus".
    bool ShareExchange(std::string_view script, const std::string& body, bool withContentLength,
                       SExchange& exchange, cloud::CCloudReply& reply, int& status);
    // One backup request: 0 offline or for "intStatus" 0, 1 for any other
    // status, the exchange's result or -1 (after message 32803) otherwise.
    int BackupExchange(std::string_view script, const std::string& body, SExchange& exchange,
                       cloud::CCloudReply& reply);
    // "?lastUpdatedTimestamp=%ld&passwordChanged=%d"
    static std::string SyncQuery();
    static bool IsConnected();
    static void Show(int id, const char* text, ECloudMessageIcon icon);
    static std::shared_ptr<ICloudWallet> Wallet();
    static std::shared_ptr<ICloudUserInterface> Ui();

    // The download of DownloadChanges, or of everything for a replacement;
    // true when a complete diff went into the wallet. The caller holds the
    // sync lock.
    // tell: items met under another master password are told of (once).
    bool FetchAndMerge(bool replaceAll, bool tell = true);
    // Before the upload a password change here owes (UploadChanges): the
    // deletions the service holds since the last sync are taken, and
    // nothing else (the rest may be under the old password, and comes after
    // the upload). The last sync time stays. False when the diff did not
    // come whole or the wallet did not take its deletions: nothing may go up
    // then. The caller holds the sync lock.
    bool TakeServiceDeletions();
    enum class EUpload
    {
        Done,  // sent, failed or nothing to send
        WaitsForADownload,
    };
    // UploadChanges under the sync lock.
    EUpload UploadUnderSyncLock();
    // An upload with no unsynced item sends the custom icons waiting in
    // "SyncIcons" by themselves (an icon given to an item a download took
    // away again has no item upload to go with); not while the uploads wait
    // for a download. The caller holds the sync lock.
    void SendWaitingIconsAlone();
    // A picture of the service's numbered as an icon made here that has
    // not gone up yet: the icon made here, and every item of the wallet
    // that shows it, move to a number free here and among the incoming
    // ones, so the service's picture can take its number. False when the
    // icon made here could not move (the service's is not installed then).
    // The caller holds the sync lock.
    bool MoveOwnIconOffNumber(std::uint32_t number, const QString& staged, const std::set<std::uint32_t>& incoming);
    // The service's icons from a fetched archive into the icons folder, an
    // icon made here moving off a number the service gives another picture;
    // the icon lists follow. True when the archive came whole. The caller
    // holds the sync lock.
    bool TakeServiceIcons(CCloudSyncData& data);
    void ApplyUploadResults(const std::vector<SyncResultEntry>& entries,
                            const std::set<std::uint32_t>& unsentAttachments);

    // Held for a whole upload or download, so they never overlap.
    std::mutex m_syncLock;
    // A merge met items under another master password (set under the sync
    // lock, told after it); each state is told to the user once while it
    // lasts.
    std::atomic<bool> m_metForeignItems{false};
    // Some such item holds a text no download under this key can read.
    std::atomic<bool> m_metOtherKeyItems{false};
    // A record the merge took links to a category or type the wallet does
    // not hold.
    std::atomic<bool> m_linkedItemsNotHeld{false};
    // The last download wants the user told of such items.
    std::atomic<bool> m_tellForeignItems{false};
    // A replacement was refused for items under another master password;
    // under the sync lock.
    bool m_replaceUnderAnotherKey = false;
    std::atomic<bool> m_toldRekeyedWaiting{false};
    // The user was told that the changes wait for a download to complete.
    std::atomic<bool> m_toldDownloadOwed{false};
    // Waiting icons (their paths in "SyncIcons") that a lone icon upload
    // delivered and the service did not confirm; under the sync lock.
    std::set<QString> m_iconsRefused;
    // Items changed locally and gathered for the next upload; filled and
    // emptied by the upload and the download of changes only.
    CRecordList m_pendingRecords;
    CTypesList m_pendingTypes;
    CCategoryList m_pendingCategories;
};

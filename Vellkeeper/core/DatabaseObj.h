// The open wallet: its categories, types and records, its master password
// and the two key blobs of the database, and the only way items reach the
// wallet file. Whole-wallet loads and saves run under the named database
// mutex; single items are written at once through a short-lived session.
//
// Every operation reports the write's real result, and memory changes only
// after the file did. A wallet that has not read the whole file (its load
// failed or stopped half-way, or it never loaded a file that holds items) is
// never rewritten whole: that would delete the rows it did not read.
//
// Threads: every member takes the wallet's item lock; code that walks the
// lists itself from more than one thread holds LockItems() meanwhile.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/Bytes.h"
#include "core/CategoryList.h"
#include "core/RecordList.h"
#include "core/TypesList.h"
#include "core/UID.h"
#include "core/WalletFileState.h"
#include "core/WebLoginAnalysis.h"

namespace platform {
class NamedMutex;
}

class CBaseItem;
class CBlowfish;
class CCategoryItem;
class CImportNameCache;
class CRecord;
class CSQLiteDBSession;
class CTypeItem;

class CDatabaseObj
{
public:
    static constexpr const char* kDatabaseFileName = "VellkeepDatabase.zdb";
    static constexpr std::chrono::milliseconds kDefaultMutexWait{10000};
    // The VERSION written for a wallet whose file had no info row yet.
    static constexpr std::int32_t kNewWalletVersion = 9;

    // Results of Load besides 0 (loaded).
    static constexpr int kLoadTimedOut = -1;
    static constexpr int kLoadIncomplete = -2;
    static constexpr int kLoadNotOpened = -3;
    // The file is not a wallet (empty, another program's, damaged, a link to
    // nothing); nothing was read and nothing will be written into it.
    static constexpr int kLoadNotAWallet = -4;
    // The folder of the lock file, or the folder a new wallet would be made
    // in, cannot be made or written.
    static constexpr int kLoadFolderNotWritable = -5;

    // The process-wide wallet, made on first use on the data folder of that
    // moment; it is the one whose password the wallet key is made from.
    static std::shared_ptr<CDatabaseObj> GetInstance();
    // Drops the process-wide wallet; the next GetInstance makes a new one.
    static void ReleaseInstance();

    // A wallet on the file at path, not loaded yet. Its folder is made when
    // missing and the info row is read.
    explicit CDatabaseObj(const QString& path);
    ~CDatabaseObj();
    CDatabaseObj(const CDatabaseObj&) = delete;
    CDatabaseObj& operator=(const CDatabaseObj&) = delete;

    // How long whole-wallet loads and saves wait for the named mutex.
    void SetMutexWait(std::chrono::milliseconds wait);

    CCategoryList& GetCategoryList() { return m_categories; }
    CTypesList& GetTypesList() { return m_types; }
    CRecordList& GetRecordList() { return m_records; }
    std::unique_lock<std::recursive_mutex> LockItems() const;
    // Held by work that changes items over several holds of the item lock,
    // or writes rows of items another such work may hold in memory only: an
    // import from its merge to its write, a cloud download's merge, an
    // upload's collecting and its answers, a share's records. None of them
    // interleaves with another; one waits. Taken before the item lock, never
    // while holding it. Whole-wallet writes (Save and the writes built on it,
    // SaveAddedItems, DeleteAllItems, ChangePassword) take it themselves and
    // wait for it up to the mutex wait; a handheld sync holds it from its
    // read of the file to the frame's reload (CHandheldSyncTurn), and then
    // every write of another thread to this file is refused at once.
    std::unique_lock<std::recursive_timed_mutex> LockChanges() const;
    // The change lock when it comes within wait, else an empty lock.
    std::unique_lock<std::recursive_timed_mutex> TryLockChanges(std::chrono::milliseconds wait) const;
    // The change lock for a whole write: waits for another road's turn up to
    // the mutex wait; an empty lock at once while a handheld sync holds it.
    std::unique_lock<std::recursive_timed_mutex> WaitForWriteTurn() const;

    QString GetPath() const;
    std::int32_t GetVersion() const;
    // The last load read the whole file (or found none).
    bool IsLoaded() const;
    // The whole wallet may be written: it was loaded, or it never read a
    // file that holds items; and the file may be written.
    bool CanSaveWhole() const;
    // The file, or the folder it would be made in, may not be written.
    bool IsReadOnly() const;

    // ---- whole wallet
    // Load, then sort the records by the preferences' column and direction.
    // The flag is kept for callers and changes nothing.
    int OpenDatabase(int flag);
    // 0 loaded (also when the file does not exist yet), kLoadTimedOut with
    // empty lists, kLoadNotOpened when the file exists but does not open,
    // kLoadNotAWallet, kLoadFolderNotWritable, kLoadIncomplete when reading
    // stopped early (what was read stays). Any result but 0 marks the wallet
    // not loaded, and then no item is written either.
    int Load();
    // How many loads this object began: lists read before a write of the
    // file by another object stay behind it until the next load.
    std::uint64_t GetLoadCount() const;
    // What the last load found at the path.
    EWalletFile GetFileState() const;
    // Looks at the file now, without loading it.
    EWalletFile CheckFile() const;
    // The same, and reads every row of it as well (keeping none), so that
    // damage inside a table shows too: slower, for the decisions that must
    // not take a damaged wallet for a whole one.
    EWalletFile CheckEveryRow() const;
    // The folder the last load found it could not write (kLoadFolderNotWritable).
    QString GetUnwritableFolder() const;
    // Empties the three lists and the analysis results, first re-reading the
    // info row when asked. Always 0.
    int Clear(bool reReadInfo);
    bool ReadDatabaseInfo();
    bool WriteDatabaseInfo();
    // Rewrites the three item tables in one transaction. False on a mutex
    // time-out, when the file does not open, when CanSaveWhole says no, and
    // when any row fails (the file stays as it was).
    bool Save();
    bool SaveToPath(const QString& path);
    // The rows of items added to memory since the last write (an import's),
    // in one transaction, together with the records whose view count moved
    // since they were written; the other rows of the file are not touched.
    // Refused where Save refuses; on false the file is as it was, and so is
    // memory: the given items leave the lists again (the records with the
    // attachment files they brought) and are destroyed.
    // whileWriting, when given, runs on another thread while the rows are
    // written (it may reorder the lists, not change their items), under this
    // thread's hold of the item lock, and is over when this returns; it does
    // not run when the save is refused at once.
    bool SaveAddedItems(const std::vector<CCategoryItem*>& categories, const std::vector<CTypeItem*>& types,
                        const std::vector<CRecord*>& records, const std::function<void()>& whileWriting = {});
    // The record's view count moved in memory only: its row goes with the
    // next write of added items, as it does with a whole save.
    void NoteViewCountChanged(const CUID& record);
    // Points the object at another file without writing (a move that could
    // not finish goes back to the old file).
    void SetPath(const QString& path);
    // The file's bytes copied to the path as they stand between two writes.
    bool CopyFileTo(const QString& path);
    // The file copied to its path with ".bak" appended, and back.
    bool TakeTempBackup();
    bool RestoreTempBackup();
    // Once per object: the default categories and types, then Save.
    bool CreateDefaultContent();
    // Empties the three tables, then the lists. Meant to replace the whole
    // wallet, so it also works on a wallet that did not load.
    bool DeleteAllItems();
    // Every item marked deleted, not synced, stamped now, then Save; on
    // failure the items keep their old marks.
    bool MarkAllItemsDeleted();
    // A restore: every record there is now is marked as MarkAllItemsDeleted
    // marks it, then fill adds the restored items to memory, and all of it
    // reaches the file in one transaction. The categories and types stay:
    // the default ones and those no restored record uses are the user's as
    // much as the records, and the restored records find theirs by name. On false (fill answered false or
    // the save failed) memory and file are as they were: the items fill
    // added are gone again, with their attachment files.
    bool ReplaceAllItems(const std::function<bool()>& fill);

    // ---- single items. Add takes ownership only when it answers true; on
    // false the caller still owns the item and nothing changed.
    bool AddCategory(CCategoryItem* category);
    bool AddType(CTypeItem* type);
    bool AddRecord(CRecord* record);
    // One transaction: every row or none. append adds them at the end, else
    // each at its sorted place.
    bool AddRecords(const std::vector<CRecord*>& records, bool append);
    bool UpdateCategory(CCategoryItem* category);
    bool UpdateType(CTypeItem* type);
    bool UpdateRecord(CRecord* record);
    bool UpdateRecords(const std::vector<CRecord*>& records);
    // Marks these records deleted (not synced, stamped `now`) and writes only
    // their flags and stamps, in one transaction, holding the item lock just
    // while it marks them: the search, the list and the form go on during the
    // write. `marked` runs once they are marked in memory, before the write.
    // The caller holds the write turn (WaitForWriteTurn), so no other road
    // writes or drops these records meanwhile. When the write fails, the
    // records are put back as they were and it answers false.
    bool MarkRecordsDeleted(const std::vector<CUID>& records, std::int32_t now,
                            const std::function<void()>& marked = {});
    // Takes the item out of its list once its row is gone; the caller owns
    // it then.
    bool RemoveCategory(CCategoryItem* category);
    bool RemoveType(CTypeItem* type);
    // One transaction; once it committed, the records and their attachment
    // files are deleted.
    bool RemoveRecords(const std::vector<CRecord*>& records);

    // Many changes as one: work writes their rows through the session in one
    // transaction and answers whether all went in; only after the commit does
    // apply bring the lists in line, under the item lock throughout. On false
    // nothing changed, in the file or in memory. A process that dies half-way
    // leaves the file as it was before or after, never between.
    bool WriteBatch(const std::function<bool(CSQLiteDBSession&)>& work, const std::function<void()>& apply);

    // Point the record at the wallet's item with its category or type uid;
    // nothing changes when there is none.
    void LinkRecordCategory(CRecord* record);
    void LinkRecordType(CRecord* record);
    // Every record of the type (or category) loses it: uid null, no link,
    // not synced, stamped now; all rows are rewritten in one transaction.
    bool UnlinkRecordsFrom(const CBaseItem* item);

    // One imported row made into a record of the wallet, with its type and
    // category made when missing. texts: the type name, then ten values (a
    // shorter row gives none). Only memory changes; the importer saves.
    // names, when given, keeps the look-ups of one import's rows.
    CRecord* MergeImportedItems(const std::vector<std::string>& texts, std::uint16_t mask,
                                const std::vector<std::string>& labels, const std::string& category,
                                const QString& typeName, std::uint16_t iconId, const std::string& notes,
                                bool keepLocal, CImportNameCache* names = nullptr);
    // The same in two steps. First the record's texts sealed under the cipher
    // (values, the date in its one form, own labels, notes): it touches no
    // list, so rows may be sealed on other threads. values: the ten values
    // (missing ones read as empty). Then the sealed record linked and added
    // as MergeImportedItems adds it, with typeText in place of texts' first.
    static std::unique_ptr<CRecord> SealImportedTexts(const CBlowfish& cipher, std::span<const std::string> values,
                                                      const std::vector<std::string>& labels,
                                                      const std::string& notes);
    CRecord* AddImportedRecord(std::unique_ptr<CRecord> sealed, const std::string& typeText, std::uint16_t mask,
                               const std::vector<std::string>& labels, const std::string& category,
                               const QString& typeName, std::uint16_t iconId, bool keepLocal,
                               CImportNameCache* names = nullptr);

    // ---- master password and keys
    QString GetPassword() const;
    // Holds the password and stores its verifier (KEY2) when it differs from
    // the stored one. Nothing for an empty password. False when the info row
    // could not be written; the password is held all the same.
    bool SetPassword(const QString& password);
    bool CheckPassword(const QString& password) const;
    // A verifier was read from the file or set: CheckPassword can decide.
    bool HasVerifier() const;
    bool IsVerifierEqual(const Bytes& verifier) const;
    bool SetKey1(const QString& email);
    // KEY1 decrypted: the account e-mail in the ANSI code page, or empty.
    std::string GetKey1Email() const;
    // Re-encrypts every text under the new password and stores them with the
    // new verifier in one transaction. On false nothing changed, in the file
    // or in memory. A password that the code page cannot carry is refused.
    // A change made on this computer marks every item unsynced in the same
    // transaction: the cloud service holds them under the old key until
    // they go up again. A change taken over from another computer leaves
    // the marks, since the service already has that computer's copies.
    enum class EResync { KeepMarks, MarkAllUnsynced };
    bool ChangePassword(const QString& newPassword, EResync resync = EResync::KeepMarks);

    // ---- web-login analysis. The results are record identifiers.
    void AnalyzeWebLogins();
    void FindDuplicatePasswords();
    void FindWeakPasswords();
    void FindOldPasswords();
    int GetWebLoginCount() const;
    std::vector<CUID> GetDuplicateRecords() const;
    std::vector<CUID> GetWeakRecords() const;
    std::vector<CUID> GetOldRecords() const;
    // The records of those identifiers that are still in the wallet, in the
    // same order; valid while the caller holds LockItems().
    std::vector<CRecord*> ResolveRecords(const std::vector<CUID>& ids) const;

private:
    enum class ELoadState {
        NotLoaded, // not loaded yet: a new or untouched object
        Loaded,
        Failed,
    };

    void ClearItems();
    // The items leave their lists and are destroyed, records with their
    // attachment files.
    void DropItems(const std::vector<CCategoryItem*>& categories, const std::vector<CTypeItem*>& types,
                   const std::vector<CRecord*>& records);
    // Single items may be written: the wallet did not fail to load.
    bool MayWriteItems() const;
    // A handheld sync on another thread holds this file's turn.
    bool RefusedForHandheldSync() const;
    // Under the named mutex, one session, one transaction: commits only when
    // work answers true.
    bool WriteInOneTransaction(const std::function<bool(CSQLiteDBSession&)>& work);
    void ApplyNewPassword(const QString& password, const Bytes& verifier);

    mutable std::recursive_timed_mutex m_changesLock;
    mutable std::recursive_mutex m_itemsLock;
    CCategoryList m_categories;
    CTypesList m_types;
    CRecordList m_records;

    mutable std::mutex m_keysLock;
    std::int32_t m_version = kNewWalletVersion;
    SystemBytes m_key1;
    Bytes m_key2;
    QString m_password;

    QString m_path;
    std::unique_ptr<platform::NamedMutex> m_mutex;
    std::chrono::milliseconds m_mutexWait = kDefaultMutexWait;
    ELoadState m_loadState = ELoadState::NotLoaded;
    std::uint64_t m_loads = 0;
    EWalletFile m_fileState = EWalletFile::Missing;
    QString m_unwritableFolder;

    mutable std::mutex m_analysisLock;
    CWebLoginAnalysis m_analysis;

    bool m_defaultsCreated = false;
    // Records whose view count moved since a whole save last wrote them.
    std::unordered_set<CUID, CUIDHash> m_viewed;
};

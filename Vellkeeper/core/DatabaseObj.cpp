// CDatabaseObj: the process-wide instance, whole-wallet load and save, the
// info row and the temporary copy of the file.
#include "core/DatabaseObj.h"

#include "core/HandheldSyncTurn.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <ctime>
#include <thread>
#include <unordered_set>

#include "core/AppPrefMgr.h"
#include "core/CategoryItem.h"
#include "core/DatabaseCipher.h"
#include "core/FolderHelpers.h"
#include "core/INIAppPrefs.h"
#include "core/Log.h"
#include "core/PathHelpers.h"
#include "core/Record.h"
#include "core/SQLiteDBSession.h"
#include "core/SQLiteDBWrapper.h"
#include "core/TypeItem.h"
#include "platform/AtomicFile.h"
#include "platform/NamedMutex.h"

namespace {

std::mutex g_instanceLock;
std::shared_ptr<CDatabaseObj> g_instance;

std::shared_ptr<CDatabaseObj> CurrentInstance()
{
    std::lock_guard guard(g_instanceLock);
    return g_instance;
}

QString DefaultDatabasePath()
{
    auto manager = CAppPrefMgr::GetInstance();
    const QString folder =
        manager->HasCustomDataFolder() ? manager->GetPrefs()->GetDataFolder() : manager->GetRootFolder();
    return CombinePath(folder, QString::fromLatin1(CDatabaseObj::kDatabaseFileName));
}

void MakeFolderOf(const QString& path)
{
    const QString folder = GetFolderOfPath(path, false);
    if (!folder.isEmpty() && !PathExists(folder))
        CreateFolderPath(folder);
}

// A file or folder whose mode grants nobody a write is read-only here also
// for the super-user, whom access() lets write anything.
bool IsWritable(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st{};
    if (::stat(name.constData(), &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    return ::access(name.constData(), W_OK) == 0;
}

// Whether the file has a row in any item table; a table that exists but
// cannot be read counts as holding some.
bool FileHoldsItems(const QString& path)
{
    CSQLiteDBSession session(path, CSQLiteDBSession::Mode::Read);
    if (session.IsMissingFile())
        return false;
    CSQLiteDBWrapper* db = session.GetConnection();
    if (!session.IsOpen() || !db)
        return true;
    for (const char* table : {"CATEGORIESTABLE", "TYPESTABLE", "RECORDSTABLE"}) {
        const std::string sql = std::string("SELECT 1 FROM ") + table + " LIMIT 1;";
        sqlite3_stmt* stmt = nullptr;
        int rc = db->PrepareV2(sql.c_str(), -1, &stmt, nullptr);
        if (rc == SQLITE_OK)
            rc = db->Step(stmt);
        db->Finalize(stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE) {
            const std::string exists =
                std::string("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '") + table + "';";
            stmt = nullptr;
            rc = db->PrepareV2(exists.c_str(), -1, &stmt, nullptr);
            if (rc == SQLITE_OK)
                rc = db->Step(stmt);
            db->Finalize(stmt);
            if (rc != SQLITE_DONE)
                return true;
        }
    }
    return false;
}

} // namespace

// ---- instance

std::shared_ptr<CDatabaseObj> CDatabaseObj::GetInstance()
{
    if (auto current = CurrentInstance())
        return current;
    // Made outside the instance lock: the constructor takes the object's
    // item lock, and the password source takes the instance lock while a
    // caller holds an item lock, so the two are never taken in both orders.
    auto made = std::make_shared<CDatabaseObj>(DefaultDatabasePath());
    std::lock_guard guard(g_instanceLock);
    if (!g_instance) {
        g_instance = std::move(made);
        // The wallet key follows the password of the process-wide wallet,
        // whichever object that is at the time.
        SetDatabasePasswordSource([] {
            const auto wallet = CurrentInstance();
            return wallet ? wallet->GetPassword() : QString();
        });
    }
    return g_instance;
}

void CDatabaseObj::ReleaseInstance()
{
    std::shared_ptr<CDatabaseObj> last;
    {
        std::lock_guard guard(g_instanceLock);
        last.swap(g_instance);
    }
    // The object may go here, outside the lock the password source takes.
}

CDatabaseObj::CDatabaseObj(const QString& path)
    : m_path(path), m_mutex(std::make_unique<platform::NamedMutex>(platform::kDatabaseMutexName))
{
    MakeFolderOf(m_path);
    ReadDatabaseInfo();
}

CDatabaseObj::~CDatabaseObj() = default;

void CDatabaseObj::SetMutexWait(std::chrono::milliseconds wait)
{
    std::lock_guard guard(m_itemsLock);
    m_mutexWait = wait;
}

std::unique_lock<std::recursive_mutex> CDatabaseObj::LockItems() const
{
    return std::unique_lock<std::recursive_mutex>(m_itemsLock);
}

std::unique_lock<std::recursive_timed_mutex> CDatabaseObj::LockChanges() const
{
    return std::unique_lock<std::recursive_timed_mutex>(m_changesLock);
}

std::unique_lock<std::recursive_timed_mutex> CDatabaseObj::TryLockChanges(std::chrono::milliseconds wait) const
{
    std::unique_lock<std::recursive_timed_mutex> lock(m_changesLock, std::defer_lock);
    (void)lock.try_lock_for(wait);
    return lock;
}

bool CDatabaseObj::RefusedForHandheldSync() const
{
    if (!CHandheldSyncTurn::IsTakenElsewhere(GetPath()))
        return false;
    WriteLog("A handheld sync is writing the wallet; nothing else is written meanwhile.");
    return true;
}

std::unique_lock<std::recursive_timed_mutex> CDatabaseObj::WaitForWriteTurn() const
{
    std::chrono::milliseconds wait;
    {
        std::lock_guard guard(m_itemsLock);
        wait = m_mutexWait;
    }
    // In short steps: a handheld sync that takes the turn meanwhile refuses
    // this write rather than make it wait a whole conversation.
    const auto until = std::chrono::steady_clock::now() + wait;
    std::unique_lock<std::recursive_timed_mutex> lock(m_changesLock, std::defer_lock);
    for (;;) {
        if (RefusedForHandheldSync())
            return {};
        if (lock.try_lock_for(std::chrono::milliseconds(20)))
            return lock;
        if (std::chrono::steady_clock::now() >= until) {
            WriteLog("The wallet is being changed by another task; the write timed out.");
            return {};
        }
    }
}

QString CDatabaseObj::GetPath() const
{
    std::lock_guard guard(m_itemsLock);
    return m_path;
}

std::int32_t CDatabaseObj::GetVersion() const
{
    std::lock_guard guard(m_keysLock);
    return m_version;
}

std::uint64_t CDatabaseObj::GetLoadCount() const
{
    std::lock_guard guard(m_itemsLock);
    return m_loads;
}

bool CDatabaseObj::IsLoaded() const
{
    std::lock_guard guard(m_itemsLock);
    return m_loadState == ELoadState::Loaded;
}

bool CDatabaseObj::IsReadOnly() const
{
    const QString path = GetPath();
    if (QFileInfo::exists(path))
        return !IsWritable(path);
    const QString folder = GetFolderOfPath(path, false);
    return !IsWritable(folder.isEmpty() ? QStringLiteral(".") : folder);
}

bool CDatabaseObj::CanSaveWhole() const
{
    std::lock_guard guard(m_itemsLock);
    // A wallet that did not read the file would drop every row it did not
    // read. Only a new file, or one without items, may be written unread.
    if (m_loadState == ELoadState::Failed ||
        (m_loadState == ELoadState::NotLoaded && FileHoldsItems(m_path))) {
        WriteLog("The wallet was not read completely; it is not saved over.");
        return false;
    }
    if (IsReadOnly()) {
        WriteLog("The wallet file may not be written.");
        return false;
    }
    return true;
}

void CDatabaseObj::DropItems(const std::vector<CCategoryItem*>& categories, const std::vector<CTypeItem*>& types,
                             const std::vector<CRecord*>& records)
{
    std::unordered_set<const CBaseItem*> drop;
    drop.reserve(categories.size() + types.size() + records.size());
    for (CRecord* record : records) {
        if (record->HasAttachment())
            record->DeleteAttachment();
        drop.insert(record);
    }
    drop.insert(types.begin(), types.end());
    drop.insert(categories.begin(), categories.end());
    const auto dropped = [&drop](const CBaseItem& item) { return drop.count(&item) != 0; };
    m_records.DeleteIf(dropped);
    m_types.DeleteIf(dropped);
    m_categories.DeleteIf(dropped);
    std::lock_guard guard(m_analysisLock);
    m_analysis.Clear();
}

void CDatabaseObj::ClearItems()
{
    m_viewed.clear();
    m_records.DeleteAll();
    m_types.DeleteAll();
    m_categories.DeleteAll();
    std::lock_guard guard(m_analysisLock);
    m_analysis.Clear();
}

// ---- whole wallet

int CDatabaseObj::OpenDatabase(int /*flag*/)
{
    std::lock_guard guard(m_itemsLock);
    MakeFolderOf(m_path);
    const int result = Load();
    auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    m_records.Sort(prefs->GetSortColumn(), prefs->GetSortDescending() != 0);
    return result;
}

int CDatabaseObj::Clear(bool reReadInfo)
{
    std::lock_guard guard(m_itemsLock);
    if (reReadInfo)
        ReadDatabaseInfo();
    ClearItems();
    return 0;
}

int CDatabaseObj::Load()
{
    std::lock_guard guard(m_itemsLock);
    ++m_loads;
    // Emptied before the wait, so a load that times out leaves no stale items.
    Clear(true);
    m_loadState = ELoadState::Failed;
    m_unwritableFolder.clear();
    platform::NamedMutexLock lock(*m_mutex, m_mutexWait);
    if (!lock) {
        if (lock.Result() == platform::NamedMutex::EResult::NoLockFile) {
            // Without its lock file the wallet cannot be guarded against
            // other writers: waiting longer would not help.
            const std::string folder = m_mutex->LockFolder();
            m_unwritableFolder = folder.empty() ? QString() : QFile::decodeName(QByteArray::fromStdString(folder));
            WriteLog("The wallet was not loaded: the database lock file could not be made in \"" + folder + "\".");
            return kLoadFolderNotWritable;
        }
        WriteLog("The wallet was not loaded: the database mutex was not obtained in time.");
        return kLoadTimedOut;
    }
    CSQLiteDBSession session(m_path, CSQLiteDBSession::Mode::Read);
    m_fileState = session.FileState();
    if (!session.IsOpen()) {
        switch (m_fileState) {
        case EWalletFile::Missing: {
            // A new wallet, unless it could never be made where it belongs.
            const QString folder = GetFolderOfPath(m_path, false);
            if (!folder.isEmpty() && (!QFileInfo(folder).isDir() || !IsWritable(folder))) {
                m_unwritableFolder = folder;
                WriteLog("The wallet was not loaded: its folder cannot be made or written.");
                return kLoadFolderNotWritable;
            }
            m_loadState = ELoadState::Loaded;
            return 0;
        }
        case EWalletFile::Empty:
        case EWalletFile::NotAWallet:
        case EWalletFile::Damaged:
            WriteLog("The wallet file is empty, damaged or not a wallet; it was not read and will not be written.");
            return kLoadNotAWallet;
        case EWalletFile::LinkToNothing:
            WriteLog("The wallet's path is a link to a file that does not exist; nothing is written through it.");
            return kLoadNotAWallet;
        default:
            return kLoadNotOpened;
        }
    }
    const bool complete = session.ReadItems(m_categories, m_types, m_records);
    if (!complete) {
        WriteLog("The wallet was read only in part; it will not be saved over.");
        return kLoadIncomplete;
    }
    m_loadState = ELoadState::Loaded;
    return 0;
}

EWalletFile CDatabaseObj::GetFileState() const
{
    std::lock_guard guard(m_itemsLock);
    return m_fileState;
}

EWalletFile CDatabaseObj::CheckFile() const
{
    return CSQLiteDBSession(GetPath(), CSQLiteDBSession::Mode::Read).FileState();
}

EWalletFile CDatabaseObj::CheckEveryRow() const
{
    return CSQLiteDBSession(GetPath(), CSQLiteDBSession::Mode::Read).ReadEveryRow();
}

QString CDatabaseObj::GetUnwritableFolder() const
{
    std::lock_guard guard(m_itemsLock);
    return m_unwritableFolder;
}

bool CDatabaseObj::MayWriteItems() const
{
    if (RefusedForHandheldSync())
        return false;
    if (m_loadState != ELoadState::Failed)
        return true;
    // Rows written beside ones that were never read would make a wallet that
    // matches neither the file nor memory.
    WriteLog("The wallet did not load; no item is written.");
    return false;
}

bool CDatabaseObj::ReadDatabaseInfo()
{
    CSQLiteDBSession session(GetPath(), CSQLiteDBSession::Mode::Read);
    if (!session.IsOpen())
        return false;
    std::int32_t version = 0;
    Bytes key1;
    Bytes key2;
    if (!session.ReadDatabaseInfo(version, key1, key2))
        return false;
    std::lock_guard guard(m_keysLock);
    m_version = version;
    m_key1.Assign(key1);
    m_key2.Assign(key2);
    return true;
}

bool CDatabaseObj::WriteDatabaseInfo()
{
    std::int32_t version;
    SystemBytes key1;
    Bytes key2;
    {
        std::lock_guard guard(m_keysLock);
        version = m_version;
        key1.Assign(m_key1);
        key2.Assign(m_key2);
    }
    CSQLiteDBSession session(GetPath(), CSQLiteDBSession::Mode::Write);
    return session.IsOpen() && session.WriteDatabaseInfo(version, key1, key2);
}

bool CDatabaseObj::WriteInOneTransaction(const std::function<bool(CSQLiteDBSession&)>& work)
{
    platform::NamedMutexLock lock(*m_mutex, m_mutexWait);
    if (!lock) {
        WriteLog("The wallet was not saved: the database mutex was not obtained in time.");
        return false;
    }
    CSQLiteDBSession session(m_path, CSQLiteDBSession::Mode::Write);
    if (!session.IsOpen() || !session.BeginTransaction())
        return false;
    const bool ok = work(session);
    return session.EndTransaction(ok) && ok;
}

bool CDatabaseObj::Save()
{
    const auto turn = WaitForWriteTurn();
    if (!turn.owns_lock())
        return false;
    std::lock_guard guard(m_itemsLock);
    if (!CanSaveWhole())
        return false;
    const bool saved = WriteInOneTransaction([this](CSQLiteDBSession& session) {
        return session.DeleteAllRows() && session.InsertAllCategories(m_categories) &&
               session.InsertAllTypes(m_types) && session.InsertAllRecords(m_records);
    });
    if (saved)
        m_viewed.clear();
    return saved;
}

bool CDatabaseObj::SaveAddedItems(const std::vector<CCategoryItem*>& categories,
                                  const std::vector<CTypeItem*>& types, const std::vector<CRecord*>& records,
                                  const std::function<void()>& whileWriting)
{
    const auto turn = WaitForWriteTurn();
    std::lock_guard guard(m_itemsLock);
    if (!turn.owns_lock() || !CanSaveWhole()) {
        DropItems(categories, types, records);
        return false;
    }
    std::vector<CRecord*> viewed;
    if (!m_viewed.empty()) {
        for (int i = 0; i < m_records.GetCount(); ++i) {
            auto* record = static_cast<CRecord*>(m_records.GetAt(i));
            if (m_viewed.count(record->GetUID()))
                viewed.push_back(record);
        }
    }
    // The lists are walked no more from here on; the write only reads the
    // items it was given.
    std::jthread alongside;  // joined before the lock is let go
    if (whileWriting)
        alongside = std::jthread(whileWriting);
    const bool saved = WriteInOneTransaction([&](CSQLiteDBSession& session) {
        // Within SQLite's own page cache: a larger one takes fresh memory
        // for every page the new rows touch in a large wallet's indexes,
        // which costs more than the pages SQLite writes out before the commit.
        // Every write makes the three item tables together.
        if (!session.CreateCategoriesTable() || !session.CreateTypesTable() || !session.CreateRecordsTable())
            return false;
        for (CRecord* record : viewed)
            if (!session.ReplaceRecordRow(record))
                return false;
        return session.InsertCategories(categories) && session.InsertTypes(types) && session.InsertRecords(records);
    });
    if (alongside.joinable())
        alongside.join();
    if (!saved) {
        // Memory shows what the file holds.
        DropItems(categories, types, records);
        return false;
    }
    m_viewed.clear();
    return true;
}

void CDatabaseObj::NoteViewCountChanged(const CUID& record)
{
    std::lock_guard guard(m_itemsLock);
    m_viewed.insert(record);
}

bool CDatabaseObj::SaveToPath(const QString& path)
{
    std::lock_guard guard(m_itemsLock);
    m_path = path;
    MakeFolderOf(m_path);
    return Save();
}

void CDatabaseObj::SetPath(const QString& path)
{
    std::lock_guard guard(m_itemsLock);
    m_path = path;
}

bool CDatabaseObj::CopyFileTo(const QString& path)
{
    std::lock_guard guard(m_itemsLock);
    platform::NamedMutexLock lock(*m_mutex, m_mutexWait);
    if (!lock)
        return false;
    // A read transaction keeps writers of other sessions from committing
    // while the bytes are copied.
    CSQLiteDBSession session(m_path, CSQLiteDBSession::Mode::Read);
    if (!session.IsOpen() || !session.BeginTransaction())
        return false;
    std::int32_t version = 0;
    Bytes key1;
    Bytes key2;
    session.ReadDatabaseInfo(version, key1, key2);
    const bool ok =
        platform::CopyFileAtomically(QFile::encodeName(m_path).toStdString(), QFile::encodeName(path).toStdString());
    session.EndTransaction(false);
    return ok;
}

bool CDatabaseObj::TakeTempBackup()
{
    std::lock_guard guard(m_itemsLock);
    return CopyFileTo(m_path + QStringLiteral(".bak"));
}

bool CDatabaseObj::RestoreTempBackup()
{
    std::lock_guard guard(m_itemsLock);
    const QString backup = m_path + QStringLiteral(".bak");
    if (!QFileInfo::exists(backup))
        return false;
    platform::NamedMutexLock lock(*m_mutex, m_mutexWait);
    if (!lock)
        return false;
    const QString journal = m_path + QStringLiteral("-journal");
    if (QFileInfo::exists(m_path)) {
        // Waits for writers of other connections and settles a journal the
        // live file has. The connection is closed before the copy takes the
        // file's name: it would go on with the replaced file.
        CSQLiteDBWrapper db(m_path, SQLITE_OPEN_READWRITE);
        const int rc = db.IsOpen() ? db.Exec("BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr) : SQLITE_CANTOPEN;
        if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED)
            return false;
        if (rc == SQLITE_OK)
            db.Exec("ROLLBACK;", nullptr, nullptr, nullptr);
    }
    // What is left belongs to a file that could not be read, and is replaced
    // now; played into the copy it would damage it.
    if (QFileInfo::exists(journal) && !QFile::remove(journal))
        return false;
    if (!platform::CopyFileAtomically(QFile::encodeName(backup).toStdString(), QFile::encodeName(m_path).toStdString()))
        return false;
    // The wallet now is the copy: its keys are the copy's.
    CSQLiteDBSession reopened(m_path, CSQLiteDBSession::Mode::Read);
    if (!reopened.IsOpen())
        return false;
    std::int32_t version = 0;
    Bytes key1;
    Bytes key2;
    if (reopened.ReadDatabaseInfo(version, key1, key2)) {
        std::lock_guard keys(m_keysLock);
        m_version = version;
        m_key1.Assign(key1);
        m_key2.Assign(key2);
    }
    return true;
}

bool CDatabaseObj::CreateDefaultContent()
{
    const auto turn = WaitForWriteTurn();
    if (!turn.owns_lock())
        return false;
    std::lock_guard guard(m_itemsLock);
    if (m_defaultsCreated)
        return true;
    m_defaultsCreated = true;
    m_categories.CreateDefaults();
    m_types.CreateDefaults();
    return Save();
}

bool CDatabaseObj::DeleteAllItems()
{
    const auto turn = WaitForWriteTurn();
    if (!turn.owns_lock())
        return false;
    std::lock_guard guard(m_itemsLock);
    if (IsReadOnly())
        return false;
    const bool ok = WriteInOneTransaction([](CSQLiteDBSession& session) { return session.DeleteAllRows(); });
    if (!ok)
        return false;
    ClearItems();
    // The file now holds exactly what memory holds.
    m_loadState = ELoadState::Loaded;
    return true;
}

namespace {

struct SMarks
{
    CBaseItem* item;
    std::uint32_t flags;
    std::int32_t timeStamp;
};

// Marks every item of the lists deleted, not synced and stamped now; answers
// what they were.
std::vector<SMarks> MarkDeleted(std::initializer_list<CBaseList*> lists)
{
    std::vector<SMarks> before;
    const auto now = static_cast<std::int32_t>(std::time(nullptr));
    for (CBaseList* list : lists) {
        for (int i = 0; i < list->GetCount(); ++i) {
            CBaseItem* item = list->GetAt(i);
            before.push_back({item, item->GetFlags(), item->GetTimeStamp()});
            item->SetDeleted(true);
            item->SetSynced(false);
            item->SetTimeStamp(now);
        }
    }
    return before;
}

void PutBackMarks(const std::vector<SMarks>& before)
{
    for (const SMarks& marks : before) {
        marks.item->SetFlags(marks.flags);
        marks.item->SetTimeStamp(marks.timeStamp);
    }
}

} // namespace

bool CDatabaseObj::MarkAllItemsDeleted()
{
    const auto turn = WaitForWriteTurn();
    if (!turn.owns_lock())
        return false;
    std::lock_guard guard(m_itemsLock);
    const std::vector<SMarks> before = MarkDeleted({&m_categories, &m_types, &m_records});
    if (Save())
        return true;
    PutBackMarks(before);
    return false;
}

bool CDatabaseObj::ReplaceAllItems(const std::function<bool()>& fill)
{
    // The item lock is held throughout: no reader, writer or sync sees the
    // wallet half replaced.
    const auto turn = WaitForWriteTurn();
    if (!turn.owns_lock())
        return false;
    std::lock_guard guard(m_itemsLock);
    if (!CanSaveWhole())
        return false;
    const std::vector<SMarks> before = MarkDeleted({&m_records});
    const auto itemsOf = [](const CBaseList& list) {
        std::unordered_set<const CBaseItem*> items;
        for (int i = 0; i < list.GetCount(); ++i)
            items.insert(list.GetAt(i));
        return items;
    };
    const std::unordered_set<const CBaseItem*> hadTypes = itemsOf(m_types), hadCategories = itemsOf(m_categories);
    if (fill() && Save())
        return true;

    std::unordered_set<const CBaseItem*> had;
    had.reserve(before.size());
    for (const SMarks& marks : before)
        had.insert(marks.item);
    const auto added = [&had](const CBaseItem& item) { return !had.count(&item); };
    for (int i = 0; i < m_records.GetCount(); ++i) {
        auto* record = static_cast<CRecord*>(m_records.GetAt(i));
        if (added(*record) && record->HasAttachment())
            record->DeleteAttachment();
    }
    m_records.DeleteIf(added);
    m_types.DeleteIf([&hadTypes](const CBaseItem& item) { return !hadTypes.count(&item); });
    m_categories.DeleteIf([&hadCategories](const CBaseItem& item) { return !hadCategories.count(&item); });
    PutBackMarks(before);
    std::lock_guard analysis(m_analysisLock);
    m_analysis.Clear();
    return false;
}

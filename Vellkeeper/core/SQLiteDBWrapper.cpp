/*
 * Forwards calls to an SQLite library that is loaded at run time, looking up each function by name
 * the first time it is needed. The constructor opens the database, narrows the file's permissions
 * and sets the connection's durability options. The forwarding methods get their pointer from
 * Bound, which loads the library on demand, and answer a fixed fallback value when there is none.
 * Prepare, Exec, ErrMsg and Mprintf also open the connection when no handle exists, while
 * statement and column calls need only the statement. Statements must be finalized before the
 * connection is closed, and the connection is closed before the library is unloaded.
 */
#include "core/SQLiteDBWrapper.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/Log.h"


namespace {

// Guards g_libraryName only; the failure handler is atomic and needs no lock.
std::mutex g_settingsLock;
std::string g_libraryName = "libsqlite3.so.0";
std::atomic<CSQLiteDBWrapper::LoadFailureHandler> g_loadFailureHandler{nullptr};

void LogEntry(const std::string& text)
{
    WriteLog(text);
}

}  // namespace

void CSQLiteDBWrapper::SetLoadFailureHandler(LoadFailureHandler handler)
{
    g_loadFailureHandler.store(handler);
}

// Affects loads that start afterwards; a wrapper that already holds a loaded library keeps using
// it.
void CSQLiteDBWrapper::SetLibraryName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(g_settingsLock);
    g_libraryName = name;
}

std::string CSQLiteDBWrapper::LibraryName()
{
    std::lock_guard<std::mutex> lock(g_settingsLock);
    return g_libraryName;
}

CSQLiteDBWrapper::CSQLiteDBWrapper(const QString& path, int openFlags)
    : m_path(path.toUtf8().toStdString()), m_openFlags(openFlags)
{
    if (Open() != SQLITE_OK)
        return;
    KeepPrivate();
    // A wallet must survive a crash in the middle of a save: the rollback
    // journal stays on disk and every commit waits for the disk. Writers on
    // other connections are waited for instead of failing at once.
    BusyTimeout(kBusyTimeoutMs);
    RunPragma("PRAGMA synchronous = FULL;");
    // Asks SQLite to keep temporary tables and indexes in memory, so rows from the wallet are not
    // spilled to temporary files.
    RunPragma("PRAGMA temp_store = MEMORY;");
    RunPragma("PRAGMA journal_mode = DELETE;");
}

CSQLiteDBWrapper::~CSQLiteDBWrapper()
{
    // The close function lives inside the library, so the handle has to go before Unload. SQLite
    // refuses to close a connection that still has unfinalized statements.
    if (m_db) {
        if (auto fn = Bound(m_close, "sqlite3_close"))
            fn(m_db);
        m_db = nullptr;
    }
    m_library.Unload();
}

void CSQLiteDBWrapper::KeepPrivate()
{
    // The file holds secrets: the user's alone, whatever the umask made it.
    // SQLite gives a journal the mode of its database file. Only bits are
    // taken away, so a file made read-only stays so.
    struct stat st{};
    // The mask drops the group and other bits along with the file type: 0644 becomes 0600, and
    // 0444 becomes 0400. A file with none of those bits set is not touched.
    if (::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
        ::chmod(m_path.c_str(), st.st_mode & 07700);
}

void CSQLiteDBWrapper::RunPragma(const char* sql)
{
    char* error = nullptr;
    auto fn = Bound(m_exec, "sqlite3_exec");
    const int rc = fn ? fn(m_db, sql, nullptr, nullptr, &error) : -1;
    if (rc != SQLITE_OK)
        LogEntry(error ? error : "");
    // SQLite allocated the message, so it must go back through sqlite3_free, not the C++ heap.
    if (error)
        Free(error);
}

int CSQLiteDBWrapper::LoadLibrary()
{
    if (m_library.Load(LibraryName())) {
        // Nothing here asks SQLite how much memory it holds; without that
        // count its allocations take no process-wide lock, so connections
        // reading on several threads do not queue on one another. It can
        // only be set before the library's first use in the process.
        static std::once_flag configured;
        // Runs once per process however many wrappers load the library. The result is ignored: if
        // SQLite is already initialized it rejects the setting and simply keeps counting memory.
        std::call_once(configured, [this] {
            int (*config)(int, ...) = nullptr;
            if (void* symbol = m_library.Symbol("sqlite3_config")) {
                std::memcpy(&config, &symbol, sizeof config);
                config(SQLITE_CONFIG_MEMSTATUS, 0);
            }
        });
        return 1;
    }
    const char* text = "Failed to load sqlite3 library";
    if (auto handler = g_loadFailureHandler.load())
        handler(text, "Error in loading library");
    else
        LogEntry(text);
    return -1;
}

// Returns the pointer cached in the cell, looking it up on first use. The cell's type must match
// the named function, since nothing checks the signature. A failed lookup leaves the cell null, so
// the next call tries again; likewise each call retries a failed library load and reports it
// again.
template <typename Fn>
Fn CSQLiteDBWrapper::Bound(Fn& cell, const char* name)
{
    if (!m_library.IsLoaded())
        LoadLibrary();
    if (!m_library.IsLoaded())
        return nullptr;
    if (!cell) {
        void* symbol = m_library.Symbol(name);
        static_assert(sizeof(symbol) == sizeof(cell));
        // Copies the bits because standard C++ does not guarantee a cast from an object pointer to
        // a function pointer; the assertion above ensures the sizes agree.
        std::memcpy(&cell, &symbol, sizeof(cell));
    }
    return cell;
}

int CSQLiteDBWrapper::Open()
{
    // Refuses an empty path, which SQLite would take as a request for a temporary database, and a
    // path of one byte.
    if (m_path.size() < 2)
        return m_openResult = -1;
    if (m_db)
        Close();  // a handle left by a failed open is released before the next
    auto fn = Bound(m_open_v2, "sqlite3_open_v2");
    // SQLite usually hands back a handle even when opening fails. It is kept so the error can be
    // read from it, and released by the next Open or by the destructor.
    const int rc = fn ? fn(m_path.c_str(), &m_db, m_openFlags, nullptr) : -1;
    m_openResult = rc;
    if (rc == SQLITE_OK)
        return rc;
    LogEntry(m_path);
    const int extended = ExtendedErrCode();
    const char* message = nullptr;
    if (m_db) {
        if (auto em = Bound(m_errmsg, "sqlite3_errmsg"))
            message = em(m_db);
    }
    char line[64];
    // With no library, for example, rc is -1 and there is no handle, so the entry reads " - -1 :
    // 0" with no message before it.
    std::snprintf(line, sizeof line, " - %d : %d", rc, extended);
    LogEntry(std::string(message ? message : "") + line);
    return rc;
}

int CSQLiteDBWrapper::Close()
{
    if (!m_db)
        return -1;
    auto fn = Bound(m_close, "sqlite3_close");
    const int rc = fn ? fn(m_db) : -1;
    // The handle is forgotten whatever the close returned, so a later call that needs a connection
    // opens a new one.
    m_db = nullptr;
    m_openResult = -1;
    return rc;
}

// The text is allocated by SQLite and the caller releases it with Free. The format also takes
// SQLite's own conversions, such as %q, which doubles single quotes for use inside an SQL literal.
char* CSQLiteDBWrapper::Mprintf(const char* format, ...)
{
    if (!m_db)
        Open();
    if (!m_db)
        return nullptr;
    auto fn = Bound(m_vmprintf, "sqlite3_vmprintf");
    if (!fn)
        return nullptr;
    va_list args;
    va_start(args, format);
    char* text = fn(format, args);
    va_end(args);
    return text;
}

// On success the caller owns the statement and ends it with Finalize. A negative byte count makes
// SQLite read up to the terminating zero.
int CSQLiteDBWrapper::PrepareV2(const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail)
{
    if (!m_db)
        Open();
    if (!m_db)
        return -1;
    auto fn = Bound(m_prepare_v2, "sqlite3_prepare_v2");
    return fn ? fn(m_db, sql, bytes, stmt, tail) : -1;
}

// The length is in bytes, not characters: ten UTF-16 units are 20.
int CSQLiteDBWrapper::Prepare16V2(const void* sql, int bytes, sqlite3_stmt** stmt, const void** tail)
{
    if (!m_db)
        Open();
    if (!m_db)
        return -1;
    auto fn = Bound(m_prepare16_v2, "sqlite3_prepare16_v2");
    return fn ? fn(m_db, sql, bytes, stmt, tail) : -1;
}

// A message stored through errmsg belongs to the caller, who releases it with Free.
int CSQLiteDBWrapper::Exec(const char* sql, int (*callback)(void*, int, char**, char**), void* arg,
                           char** errmsg)
{
    if (!m_db)
        Open();
    if (!m_db)
        return -1;
    auto fn = Bound(m_exec, "sqlite3_exec");
    return fn ? fn(m_db, sql, callback, arg, errmsg) : -1;
}

// The text belongs to SQLite and may be overwritten by the next call on this connection, so copy
// it if it must last.
const char* CSQLiteDBWrapper::ErrMsg()
{
    if (!m_db)
        Open();
    if (!m_db)
        return nullptr;
    auto fn = Bound(m_errmsg, "sqlite3_errmsg");
    return fn ? fn(m_db) : nullptr;
}

// Answers SQLITE_ROW while there are rows and SQLITE_DONE at the end; -1 means the function could
// not be found.
int CSQLiteDBWrapper::Step(sqlite3_stmt* stmt)
{
    auto fn = Bound(m_step, "sqlite3_step");
    return fn ? fn(stmt) : -1;
}

// Bound values survive a reset; ClearBindings sets them back to NULL.
int CSQLiteDBWrapper::Reset(sqlite3_stmt* stmt)
{
    auto fn = Bound(m_reset, "sqlite3_reset");
    return fn ? fn(stmt) : -1;
}

int CSQLiteDBWrapper::ClearBindings(sqlite3_stmt* stmt)
{
    auto fn = Bound(m_clear_bindings, "sqlite3_clear_bindings");
    return fn ? fn(stmt) : -1;
}

int CSQLiteDBWrapper::Finalize(sqlite3_stmt* stmt)
{
    auto fn = Bound(m_finalize, "sqlite3_finalize");
    return fn ? fn(stmt) : 0;
}

void* CSQLiteDBWrapper::Malloc(int bytes)
{
    auto fn = Bound(m_malloc, "sqlite3_malloc");
    return fn ? fn(bytes) : nullptr;
}

// When SQLite cannot grow the block it returns null and the old block stays valid, so keep the old
// pointer until the result is checked.
void* CSQLiteDBWrapper::Realloc(void* p, int bytes)
{
    auto fn = Bound(m_realloc, "sqlite3_realloc");
    return fn ? fn(p, bytes) : nullptr;
}

void CSQLiteDBWrapper::Free(void* p)
{
    if (auto fn = Bound(m_free, "sqlite3_free"))
        fn(p);
}

// Parameter indexes start at 1, whereas the column numbers below start at 0. With SQLITE_STATIC
// the data must outlive its binding; SQLITE_TRANSIENT makes SQLite take its own copy.
int CSQLiteDBWrapper::BindBlob(sqlite3_stmt* stmt, int index, const void* data, int bytes,
                               void (*destructor)(void*))
{
    auto fn = Bound(m_bind_blob, "sqlite3_bind_blob");
    return fn ? fn(stmt, index, data, bytes, destructor) : 0;
}

int CSQLiteDBWrapper::BindText(sqlite3_stmt* stmt, int index, const char* text, int bytes,
                               void (*destructor)(void*))
{
    auto fn = Bound(m_bind_text, "sqlite3_bind_text");
    return fn ? fn(stmt, index, text, bytes, destructor) : 0;
}

int CSQLiteDBWrapper::BindText16(sqlite3_stmt* stmt, int index, const void* text, int bytes,
                                 void (*destructor)(void*))
{
    auto fn = Bound(m_bind_text16, "sqlite3_bind_text16");
    return fn ? fn(stmt, index, text, bytes, destructor) : 0;
}

int CSQLiteDBWrapper::BindInt(sqlite3_stmt* stmt, int index, int value)
{
    auto fn = Bound(m_bind_int, "sqlite3_bind_int");
    return fn ? fn(stmt, index, value) : 0;
}

int CSQLiteDBWrapper::BindInt64(sqlite3_stmt* stmt, int index, sqlite3_int64 value)
{
    auto fn = Bound(m_bind_int64, "sqlite3_bind_int64");
    return fn ? fn(stmt, index, value) : 0;
}

int CSQLiteDBWrapper::BindDouble(sqlite3_stmt* stmt, int index, double value)
{
    auto fn = Bound(m_bind_double, "sqlite3_bind_double");
    return fn ? fn(stmt, index, value) : 0;
}

int CSQLiteDBWrapper::BindNull(sqlite3_stmt* stmt, int index)
{
    auto fn = Bound(m_bind_null, "sqlite3_bind_null");
    return fn ? fn(stmt, index) : 0;
}

int CSQLiteDBWrapper::BindValue(sqlite3_stmt* stmt, int index, const sqlite3_value* value)
{
    auto fn = Bound(m_bind_value, "sqlite3_bind_value");
    return fn ? fn(stmt, index, value) : 0;
}

int CSQLiteDBWrapper::BindZeroBlob(sqlite3_stmt* stmt, int index, int bytes)
{
    auto fn = Bound(m_bind_zeroblob, "sqlite3_bind_zeroblob");
    return fn ? fn(stmt, index, bytes) : 0;
}

// The pointer holds only until the statement is stepped, reset or finalized, or the column is
// converted to another type. A zero-length blob also gives null.
const void* CSQLiteDBWrapper::ColumnBlob(sqlite3_stmt* stmt, int column)
{
    auto fn = Bound(m_column_blob, "sqlite3_column_blob");
    return fn ? fn(stmt, column) : nullptr;
}

int CSQLiteDBWrapper::ColumnBytes(sqlite3_stmt* stmt, int column)
{
    auto fn = Bound(m_column_bytes, "sqlite3_column_bytes");
    return fn ? fn(stmt, column) : 0;
}

int CSQLiteDBWrapper::ColumnBytes16(sqlite3_stmt* stmt, int column)
{
    auto fn = Bound(m_column_bytes16, "sqlite3_column_bytes16");
    return fn ? fn(stmt, column) : 0;
}

int CSQLiteDBWrapper::ColumnInt(sqlite3_stmt* stmt, int column)
{
    auto fn = Bound(m_column_int, "sqlite3_column_int");
    return fn ? fn(stmt, column) : 0;
}

sqlite3_int64 CSQLiteDBWrapper::ColumnInt64(sqlite3_stmt* stmt, int column)
{
    auto fn = Bound(m_column_int64, "sqlite3_column_int64");
    return fn ? fn(stmt, column) : 0;
}

double CSQLiteDBWrapper::ColumnDouble(sqlite3_stmt* stmt, int column)
{
    auto fn = Bound(m_column_double, "sqlite3_column_double");
    return fn ? fn(stmt, column) : 0.0;
}

const unsigned char* CSQLiteDBWrapper::ColumnText(sqlite3_stmt* stmt, int column)
{
    auto fn = Bound(m_column_text, "sqlite3_column_text");
    return fn ? fn(stmt, column) : nullptr;
}

QString CSQLiteDBWrapper::ColumnText16(sqlite3_stmt* stmt, int column)
{
    auto fn = Bound(m_column_text16, "sqlite3_column_text16");
    if (!fn)
        return QString();
    const void* text = fn(stmt, column);
    if (!text)
        return QString();
    // The byte count must be read after the text, which may convert it.
    const int bytes = ColumnBytes16(stmt, column);
    // The length is wanted in 16-bit units, so 10 bytes make 5. The QString holds its own copy and
    // outlives the next step.
    return QString::fromUtf16(static_cast<const char16_t*>(text), bytes / 2);
}

// Ask for the type before reading the value, because a converting read leaves it undefined.
int CSQLiteDBWrapper::ColumnType(sqlite3_stmt* stmt, int column)
{
    auto fn = Bound(m_column_type, "sqlite3_column_type");
    return fn ? fn(stmt, column) : SQLITE_NULL;
}

int CSQLiteDBWrapper::ColumnCount(sqlite3_stmt* stmt)
{
    auto fn = Bound(m_column_count, "sqlite3_column_count");
    return fn ? fn(stmt) : 0;
}

sqlite3_value* CSQLiteDBWrapper::ColumnValue(sqlite3_stmt* stmt, int column)
{
    auto fn = Bound(m_column_value, "sqlite3_column_value");
    return fn ? fn(stmt, column) : nullptr;
}

// Unlike PrepareV2, this does not open a missing connection. The row is a rowid, and flags of 0
// open the blob for reading only.
int CSQLiteDBWrapper::BlobOpen(const char* dbName, const char* table, const char* column, sqlite3_int64 row,
                               int flags, sqlite3_blob** blob)
{
    if (!m_db)
        return -1;
    auto fn = Bound(m_blob_open, "sqlite3_blob_open");
    return fn ? fn(m_db, dbName, table, column, row, flags, blob) : -1;
}

int CSQLiteDBWrapper::BlobBytes(sqlite3_blob* blob)
{
    auto fn = Bound(m_blob_bytes, "sqlite3_blob_bytes");
    return fn ? fn(blob) : -1;
}

// The range must lie inside the blob; SQLite reads nothing and returns an error if offset plus
// bytes passes its end.
int CSQLiteDBWrapper::BlobRead(sqlite3_blob* blob, void* buffer, int bytes, int offset)
{
    auto fn = Bound(m_blob_read, "sqlite3_blob_read");
    return fn ? fn(blob, buffer, bytes, offset) : -1;
}

int CSQLiteDBWrapper::BlobClose(sqlite3_blob* blob)
{
    auto fn = Bound(m_blob_close, "sqlite3_blob_close");
    return fn ? fn(blob) : -1;
}

int CSQLiteDBWrapper::ExtendedResultCodes(int on)
{
    if (!m_db)
        return 0;
    auto fn = Bound(m_extended_result_codes, "sqlite3_extended_result_codes");
    return fn ? fn(m_db, on) : 0;
}

int CSQLiteDBWrapper::ExtendedErrCode()
{
    if (!m_db)
        return 0;
    auto fn = Bound(m_extended_errcode, "sqlite3_extended_errcode");
    return fn ? fn(m_db) : 0;
}

// Suits only options that take an int and report their state through an int pointer. For on/off
// options a negative value asks without changing, so the answer is 0 or 1, or -1 on failure.
int CSQLiteDBWrapper::DbConfigFlag(int option, int value)
{
    if (!m_db)
        return -1;
    auto fn = Bound(m_db_config, "sqlite3_db_config");
    int state = -1;
    if (!fn || fn(m_db, option, value, &state) != SQLITE_OK)
        return -1;
    return state;
}

// A nonzero answer from the handler interrupts the running statement. A connection has one
// handler, so a new one replaces the last, and an instruction count below 1 removes it.
void CSQLiteDBWrapper::ProgressHandler(int instructions, int (*handler)(void*), void* context)
{
    if (!m_db)
        return;
    if (auto fn = Bound(m_progress_handler, "sqlite3_progress_handler"))
        fn(m_db, instructions, handler, context);
}

// Answers the previous limit; a negative value reads it without changing it.
int CSQLiteDBWrapper::Limit(int id, int value)
{
    if (!m_db)
        return -1;
    auto fn = Bound(m_limit, "sqlite3_limit");
    return fn ? fn(m_db, id, value) : -1;
}

// Zero or less turns waiting off, so a locked database then fails at once with SQLITE_BUSY.
int CSQLiteDBWrapper::BusyTimeout(int milliseconds)
{
    if (!m_db)
        return -1;
    auto fn = Bound(m_busy_timeout, "sqlite3_busy_timeout");
    return fn ? fn(m_db, milliseconds) : -1;
}

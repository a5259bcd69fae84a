// One connection to one SQLite database file, through the SQLite library
// loaded at run time. The only road to SQLite in the program.
#pragma once

#include <sqlite3.h>

#include <QString>
#include <cstdarg>
#include <string>

#include "platform/SharedLibrary.h"

class CSQLiteDBWrapper
{
public:
    // Opens the file at once and prepares the connection for safe writing
    // (journal on disk, full sync, a busy wait). Never fails towards the
    // caller: a failed open shows in the results of later calls and IsOpen().
    CSQLiteDBWrapper(const QString& path, int openFlags);
    virtual ~CSQLiteDBWrapper();
    CSQLiteDBWrapper(const CSQLiteDBWrapper&) = delete;
    CSQLiteDBWrapper& operator=(const CSQLiteDBWrapper&) = delete;

    int Open();
    int Close();
    bool IsOpen() const { return m_db != nullptr && m_openResult == SQLITE_OK; }
    int OpenResult() const { return m_openResult; }
    const std::string& Path() const { return m_path; }

    // Open on demand while the object holds no connection handle at all.
    char* Mprintf(const char* format, ...);
    int PrepareV2(const char* sql, int bytes, sqlite3_stmt** stmt, const char** tail);
    int Prepare16V2(const void* sql, int bytes, sqlite3_stmt** stmt, const void** tail);
    int Exec(const char* sql, int (*callback)(void*, int, char**, char**), void* arg, char** errmsg);
    const char* ErrMsg();

    int Step(sqlite3_stmt* stmt);
    int Reset(sqlite3_stmt* stmt);
    int ClearBindings(sqlite3_stmt* stmt);
    int Finalize(sqlite3_stmt* stmt);
    void* Malloc(int bytes);
    void* Realloc(void* p, int bytes);
    void Free(void* p);

    int BindBlob(sqlite3_stmt* stmt, int index, const void* data, int bytes, void (*destructor)(void*));
    int BindText(sqlite3_stmt* stmt, int index, const char* text, int bytes, void (*destructor)(void*));
    int BindText16(sqlite3_stmt* stmt, int index, const void* text, int bytes, void (*destructor)(void*));
    int BindInt(sqlite3_stmt* stmt, int index, int value);
    int BindInt64(sqlite3_stmt* stmt, int index, sqlite3_int64 value);
    int BindDouble(sqlite3_stmt* stmt, int index, double value);
    int BindNull(sqlite3_stmt* stmt, int index);
    int BindValue(sqlite3_stmt* stmt, int index, const sqlite3_value* value);
    int BindZeroBlob(sqlite3_stmt* stmt, int index, int bytes);

    const void* ColumnBlob(sqlite3_stmt* stmt, int column);
    int ColumnBytes(sqlite3_stmt* stmt, int column);
    int ColumnBytes16(sqlite3_stmt* stmt, int column);
    int ColumnInt(sqlite3_stmt* stmt, int column);
    sqlite3_int64 ColumnInt64(sqlite3_stmt* stmt, int column);
    double ColumnDouble(sqlite3_stmt* stmt, int column);
    const unsigned char* ColumnText(sqlite3_stmt* stmt, int column);
    QString ColumnText16(sqlite3_stmt* stmt, int column);
    int ColumnType(sqlite3_stmt* stmt, int column);
    int ColumnCount(sqlite3_stmt* stmt);
    sqlite3_value* ColumnValue(sqlite3_stmt* stmt, int column);

    int BlobOpen(const char* dbName, const char* table, const char* column, sqlite3_int64 row, int flags,
                 sqlite3_blob** blob);
    int BlobBytes(sqlite3_blob* blob);
    int BlobRead(sqlite3_blob* blob, void* buffer, int bytes, int offset);
    int BlobClose(sqlite3_blob* blob);

    int ExtendedResultCodes(int on);
    int ExtendedErrCode();
    int BusyTimeout(int milliseconds);
    // sqlite3_db_config for the options that take an int and an int*: the
    // option's state afterwards, or -1.
    int DbConfigFlag(int option, int value);
    // The handler runs about every instructions steps of the virtual machine;
    // a non-zero answer interrupts the statement. None removes it.
    void ProgressHandler(int instructions, int (*handler)(void*), void* context);
    // sqlite3_limit: sets the connection's limit (a negative value only
    // asks) and answers the one before; -1 without connection.
    int Limit(int id, int value);

    // The library's file name and how a failure to load it is shown. The
    // shell installs a handler that shows a message box; by default the
    // failure is logged. Both are process-wide.
    using LoadFailureHandler = void (*)(const char* text, const char* caption);
    static void SetLoadFailureHandler(LoadFailureHandler handler);
    static void SetLibraryName(const std::string& name);
    static std::string LibraryName();

    static constexpr int kBusyTimeoutMs = 5000;

private:
    int LoadLibrary();
    template <typename Fn>
    Fn Bound(Fn& cell, const char* name);
    void KeepPrivate();
    void RunPragma(const char* sql);

    std::string m_path;
    sqlite3* m_db = nullptr;
    int m_openFlags = 0;
    int m_openResult = -1;

    decltype(&sqlite3_open_v2) m_open_v2 = nullptr;
    decltype(&sqlite3_close) m_close = nullptr;
    decltype(&sqlite3_exec) m_exec = nullptr;
    decltype(&sqlite3_errmsg) m_errmsg = nullptr;
    decltype(&sqlite3_vmprintf) m_vmprintf = nullptr;
    decltype(&sqlite3_malloc) m_malloc = nullptr;
    decltype(&sqlite3_realloc) m_realloc = nullptr;
    decltype(&sqlite3_free) m_free = nullptr;
    decltype(&sqlite3_prepare_v2) m_prepare_v2 = nullptr;
    decltype(&sqlite3_prepare16_v2) m_prepare16_v2 = nullptr;
    decltype(&sqlite3_step) m_step = nullptr;
    decltype(&sqlite3_reset) m_reset = nullptr;
    decltype(&sqlite3_clear_bindings) m_clear_bindings = nullptr;
    decltype(&sqlite3_finalize) m_finalize = nullptr;
    decltype(&sqlite3_column_text) m_column_text = nullptr;
    decltype(&sqlite3_column_text16) m_column_text16 = nullptr;
    decltype(&sqlite3_column_blob) m_column_blob = nullptr;
    decltype(&sqlite3_column_int) m_column_int = nullptr;
    decltype(&sqlite3_column_bytes) m_column_bytes = nullptr;
    decltype(&sqlite3_column_bytes16) m_column_bytes16 = nullptr;
    decltype(&sqlite3_column_int64) m_column_int64 = nullptr;
    decltype(&sqlite3_column_double) m_column_double = nullptr;
    decltype(&sqlite3_column_type) m_column_type = nullptr;
    decltype(&sqlite3_column_count) m_column_count = nullptr;
    decltype(&sqlite3_column_value) m_column_value = nullptr;
    decltype(&sqlite3_blob_bytes) m_blob_bytes = nullptr;
    decltype(&sqlite3_blob_open) m_blob_open = nullptr;
    decltype(&sqlite3_blob_read) m_blob_read = nullptr;
    decltype(&sqlite3_blob_close) m_blob_close = nullptr;
    decltype(&sqlite3_bind_blob) m_bind_blob = nullptr;
    decltype(&sqlite3_bind_double) m_bind_double = nullptr;
    decltype(&sqlite3_bind_int) m_bind_int = nullptr;
    decltype(&sqlite3_bind_int64) m_bind_int64 = nullptr;
    decltype(&sqlite3_bind_null) m_bind_null = nullptr;
    decltype(&sqlite3_bind_text) m_bind_text = nullptr;
    decltype(&sqlite3_bind_text16) m_bind_text16 = nullptr;
    decltype(&sqlite3_bind_value) m_bind_value = nullptr;
    decltype(&sqlite3_bind_zeroblob) m_bind_zeroblob = nullptr;
    decltype(&sqlite3_extended_result_codes) m_extended_result_codes = nullptr;
    decltype(&sqlite3_extended_errcode) m_extended_errcode = nullptr;
    decltype(&sqlite3_busy_timeout) m_busy_timeout = nullptr;
    int (*m_db_config)(sqlite3*, int, ...) = nullptr;
    decltype(&sqlite3_progress_handler) m_progress_handler = nullptr;
    decltype(&sqlite3_limit) m_limit = nullptr;

    platform::SharedLibrary m_library;
};

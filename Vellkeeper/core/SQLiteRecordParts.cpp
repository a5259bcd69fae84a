// A large records table read over several connections at once, each on its
// own thread taking the next of many ranges of rows until none is left. Most
// of a large wallet's load is making the records (and, on a fresh process, the
// memory they take), which scales with the threads; the rows are then added
// in table order, so the list is the one a single scan makes.
#include "core/SQLiteDBSession.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "core/Record.h"
#include "core/RecordList.h"
#include "core/RecordRowReader.h"
#include "core/SQLiteDBWrapper.h"
#include "core/SQLiteStatement.h"
#include "core/SideBySide.h"
#include "core/UID.h"
#include "platform/Cpus.h"

namespace {

constexpr unsigned kMostReaders = 8;
// Each reader's share is cut into this many ranges, taken in turn by
// whichever reader is free: a reader held back (by the icons read beside
// the load, or another process on its core) does fewer of them instead of
// the others waiting for its one long range at the end.
constexpr std::int64_t kRangesPerReader = 12;
std::atomic<std::int64_t> g_rowsPerReader{8192};

// Each bound on its own: SQLite finds a lone MIN or MAX of the rowid at one
// end of the table, while both in one query read every row.
const char* const kRowBounds =
    "SELECT (SELECT MIN(rowid) FROM RECORDSTABLE), (SELECT MAX(rowid) FROM RECORDSTABLE);";
const char* const kSmallCache = "PRAGMA cache_size = -256;";
const char* const kRowRange = "SELECT * FROM RECORDSTABLE WHERE rowid BETWEEN ?1 AND ?2;";


using Part = std::vector<std::unique_ptr<CBaseItem>>;

// The rows from..to (rowids, inclusive) in table order; false when any step fails.
bool ReadPart(CSQLiteDBWrapper& db, CRecordRowReader& reader, sqlite3_int64 from, sqlite3_int64 to, Part& part)
{
    CSQLiteStatement stmt(db, kRowRange);
    if (!stmt.Get() || db.BindInt64(stmt.Get(), 1, from) != SQLITE_OK || db.BindInt64(stmt.Get(), 2, to) != SQLITE_OK)
        return false;
    try {
        for (;;) {
            const int rc = db.Step(stmt.Get());
            if (rc == SQLITE_DONE)
                return true;
            if (rc != SQLITE_ROW)
                return false;
            part.emplace_back(reader.Read(stmt.Get()));
            // Here, where the record was just made, rather than when the
            // list takes it, which would read every record once more.
            if (part.back()->GetUID().IsNull())
                part.back()->SetUID(CUID::New());
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

void CSQLiteDBSession::SetRowsPerReader(std::int64_t rows)
{
    g_rowsPerReader = std::max<std::int64_t>(1, rows);
}

std::optional<bool> CSQLiteDBSession::ReadRecordsInParts(CRecordList& records, const CTypesList& types,
                                                         const CCategoryList& categories,
                                                         const CEmptyTextBlock& emptyText)
{
    if (!IsOpen())
        return std::nullopt;
    const unsigned cores = platform::WorkerThreads(kMostReaders);
    if (cores < 2)
        return std::nullopt;
    sqlite3_int64 first = 0;
    sqlite3_int64 last = -1;
    {
        CSQLiteStatement bounds(*m_db, kRowBounds);
        if (!bounds || m_db->Step(bounds.Get()) != SQLITE_ROW || m_db->ColumnType(bounds.Get(), 0) != SQLITE_INTEGER)
            return std::nullopt;
        first = m_db->ColumnInt64(bounds.Get(), 0);
        last = m_db->ColumnInt64(bounds.Get(), 1);
    }
    // Rowids are positive in every file this program writes; anything else
    // is read in one scan.
    const std::int64_t perReader = g_rowsPerReader;
    if (first < 1 || last < first || (last - first) / perReader < 1)
        return std::nullopt;
    const auto readers = static_cast<std::size_t>(std::min<std::int64_t>(cores, (last - first) / perReader + 1));
    const auto parts = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(readers) * kRangesPerReader, last - first + 1));
    const std::int64_t share = (last - first) / static_cast<std::int64_t>(parts) + 1;
    const auto from = [&](std::size_t p) { return first + share * static_cast<std::int64_t>(p); };
    const auto to = [&](std::size_t p) { return p + 1 == parts ? last : from(p + 1) - 1; };

    std::vector<Part> read(parts);
    std::vector<char> ok(parts, 0);
    const QString path = QString::fromStdString(m_db->Path());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    vk::RunSideBySide(readers, [&](std::size_t r) {
        // Each reader on a CPU of its own: left to themselves, two readers
        // were seen sharing one CPU for most of a load while the other stood
        // idle.
        const platform::CThreadOnOneCpu cpu(static_cast<unsigned>(r));
        // One connection per thread, never shared: SQLite need not lock it
        // on every call (the loading connection locks it on every column
        // read). The loading connection's read keeps writers out meanwhile.
        // A thread without one leaves the ranges to the others.
        CSQLiteDBWrapper db(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
        if (!db.IsOpen())
            return;
        // Each page is read once, in order: a small page cache does, and
        // spares the fresh memory of a default one per connection.
        db.Exec(kSmallCache, nullptr, nullptr, nullptr);
        CRecordRowReader reader(db, emptyText, types, categories);
        for (std::size_t p; !failed.load(std::memory_order_relaxed) && (p = next.fetch_add(1)) < parts;) {
            ok[p] = ReadPart(db, reader, from(p), to(p), read[p]);
            if (!ok[p])
                failed.store(true, std::memory_order_relaxed);
        }
    });
    // A part that did not read leaves the table to one scan, so that what
    // reaches the list is what that scan gives.
    if (std::find(ok.begin(), ok.end(), 0) != ok.end())
        return std::nullopt;
    for (Part& part : read) {
        records.AppendItems(part);
        Part().swap(part);
    }
#ifdef __GLIBC__
    // What the readers freed (their connections' page caches, the parts'
    // lists) lies in each thread's own heap, where nothing the program does
    // next on its main thread can take it: give those pages back before the
    // records are sorted and the window is made.
    ::malloc_trim(0);
#endif
    return true;
}

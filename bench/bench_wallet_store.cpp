// Whole-wallet save and load of 10,000 and 100,000 records (ten values and
// notes each), beside a plain SQLite "SELECT *" of the same file measured in
// the same run. The load keeps the texts encrypted (they are decrypted when
// shown or searched), so its floor is the raw read alone.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>

#include "core/CategoryList.h"
#include "core/DatabaseCipher.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/SQLiteDBSession.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"

namespace {

// Times three operations on a wallet file of a given record count: saving it, loading it, and
// reading its raw rows through SQLite. WalletOf builds and saves the wallet the first time a count
// is asked for, then hands the same one to each benchmark, so they share one file per count. Each
// benchmark keeps its own stopwatch and leaves its average in g_seconds through Record. Once the
// runs have ended, main reads those averages back to print the comparison table and the growth of
// the load.
struct Wallet {
    CCategoryList categories;
    CTypesList types;
    CRecordList records;
    QString path;
};

QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Opens its own session, so opening the file is part of the time BM_Save measures. The rows are
// deleted first because every iteration writes the same records into the same file. The && chain
// stops at the first step that fails, yet EndTransaction still runs and is told the outcome; true
// needs both the steps and the ending to succeed.
bool Save(Wallet& wallet)
{
    CSQLiteDBSession session(wallet.path, CSQLiteDBSession::Mode::Write);
    if (!session.BeginTransaction())
        return false;
    const bool ok = session.DeleteAllRows() && session.InsertAllCategories(wallet.categories) &&
                    session.InsertAllTypes(wallet.types) && session.InsertAllRecords(wallet.records);
    return session.EndTransaction(ok) && ok;
}

Wallet& WalletOf(int count)
{
    // Static, so a wallet outlives the benchmark that built it. Callers ask for it before their
    // timed loop, which keeps building and the first save out of the figures.
    static std::map<int, std::unique_ptr<Wallet>> wallets;
    auto& slot = wallets[count];
    if (!slot) {
        SetDatabasePasswordSource([] { return QStringLiteral("benchmark password"); });
        slot = std::make_unique<Wallet>();
        slot->path = Folder().filePath(QString("wallet-%1.zdb").arg(count));
        slot->categories.CreateDefaults();
        slot->types.CreateDefaults();
        for (int i = 0; i < count; ++i) {
            auto* record = new CRecord;
            record->SetUID(CUID::New());
            record->SetDUID(i + 1);
            // Types repeat every 16 records, so record 16 gets the type of record 0; the default
            // list must hold at least 16. The categories below alternate between the first two in
            // the same way.
            record->SetType(static_cast<CTypeItem*>(slot->types.GetAt(i % 16)));
            record->SetCategoryUID(slot->categories.GetAt(i % 2)->GetUID());
            for (int v = 0; v < CRecord::kValueCount; ++v)
                record->SetValueText(v, QString("value %1 of record %2").arg(v).arg(i));
            record->SetNotesText(QString("Notes of record %1, a line or two of text that a person keeps.").arg(i));
            slot->records.AddItem(record);
        }
        if (!Save(*slot))
            std::fprintf(stderr, "saving the benchmark wallet failed\n");
    }
    return *slot;
}

std::map<std::string, double> g_seconds;  // "kind/count" -> seconds per iteration

// Call it after the loop: a total of 1.5 s over 3 iterations is stored as 0.5 under a key such as
// "save/10000", the form main looks up.
void Record(benchmark::State& state, const char* kind, double seconds)
{
    g_seconds[std::string(kind) + "/" + std::to_string(state.range(0))] = seconds / state.iterations();
}

void BM_Save(benchmark::State& state)
{
    Wallet& wallet = WalletOf(static_cast<int>(state.range(0)));
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!Save(wallet))
            state.SkipWithError("save failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, "save", total);
}

void BM_Load(benchmark::State& state)
{
    Wallet& wallet = WalletOf(static_cast<int>(state.range(0)));
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CCategoryList categories;
        CTypesList types;
        CRecordList records;
        CSQLiteDBSession session(wallet.path, CSQLiteDBSession::Mode::Read);
        // Categories and types are filled first because ReadRecords is given both lists.
        session.ReadCategories(categories);
        session.ReadTypes(types);
        session.ReadRecords(records, types, categories);
        if (records.GetCount() != state.range(0))
            state.SkipWithError("load incomplete");
        // Taken before the records are freed, so the printed table leaves that out; the pause
        // below does the same for the library's own timing.
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        records.DeleteAll();  // freeing is not part of the load
        state.ResumeTiming();
    }
    Record(state, "load", total);
}

// Plain SQLite: every row of the three item tables, every column's bytes.
void BM_RawSelect(benchmark::State& state)
{
    Wallet& wallet = WalletOf(static_cast<int>(state.range(0)));
    const QByteArray path = wallet.path.toUtf8();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        std::size_t bytes = 0;
        for (const char* sql : {"SELECT * FROM CATEGORIESTABLE;", "SELECT * FROM TYPESTABLE;",
                                "SELECT * FROM RECORDSTABLE;"}) {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
            const int columns = sqlite3_column_count(stmt);
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                for (int c = 0; c < columns; ++c) {
                    if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER) {
                        // Adds only 0 or 1: the value is read and used, but the sum is not an
                        // exact byte count.
                        bytes += static_cast<std::size_t>(sqlite3_column_int64(stmt, c) & 1);
                    } else {
                        benchmark::DoNotOptimize(sqlite3_column_blob(stmt, c));
                        bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
                    }
                }
            }
            // Finalized before the close, since sqlite3_close refuses a connection that still has
            // open statements.
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        benchmark::DoNotOptimize(bytes);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, "raw", total);
}

BENCHMARK(BM_Save)->Arg(10000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->Arg(10000)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSelect)->Arg(10000)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-9s %10s %10s %10s %12s\n", "records", "save ms", "load ms", "raw ms", "load/raw");
    for (int n : {10000, 100000}) {
        const std::string k = "/" + std::to_string(n);
        // A missing key reads as 0, as when a command line filter left a benchmark out. Without a
        // raw time the row is skipped, which also avoids dividing by zero.
        const double save = g_seconds["save" + k], load = g_seconds["load" + k], raw = g_seconds["raw" + k];
        if (raw <= 0)
            continue;
        std::printf("%-9d %10.1f %10.1f %10.1f %12.2f\n", n, save * 1e3, load * 1e3, raw * 1e3, load / raw);
    }
    const double load10 = g_seconds["load/10000"], load100 = g_seconds["load/100000"];
    if (load10 > 0)
        std::printf("load growth from 10,000 to 100,000 records: %.1fx (linear: 10x)\n", load100 / load10);
    return 0;
}

// Export and import of 10,000 and 100,000 records, plain and protected,
// beside a plain SQLite insert of the same record rows in one transaction,
// measured in the same run. The import is the whole driver: reading every
// line, making the records, sorting and writing them to the wallet file.
// 10,000 records are also imported into a wallet that already holds 100,000,
// beside the same import into an empty wallet; the rows that import added are
// inserted with plain SQLite into a copy of the full wallet's file too, which
// shows what the storage alone adds for a full wallet. The 10,000-record
// imports and inserts are timed in turn within each iteration, so each ratio
// compares figures taken moments apart.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/AppPrefMgr.h"
#include "core/Blowfish.h"
#include "core/DatabaseObj.h"
#include "core/Record.h"
#include "core/SQLiteDBSession.h"
#include "core/TypeItem.h"
#include "core/Utilities.h"
#include "exchange/ExportKey.h"
#include "exchange/ImportFormat.h"
#include "exchange/VkxFormat.h"
#include "exchange/VkxLines.h"
#include "exchange/VkxWriter.h"
#include "support/KeyProbe.h"

namespace {

const QString kWalletPassword = QStringLiteral("benchmark wallet password");
constexpr int kFullWallet = 100000;
// What a full wallet adds to an import's time, against what it adds to a
// plain SQLite insert of the same rows.
constexpr double kFullExtraToSQLiteExtraGoal = 1.5;
constexpr double kImportToInsertGoal = 3.0;
const QString kExportPassword = QStringLiteral("benchmark export password");

QTemporaryDir& Folder()
{
    static QTemporaryDir dir;
    return dir;
}

// A fresh, empty, open wallet on its own data folder.
std::shared_ptr<CDatabaseObj> FreshWallet()
{
    static int n = 0;
    const QString home = Folder().filePath(QStringLiteral("home-%1").arg(++n));
    QDir().mkpath(home);
    ::setenv("HOME", home.toUtf8().constData(), 1);
    CAppPrefMgr::Options options;
    options.isRemovable = [](const QString&) { return false; };
    CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
    CDatabaseObj::ReleaseInstance();
    auto wallet = CDatabaseObj::GetInstance();
    wallet->SetPassword(kWalletPassword);
    wallet->OpenDatabase(1);
    wallet->CreateDefaultContent();
    return wallet;
}

struct Source;
Source& SourceOf(int count);

// The wallet file of kFullWallet imported records, made once.
QString FullWalletFile();

// An open wallet on its own data folder holding kFullWallet records.
std::shared_ptr<CDatabaseObj> FullWallet()
{
    const QString file = FullWalletFile();
    static int n = 0;
    const QString home = Folder().filePath(QStringLiteral("full-%1").arg(++n));
    QDir().mkpath(home);
    ::setenv("HOME", home.toUtf8().constData(), 1);
    CAppPrefMgr::Options options;
    options.isRemovable = [](const QString&) { return false; };
    CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
    CDatabaseObj::ReleaseInstance();
    auto wallet = CDatabaseObj::GetInstance();
    QFile::remove(wallet->GetPath());
    if (!QFile::copy(file, wallet->GetPath()))
        return nullptr;
    wallet->ReadDatabaseInfo();
    wallet->SetPassword(kWalletPassword);
    if (wallet->OpenDatabase(1) != 0)
        return nullptr;
    return wallet;
}

// The records of a wallet: ten values and notes each, over the default types.
struct Source
{
    std::shared_ptr<CDatabaseObj> wallet;
    std::vector<const CRecord*> records;
    std::map<bool, std::string> text;  // protected -> vKX text
};

Source& SourceOf(int count)
{
    static std::map<int, std::unique_ptr<Source>> sources;
    auto& slot = sources[count];
    if (!slot) {
        slot = std::make_unique<Source>();
        slot->wallet = FreshWallet();
        CRecordList& list = slot->wallet->GetRecordList();
        for (int i = 0; i < count; ++i) {
            auto* record = new CRecord;
            record->SetUID(CUID::New());
            record->SetDUID(i + 1);
            record->SetType(static_cast<CTypeItem*>(slot->wallet->GetTypesList().GetAt(i % 16)));
            record->SetCategoryUID(slot->wallet->GetCategoryList().GetAt(i % 2)->GetUID());
            for (int v = 0; v < CRecord::kValueCount - 1; ++v)
                record->SetValueText(v, QString("value %1 of record %2").arg(v).arg(i));
            record->SetValueText(CRecord::kDateModifiedValue, QStringLiteral("March 14, 2024"));
            record->SetNotesText(QString("Notes of record %1, a line or two of text that a person keeps.").arg(i));
            list.AddItem(record);
            slot->records.push_back(record);
        }
        for (bool locked : {false, true}) {
            auto key = locked ? MakeExportKey(kExportPassword) : nullptr;
            CVkxWriter writer(slot->wallet->GetTypesList(), slot->wallet->GetCategoryList());
            std::string& text = slot->text[locked];
            WriteVkxHeader(fmtVkx4, text, key.get());
            std::vector<QString> names;
            writer.WriteRecords(text, slot->records, names, key.get(), true);
        }
    }
    return *slot;
}

QString FullWalletFile()
{
    static QString file;
    if (file.isEmpty()) {
        const std::string& text = SourceOf(kFullWallet).text[false];  // made first: it has a wallet of its own
        auto wallet = FreshWallet();
        std::vector<CRecord*> imported;
        if (CUtilities::GetInstance()->ImportRecords(fmtVkx4, text, nullptr, QString(), imported)) {
            file = Folder().filePath(QStringLiteral("full-wallet.zdb"));
            QFile::copy(wallet->GetPath(), file);
        }
    }
    return file;
}

// The record rows an import of that many records writes, each column's value.
struct Row
{
    std::vector<std::pair<int, std::string>> columns;  // SQLite type, bytes
};
std::map<int, std::vector<Row>> g_rows;
std::string g_createRecords;

// The rows `select` reads from the wallet file, each column's value.
void ReadRows(const QString& walletPath, const char* select, std::vector<Row>& rows)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(walletPath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    if (g_createRecords.empty()) {
        sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'RECORDSTABLE';", -1, &stmt, nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW)
            g_createRecords = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_prepare_v2(db, select, -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        Row row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const int type = sqlite3_column_type(stmt, c);
            if (type == SQLITE_INTEGER)
                row.columns.emplace_back(type, std::to_string(sqlite3_column_int64(stmt, c)));
            else if (type == SQLITE_NULL)
                row.columns.emplace_back(type, std::string());
            else
                row.columns.emplace_back(type, std::string(static_cast<const char*>(sqlite3_column_blob(stmt, c)),
                                                           static_cast<std::size_t>(sqlite3_column_bytes(stmt, c))));
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

void KeepRecordRows(int count, const QString& walletPath)
{
    if (!g_rows.count(count))
        ReadRows(walletPath, "SELECT * FROM RECORDSTABLE;", g_rows[count]);
}

// The rows an import into the full wallet added (the last ones written).
std::map<int, std::vector<Row>> g_addedToFull;

void KeepAddedRows(int count, const QString& walletPath)
{
    if (g_addedToFull.count(count))
        return;
    const std::string select = "SELECT * FROM RECORDSTABLE WHERE rowid > (SELECT max(rowid) FROM RECORDSTABLE) - " +
                               std::to_string(count) + " ORDER BY rowid;";
    ReadRows(walletPath, select.c_str(), g_addedToFull[count]);
}

std::map<std::string, double> g_seconds;  // "kind/count" -> seconds per iteration
// "idle/count", "during/count" -> the slowest wait of a key for the wallet
// before an import and during one, ms, over every iteration.
std::map<std::string, double> g_keyWaits;
constexpr double kFrameMs = 16.7;
std::map<std::string, std::vector<double>> g_samples;  // "kind/count" -> each iteration's seconds

void Keep(benchmark::State& state, const std::string& kind, double seconds)
{
    g_seconds[kind + "/" + std::to_string(state.range(0))] = seconds / static_cast<double>(state.iterations());
}

void Sample(benchmark::State& state, const std::string& kind, double seconds)
{
    g_samples[kind + "/" + std::to_string(state.range(0))].push_back(seconds);
}

// The goals are judged on medians: the machine may be busy with others.
double MedianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double Median(const std::string& key)
{
    return MedianOf(g_samples[key]);
}

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Export(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool locked = state.range(1) != 0;
    Source& source = SourceOf(count);
    auto key = locked ? MakeExportKey(kExportPassword) : nullptr;
    double total = 0;
    for (auto _ : state) {
        QString path = Folder().filePath(QStringLiteral("export-%1.vkx").arg(count));
        const auto start = std::chrono::steady_clock::now();
        CVkxWriter writer(source.wallet->GetTypesList(), source.wallet->GetCategoryList());
        if (!writer.WriteFile(source.records, true, path, key.get()))
            state.SkipWithError("export failed");
        total += Since(start);
    }
    Keep(state, locked ? "export-locked" : "export", total);
}

void BM_Import(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool locked = state.range(1) != 0;
    const std::string& text = SourceOf(count).text[locked];
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto wallet = FreshWallet();
        auto key = locked ? MakeExportKey(kExportPassword) : nullptr;
        std::vector<CRecord*> imported;
        // A key typed beside it: the search takes the item lock.
        const std::string sized = "/" + std::to_string(count);
        g_keyWaits["idle" + sized] = std::max(g_keyWaits["idle" + sized], vkbench::CKeyProbe::Idle(*wallet, 150));
        auto keys = std::make_unique<vkbench::CKeyProbe>(*wallet);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = CUtilities::GetInstance()->ImportRecords(fmtVkx4, text, std::move(key), QString(), imported);
        const double took = Since(start);
        g_keyWaits["during" + sized] = std::max(g_keyWaits["during" + sized], keys->Stop());
        total += took;
        Sample(state, locked ? "import-locked" : "import", took);
        if (!ok || static_cast<int>(imported.size()) != count)
            state.SkipWithError("import failed");
        state.PauseTiming();
        KeepRecordRows(count, wallet->GetPath());
        state.ResumeTiming();
    }
    Keep(state, locked ? "import-locked" : "import", total);
}

// Plain SQLite: the rows inserted into the open file in one transaction;
// seconds taken, or a negative number when a row or the commit failed.
double InsertRows(sqlite3* db, const std::vector<Row>& rows)
{
    const auto start = std::chrono::steady_clock::now();
    bool ok = sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* stmt = nullptr;
    const std::size_t columns = rows.empty() ? 0 : rows.front().columns.size();
    std::string sql = "INSERT INTO RECORDSTABLE VALUES (";
    for (std::size_t c = 0; c < columns; ++c)
        sql += c ? ",?" : "?";
    sql += ");";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < row.columns.size(); ++c) {
            const auto& [type, bytes] = row.columns[c];
            const int at = static_cast<int>(c) + 1;
            // Each value as the import wrote it: a TEXT identifier stays
            // text (as a blob it would sort after every text in the index,
            // so that each insert appended there), NULL stays NULL.
            if (type == SQLITE_INTEGER)
                sqlite3_bind_int64(stmt, at, std::stoll(bytes));
            else if (type == SQLITE_TEXT)
                sqlite3_bind_text(stmt, at, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
            else if (type == SQLITE_NULL)
                sqlite3_bind_null(stmt, at);
            else
                sqlite3_bind_blob(stmt, at, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
        }
        ok = sqlite3_step(stmt) == SQLITE_DONE && ok;
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    ok = sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    return ok ? Since(start) : -1.0;
}

// With the wallet's own durability: a rollback journal on disk, full sync.
sqlite3* OpenRaw(const QByteArray& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode = DELETE; PRAGMA synchronous = FULL;", nullptr, nullptr, nullptr);
    return db;
}

// Inserts the rows into the open file, keeps the time as a sample of `kind`
// and closes the file; the seconds taken.
double InsertAndClose(benchmark::State& state, const std::string& kind, sqlite3* db, const std::vector<Row>& rows)
{
    const double took = InsertRows(db, rows);
    if (took < 0)
        state.SkipWithError("insert failed");
    else
        Sample(state, kind, took);
    sqlite3_close(db);
    return std::max(took, 0.0);
}

// Plain SQLite: the same record rows inserted in one transaction into a new
// file.
void BM_RawInsert(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::vector<Row>& rows = g_rows[count];
    double total = 0;
    int n = 0;
    for (auto _ : state) {
        const QByteArray path = Folder().filePath(QStringLiteral("raw-%1-%2.db").arg(count).arg(++n)).toUtf8();
        sqlite3* db = OpenRaw(path);
        sqlite3_exec(db, g_createRecords.c_str(), nullptr, nullptr, nullptr);
        total += InsertAndClose(state, "raw-insert", db, rows);
    }
    Keep(state, "raw-insert", total);
}

// The goals of an import of 10,000 records, each judged against its reference
// timed in the same iteration: the import into an empty wallet, the same
// import into a wallet of kFullWallet, and the rows those imports wrote,
// inserted with plain SQLite into a new file and into a copy of the full
// wallet's file. The four turn their order from one iteration to the next,
// after a first round that is not counted (it warms the caches and finds the
// rows the inserts write), so a busy moment on a shared machine falls on both
// sides of a ratio alike; each goal is judged on the median of the
// iterations' ratios.
enum EGoalTask { kImportEmpty, kImportFull, kInsertNew, kInsertFull, kGoalTasks };

// The import into an empty wallet is made while a full wallet, loaded just
// before, stays in memory beside it: the machine's memory is then as the
// import into the full wallet meets it (the load took the memory freed
// last), so the difference between the two is what the full wallet's records
// add, not which import found memory the system had just been given back (the
// tasks turn, so the empty import would otherwise always follow the freeing
// of the full import's wallet; a program never imports moments after freeing
// a wallet). On a virtual machine fresh memory can cost tens of milliseconds a
// huge page. VK_BENCH_EMPTY_AFTER_FREE=1 times the empty import alone, as
// earlier figures were taken, to compare with them.
bool EmptyAfterLoad()
{
    static const bool alone = std::getenv("VK_BENCH_EMPTY_AFTER_FREE") != nullptr;
    return !alone;
}

// One import into a fresh empty or full wallet; the seconds it took, or a
// negative number when it failed.
double ImportInto(bool full, bool locked, int count, const std::string& text)
{
    std::shared_ptr<CDatabaseObj> loaded;  // no longer the program's wallet
    if (!full && EmptyAfterLoad() && !(loaded = FullWallet()))
        return -1.0;
    auto wallet = full ? FullWallet() : FreshWallet();
    if (!wallet)
        return -1.0;
    auto key = locked ? MakeExportKey(kExportPassword) : nullptr;
    std::vector<CRecord*> imported;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = CUtilities::GetInstance()->ImportRecords(fmtVkx4, text, std::move(key), QString(), imported);
    const double took = Since(start);
    if (!ok || static_cast<int>(imported.size()) != count ||
        (full && wallet->GetRecordList().GetCount() != kFullWallet + count))
        return -1.0;
    if (full)
        KeepAddedRows(count, wallet->GetPath());
    else
        KeepRecordRows(count, wallet->GetPath());
    wallet.reset();
    loaded.reset();
    CDatabaseObj::ReleaseInstance();  // not left for the next task to free
    return took;
}

// The rows an import wrote, inserted into a new file or into a copy of the
// full wallet's file; the seconds taken, or a negative number on failure.
double InsertInto(bool full, int count, int n)
{
    const std::vector<Row>& rows = full ? g_addedToFull[count] : g_rows[count];
    const QString path = Folder().filePath(QStringLiteral("raw-%1-%2-%3.db").arg(full ? "full" : "new").arg(count).arg(n));
    if (rows.empty())
        return -1.0;
    if (full && (FullWalletFile().isEmpty() || !QFile::copy(FullWalletFile(), path)))
        return -1.0;
    sqlite3* db = OpenRaw(path.toUtf8());
    if (!full)
        sqlite3_exec(db, g_createRecords.c_str(), nullptr, nullptr, nullptr);
    const double took = InsertRows(db, rows);
    sqlite3_close(db);
    QFile::remove(path);
    return took;
}

std::map<std::string, std::vector<double>> g_ratios;  // "a/b" -> each iteration's ratio
// What the full wallet added in each iteration: to an import ("import-full"),
// and to the plain insert of the same iteration ("import-full/raw-insert-full").
std::map<std::string, std::vector<double>> g_extras;

// The system's load averages, as the kernel reports them: how busy the
// machine was beside the figures.
std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one.empty() ? std::string("unknown") : one + " " + five + " " + fifteen;
}

double Mean(const std::vector<double>& values)
{
    double sum = 0;
    for (const double v : values)
        sum += v;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

void BM_ImportGoals(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const bool locked = state.range(1) != 0;
    const std::string& text = SourceOf(count).text[locked];
    const std::string at = "/" + std::to_string(count);
    const std::string empty = locked ? "import-locked" : "import";
    const std::string full = locked ? "import-full-locked" : "import-full";
    int n = 0;
    const auto run = [&](int task) {
        switch (task) {
        case kImportEmpty: return ImportInto(false, locked, count, text);
        case kImportFull: return ImportInto(true, locked, count, text);
        case kInsertNew: return InsertInto(false, count, ++n);
        default: return InsertInto(true, count, ++n);
        }
    };
    for (int task = 0; task < kGoalTasks; ++task) {  // the uncounted round, imports first
        if (run(task) < 0) {
            state.SkipWithError("an import or insert failed");
            break;
        }
    }
    int round = 0;
    for (auto _ : state) {
        double took[kGoalTasks] = {};
        bool ok = true;
        for (int i = 0; i < kGoalTasks; ++i) {
            const int task = (round + i) % kGoalTasks;
            took[task] = run(task);
            ok = ok && took[task] > 0;
        }
        ++round;
        if (!ok) {
            state.SkipWithError("an import or insert failed");
            break;
        }
        state.SetIterationTime(took[kImportEmpty] + took[kImportFull] + took[kInsertNew] + took[kInsertFull]);
        g_samples[empty + at].push_back(took[kImportEmpty]);
        g_samples[full + at].push_back(took[kImportFull]);
        g_samples["raw-insert" + at].push_back(took[kInsertNew]);
        g_samples["raw-insert-full" + at].push_back(took[kInsertFull]);
        g_ratios[empty + "/raw-insert"].push_back(took[kImportEmpty] / took[kInsertNew]);
        g_ratios[full + "/" + empty].push_back(took[kImportFull] / took[kImportEmpty]);
        g_ratios["raw-insert-full/raw-insert"].push_back(took[kInsertFull] / took[kInsertNew]);
        g_extras[full].push_back(took[kImportFull] - took[kImportEmpty]);
        g_extras[full + "/raw-insert-full"].push_back(took[kInsertFull] - took[kInsertNew]);
    }
    for (const std::string& kind : {empty, full, std::string("raw-insert"), std::string("raw-insert-full")})
        g_seconds[kind + at] = Mean(g_samples[kind + at]);
}

BENCHMARK(BM_Export)->ArgsProduct({{10000, 100000}, {0, 1}})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportGoals)
    ->ArgsProduct({{10000}, {0, 1}})
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import)->ArgsProduct({{100000}, {0, 1}})->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawInsert)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const std::string loadBefore = LoadAverage();
    std::printf(EmptyAfterLoad() ? "each import into an empty wallet is made beside a full wallet loaded just before "
                                   "(VK_BENCH_EMPTY_AFTER_FREE=1: alone)\n"
                                 : "VK_BENCH_EMPTY_AFTER_FREE: each import into an empty wallet is made alone\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nload average (1, 5, 15 min) before the benchmarks %s, after them %s\n", loadBefore.c_str(),
                LoadAverage().c_str());

    std::printf("\n%-8s %10s %12s %10s %12s %12s %10s %10s\n", "records", "export ms", "export+key", "import ms",
                "import+key", "sqlite ms", "imp/sql", "imp+key/sql");
    for (int n : {10000, 100000}) {
        const std::string k = "/" + std::to_string(n);
        const double raw = g_seconds["raw-insert" + k];
        if (raw <= 0)
            continue;
        std::printf("%-8d %10.1f %12.1f %10.1f %12.1f %12.1f %10.2f %10.2f\n", n, g_seconds["export" + k] * 1e3,
                    g_seconds["export-locked" + k] * 1e3, g_seconds["import" + k] * 1e3,
                    g_seconds["import-locked" + k] * 1e3, raw * 1e3, g_seconds["import" + k] / raw,
                    g_seconds["import-locked" + k] / raw);
    }
    for (const char* kind : {"export", "export-locked", "import", "import-locked", "raw-insert"}) {
        const double small = g_seconds[std::string(kind) + "/10000"];
        if (small > 0)
            std::printf("%s growth from 10,000 to 100,000 records: %.1fx (linear: 10x)\n", kind,
                        g_seconds[std::string(kind) + "/100000"] / small);
    }
    // Each iteration's time, so the spread behind a median can be seen.
    std::printf("\neach iteration, ms:\n");
    for (const auto& [kind, seconds] : g_samples) {
        std::printf("  %-26s", kind.c_str());
        for (const double s : seconds)
            std::printf(" %.0f", s * 1e3);
        std::printf("\n");
    }
    std::printf("\nwhat the full wallet added in each iteration, ms:\n");
    for (const auto& [kind, extras] : g_extras) {
        std::printf("  %-34s", kind.c_str());
        for (const double e : extras)
            std::printf(" %.1f", e * 1e3);
        std::printf("   median %.1f\n", MedianOf(extras) * 1e3);
    }
    std::printf("\neach iteration's ratio, each beside its reference timed in the same iteration:\n");
    for (const auto& [kind, ratios] : g_ratios) {
        std::printf("  %-34s", kind.c_str());
        for (const double r : ratios)
            std::printf(" %.2f", r);
        std::printf("   median %.2f\n", MedianOf(ratios));
    }
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    const double raw = Median("raw-insert/10000");
    const double rawFull = Median("raw-insert-full/10000");
    std::printf("\nmedians of each iteration's time, and of each iteration's ratio:\n");
    for (bool locked : {false, true}) {
        const std::string kind = locked ? "import-locked" : "import";
        const std::string full = locked ? "import-full-locked" : "import-full";
        const double empty = Median(kind + "/10000");
        const double into = Median(full + "/10000");
        const double fullRatio = MedianOf(g_ratios[full + "/" + kind]);
        const double rawRatio = MedianOf(g_ratios[kind + "/raw-insert"]);
        const double extra = MedianOf(g_extras[full]);
        const double sqliteExtra = MedianOf(g_extras[full + "/raw-insert-full"]);
        const char* what = locked ? "protected" : "plain";
        std::printf("\nimport of 10,000 records, %s, into a wallet of %d: %.1f ms; into an empty wallet %.1f ms; "
                    "%.2fx\n", what, kFullWallet, into * 1e3, empty * 1e3, fullRatio);
        std::printf("  reference: plain SQLite insert of the rows that import added, into a copy of the full "
                    "wallet's file %.1f ms, into a new file %.1f ms\n", rawFull * 1e3, raw * 1e3);
        std::printf("  the full wallet adds %.1f ms to the import, %.1f ms to the plain insert: %.2fx (medians of "
                    "each iteration's difference)\n", extra * 1e3, sqliteExtra * 1e3,
                    sqliteExtra > 0 ? extra / sqliteExtra : 0.0);
        std::printf("  goal: at most %.1fx what the full wallet adds to the plain insert: %s\n",
                    kFullExtraToSQLiteExtraGoal,
                    verdict(sqliteExtra > 0 && extra <= kFullExtraToSQLiteExtraGoal * sqliteExtra));
        std::printf("import of 10,000 records, %s: %.1f ms; plain SQLite insert of the same rows %.1f ms; %.2fx\n",
                    what, empty * 1e3, raw * 1e3, rawRatio);
        std::printf("  goal: at most %.1fx the plain insert: %s\n", kImportToInsertGoal,
                    verdict(rawRatio > 0 && rawRatio <= kImportToInsertGoal));
    }
    const double idle = g_keyWaits["idle/100000"], during = g_keyWaits["during/100000"];
    std::printf("\na key beside the import of 100,000 records (a thread taking the wallet's item lock every 2 ms, as "
                "a keystroke's search does): slowest wait %.2f ms during the import, %.2f ms before it\n",
                during, idle);
    std::printf("  goal: no key waits more than one frame (%.1f ms) during an import: %s\n", kFrameMs,
                verdict(g_keyWaits.count("during/100000") != 0 && during <= kFrameMs));
    return 0;
}

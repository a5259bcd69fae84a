// The cloud sync's own work, measured against references taken in the same
// run:
//  - encoding and decoding a sync diff of 1,000 and 10,000 records, beside
//    Boost's JSON writer and reader on a document of the same shape and
//    cells (the JSON layer alone);
//  - merging a download of 10,000 records (half new, half newer versions of
//    records the wallet holds) into wallets of 10,000 and 100,000 records,
//    beside plain SQLite writing the same rows in one transaction, each
//    iteration timing both, in turn first, on the same machine at the same
//    moment.
// Each figure ends in a verdict.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "cloud/CloudManager.h"
#include "cloud/SyncCells.h"
#include "cloud/SyncDiffCodec.h"
#include "core/AppPrefMgr.h"
#include "core/CategoryList.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "support/BenchRecords.h"
#include "support/KeyProbe.h"

namespace pt = boost::property_tree;

namespace {

std::map<std::string, double> g_seconds;  // "kind/count" -> seconds per iteration
// "idle/count", "during/count" -> the slowest wait of a key for the wallet
// before a merge and during one, ms, over every iteration.
std::map<std::string, double> g_keyWaits;
constexpr double kFrameMs = 16.7;
constexpr double kToReferenceGoal = 2.0;
constexpr double kLinearGrowth = 12.0;  // for 10x the records

void Store(benchmark::State& state, const std::string& kind, double seconds)
{
    g_seconds[kind + "/" + std::to_string(state.range(0))] = seconds / static_cast<double>(state.iterations());
}

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A home of its own, the process-wide wallet on it, and the test password.
QTemporaryDir& Home()
{
    static QTemporaryDir dir;
    static const bool ready = [] {
        ::setenv("HOME", dir.path().toUtf8().constData(), 1);
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            ::unsetenv(v);
        CAppPrefMgr::Options options;
        options.isRemovable = [](const QString&) { return false; };
        CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
        CDatabaseObj::GetInstance()->SetPassword(QStringLiteral("benchmark password"));
        return true;
    }();
    (void)ready;
    return dir;
}

// The benchmarks' record number id - 1 (record id id), of a type and
// category spread over the lists, stamped.
CRecord* MakeRecord(std::int32_t id, std::int32_t stamp, const CTypesList& types, const CCategoryList& categories)
{
    CRecord* record = vkbench::MakeRecord(id - 1);
    record->SetTypeUID(types.GetAt(id % 16)->GetUID());
    record->SetCategoryUID(categories.GetAt(id % 2)->GetUID());
    record->SetTimeStamp(stamp);
    return record;
}

struct Diff
{
    CTypesList types;
    CCategoryList categories;
    CRecordList records;
    std::string text;
};

Diff& DiffOf(int count)
{
    static std::map<int, std::unique_ptr<Diff>> diffs;
    auto& slot = diffs[count];
    if (!slot) {
        Home();
        slot = std::make_unique<Diff>();
        slot->types.CreateDefaults();
        slot->categories.CreateDefaults();
        for (int i = 0; i < count; ++i)
            slot->records.AddItem(MakeRecord(i + 1, 1000, slot->types, slot->categories));
        std::set<std::uint32_t> ids;
        slot->text = CSyncDiffCodec(ids).BuildSyncDiff(slot->types, slot->records, slot->categories, 0);
    }
    return *slot;
}

void BM_Encode(benchmark::State& state)
{
    Diff& diff = DiffOf(static_cast<int>(state.range(0)));
    std::set<std::uint32_t> ids;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(CSyncDiffCodec(ids).BuildSyncDiff(diff.types, diff.records, diff.categories, 0));
        total += Since(start);
    }
    Store(state, "encode", total);
}

void BM_Decode(benchmark::State& state)
{
    Diff& diff = DiffOf(static_cast<int>(state.range(0)));
    std::set<std::uint32_t> ids;
    double total = 0;
    for (auto _ : state) {
        CTypesList types;
        CCategoryList categories;
        CRecordList records;
        std::int32_t stamp = 0;
        const auto start = std::chrono::steady_clock::now();
        if (!CSyncDiffCodec(ids).ParseSyncDiff(diff.text, types, categories, records, stamp) ||
            records.GetCount() != state.range(0))
            state.SkipWithError("decode incomplete");
        total += Since(start);
        state.PauseTiming();
        records.DeleteAll();
        state.ResumeTiming();
    }
    Store(state, "decode", total);
}

// Boost's writer and reader on the same document: the JSON layer's share.
void BM_JsonOnly(benchmark::State& state)
{
    Diff& diff = DiffOf(static_cast<int>(state.range(0)));
    pt::ptree document;
    {
        std::istringstream in(diff.text);
        pt::read_json(in, document);
    }
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::ostringstream out;
        pt::write_json(out, document, true);
        std::istringstream in(out.str());
        pt::ptree back;
        pt::read_json(in, back);
        benchmark::DoNotOptimize(back.size());
        total += Since(start);
    }
    Store(state, "json", total);
}

// ---- merge

struct Prepared
{
    QString pristine;  // the wallet file before the merge
    std::unique_ptr<CRecordList> download;
};

// A wallet of `size` records, saved, and a download of 10,000 records: the
// newer versions of its first 5,000 and 5,000 new ones.
Prepared& PreparedOf(int size)
{
    static std::map<int, Prepared> prepared;
    Prepared& slot = prepared[size];
    if (slot.download)
        return slot;
    Home();
    // Built in a wallet object of its own; each run starts from a copy.
    slot.pristine = Home().filePath(QString("pristine-%1.zdb").arg(size));
    QFile::remove(slot.pristine);
    CDatabaseObj wallet(slot.pristine);
    wallet.GetCategoryList().CreateDefaults();
    wallet.GetTypesList().CreateDefaults();
    for (int i = 0; i < size; ++i)
        wallet.GetRecordList().AddItem(MakeRecord(i + 1, 1000, wallet.GetTypesList(), wallet.GetCategoryList()));
    wallet.GetRecordList().Sort(CRecordList::kSortName, false);
    if (!wallet.Save())
        std::fprintf(stderr, "saving the benchmark wallet failed\n");

    slot.download = std::make_unique<CRecordList>();
    for (int i = 0; i < 10000; ++i) {
        const std::int32_t id = i < 5000 ? i + 1 : size + i + 1;
        CRecord* record = MakeRecord(id, 2000, wallet.GetTypesList(), wallet.GetCategoryList());
        record->SetValueText(0, QString("downloaded %1").arg(id));
        record->SetSynced(true);
        slot.download->AddItem(record);
    }
    return slot;
}

// Plain SQLite: the same 5,000 replaced and 5,000 new rows of the same size
// in one transaction, into a copy of the wallet the merge starts from.
double RawWrite(const QString& pristine, const QString& path, int size)
{
    QFile::remove(path);
    QFile::copy(pristine, path);
    const std::string blob(24, 'x');
    const auto start = std::chrono::steady_clock::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous = FULL; BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "DELETE FROM RECORDSTABLE WHERE DUID = ?;", -1, &remove, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO RECORDSTABLE VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                       -1, &insert, nullptr);
    bool ok = db && remove && insert;
    for (int i = 0; ok && i < 10000; ++i) {
        const std::int32_t id = i < 5000 ? i + 1 : size + i + 1;
        sqlite3_bind_int(remove, 1, id);
        ok = sqlite3_step(remove) == SQLITE_DONE;
        sqlite3_reset(remove);
        const std::string uid = "RAW" + std::to_string(id);
        sqlite3_bind_text(insert, 1, uid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, id);
        for (int c = 3; c <= 33; ++c)
            sqlite3_bind_blob(insert, c, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
        ok = ok && sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(remove);
    sqlite3_finalize(insert);
    ok = sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    sqlite3_close(db);
    return ok ? Since(start) : 0.0;
}

// The merge and its reference, one after the other in each iteration (in
// turn first), each from a fresh copy of the same wallet file.
void BM_Merge(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    Prepared& prepared = PreparedOf(size);
    auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    prefs->SetSyncTime(100, true);  // not the first sync: new records find their sorted place
    const QString rawPath = Home().filePath(QString("raw-%1.zdb").arg(size));
    double total = 0, raw = 0;
    int turn = 0;
    for (auto _ : state) {
        const bool rawFirst = turn++ % 2 == 1;
        double rawSeconds = 0;
        if (rawFirst)
            rawSeconds = RawWrite(prepared.pristine, rawPath, size);
        state.PauseTiming();
        auto wallet = CDatabaseObj::GetInstance();
        QFile::remove(wallet->GetPath());
        QFile::copy(prepared.pristine, wallet->GetPath());
        if (wallet->OpenDatabase(0) != 0 || wallet->GetRecordList().GetCount() != size)
            state.SkipWithError("wallet not loaded");
        // A key typed beside it: the search takes the item lock, which the
        // sync's merge runs under (on the sync's worker in the program).
        const std::string sized = "/" + std::to_string(size);
        g_keyWaits["idle" + sized] = std::max(g_keyWaits["idle" + sized], vkbench::CKeyProbe::Idle(*wallet, 150));
        auto keys = std::make_unique<vkbench::CKeyProbe>(*wallet);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!CCloudManager::GetInstance()->MergeRecords(*prepared.download))
            state.SkipWithError("merge failed");
        total += Since(start);
        g_keyWaits["during" + sized] = std::max(g_keyWaits["during" + sized], keys->Stop());
        if (wallet->GetRecordList().GetCount() != size + 5000)
            state.SkipWithError("merge incomplete");
        if (!rawFirst)
            rawSeconds = RawWrite(prepared.pristine, rawPath, size);
        if (rawSeconds <= 0)
            state.SkipWithError("the raw write failed");
        raw += rawSeconds;
    }
    Store(state, "merge", total);
    Store(state, "raw", raw);
}

BENCHMARK(BM_Encode)->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonOnly)->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Merge)->Arg(10000)->Arg(100000)->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-9s %10s %10s %10s %16s\n", "records", "encode ms", "decode ms", "json ms", "codec/json");
    for (int n : {1000, 10000}) {
        const std::string k = "/" + std::to_string(n);
        const double enc = g_seconds["encode" + k], dec = g_seconds["decode" + k], json = g_seconds["json" + k];
        if (json > 0)
            std::printf("%-9d %10.1f %10.1f %10.1f %16.2f\n", n, enc * 1e3, dec * 1e3, json * 1e3, (enc + dec) / json);
    }
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    const double codec = g_seconds["encode/10000"] + g_seconds["decode/10000"], json = g_seconds["json/10000"];
    std::printf("goal: the codec (encode and decode) at 10,000 records within %.0fx the JSON layer alone: %s\n",
                kToReferenceGoal, verdict(json > 0 && codec > 0 && codec <= kToReferenceGoal * json));
    if (g_seconds["encode/1000"] > 0) {
        const double encodeGrowth = g_seconds["encode/10000"] / g_seconds["encode/1000"],
                     decodeGrowth = g_seconds["decode/10000"] / g_seconds["decode/1000"];
        std::printf("growth from 1,000 to 10,000 records: encode %.1fx, decode %.1fx (linear: 10x)\n", encodeGrowth,
                    decodeGrowth);
        std::printf("goal: linear, at most %.0fx for 10x the records: %s\n", kLinearGrowth,
                    verdict(encodeGrowth <= kLinearGrowth && decodeGrowth <= kLinearGrowth));
    }

    std::printf("\nmerging a download of 10,000 records, beside the raw write of the same rows in the same "
                "iterations:\n%-14s %10s %10s %10s\n", "wallet size", "merge ms", "raw ms", "merge/raw");
    bool mergeMet = true;
    for (int n : {10000, 100000}) {
        const std::string k = "/" + std::to_string(n);
        const double merge = g_seconds["merge" + k], raw = g_seconds["raw" + k];
        mergeMet = mergeMet && raw > 0 && merge > 0 && merge <= kToReferenceGoal * raw;
        if (raw > 0)
            std::printf("%-14d %10.1f %10.1f %10.2f\n", n, merge * 1e3, raw * 1e3, merge / raw);
    }
    std::printf("goal: the merge within %.0fx the raw write at each size: %s\n", kToReferenceGoal, verdict(mergeMet));
    bool keysMet = true;
    for (int n : {10000, 100000}) {
        const std::string k = "/" + std::to_string(n);
        const double idle = g_keyWaits["idle" + k], during = g_keyWaits["during" + k];
        keysMet = keysMet && during <= kFrameMs;
        std::printf("a key beside the merge into %d records (a thread taking the wallet's item lock every 2 ms, as a "
                    "keystroke's search does): slowest wait %.2f ms during the merge, %.2f ms before it\n",
                    n, during, idle);
    }
    std::printf("goal: no key waits more than one frame (%.1f ms) during a merge: %s\n", kFrameMs,
                verdict(keysMet));
    if (g_seconds["merge/10000"] > 0) {
        const double growth = g_seconds["merge/100000"] / g_seconds["merge/10000"],
                     rawGrowth = g_seconds["raw/100000"] / std::max(1e-9, g_seconds["raw/10000"]);
        std::printf("merging 10,000 records into 100,000 instead of 10,000: %.1fx the time (the raw write %.1fx; "
                    "the wallet is 10x)\n", growth, rawGrowth);
        std::printf("goal: the merge grows no faster than its reference (within %.0fx of its growth): %s\n",
                    kToReferenceGoal, verdict(growth <= kToReferenceGoal * rawGrowth));
    }
    CDatabaseObj::ReleaseInstance();
    return 0;
}

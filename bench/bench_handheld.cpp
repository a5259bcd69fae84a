// A two-way Wi-Fi sync with the simulated handheld over loopback TCP: the
// whole conversation (pull, check, merge, save, write-back, send back) for
// wallets of 1,000 and 10,000 records on each side, half of them newer on the
// handheld. The reference, taken in the same run: what writing the sync's
// result costs without the sync, plain SQLite writing the handheld's rows
// into a copy of the desktop wallet in one transaction, and the handheld's
// new file (the one the sync sent back) written by a plain writer.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "HandheldDbFile.h"
#include "SimulatedHandheld.h"
#include "core/AppPrefMgr.h"
#include "core/CategoryList.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypesList.h"
#include "core/Utilities.h"
#include "devicesync/HandheldSyncController.h"
#include "devicesync/SyncSession.h"
#include "support/BenchRecords.h"

namespace {

// Each benchmark stores one mean per size here and main reads them after the run. A key never
// stored reads as 0 through operator[], which main takes as not measured.
std::map<std::string, double> g_seconds;  // "kind/count" -> seconds per iteration
// The handheld's file as the first sync of each size sent it back.
std::map<int, vkpeer::HandheldDbContents> g_sentBack;

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The first call makes a temporary home and points the process at it, and later calls only return
// it. PristineOf calls it before touching the wallet, so that the preferences and the wallet land
// in this directory.
QTemporaryDir& Home()
{
    static QTemporaryDir dir;
    static const bool ready = [] {
        ::setenv("HOME", dir.path().toUtf8().constData(), 1);
        // Paths set in these variables would take precedence over HOME and lead out of the
        // temporary directory.
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            ::unsetenv(v);
        CAppPrefMgr::Options options;
        options.isRemovable = [](const QString&) { return false; };
        CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
        // The same password goes into the handheld's verifier in PristineOf and is set again after
        // each Restore; the three must stay equal.
        CDatabaseObj::GetInstance()->SetPassword(QStringLiteral("benchmark password"));
        CAppPrefMgr::GetInstance()->GetPrefs()->SetWiFiSyncMode(2, true);
        return true;
    }();
    (void)ready;
    return dir;
}

// Copies by length, so zero bytes inside a value survive. Empty input returns early, without
// building a string from its data pointer.
std::string Raw(const Bytes& bytes)
{
    return bytes.IsEmpty() ? std::string()
                           : std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<std::size_t>(bytes.Length()));
}

// Gives 16 characters, "4242" and twelve padded hex digits, plus the terminator: 17 in all.
// 0x10000001 becomes "4242000010000001".
std::string Hex(std::uint32_t n)
{
    char text[17];
    std::snprintf(text, sizeof text, "4242%012X", n);
    return text;
}

// Paths of the two master files of one size. The benchmarks only read or copy them, so every
// iteration starts from the same state.
struct Pristine
{
    std::string wallet;
    std::string handheld;
};

// The desktop wallet file and the handheld database of a size, made once.
const Pristine& PristineOf(int count)
{
    // A std::map keeps its elements in place, so a reference returned for one size stays valid
    // when another size is added.
    static std::map<int, Pristine> made;
    auto it = made.find(count);
    if (it != made.end())
        return it->second;
    Home();
    const auto wallet = CDatabaseObj::GetInstance();
    // The wallet is shared between sizes; without this the records of an earlier size would be
    // counted in the next one's file.
    wallet->DeleteAllItems();
    std::vector<CRecord*> records;
    vkpeer::HandheldDbContents handheld;
    Bytes verifier;
    CUtilities::GetInstance()->MakePasswordVerifier(QStringLiteral("benchmark password"), verifier);
    handheld.info->verifier = Raw(verifier);
    for (int i = 1; i <= count; ++i) {
        CRecord* record = vkbench::MakeRecord(i - 1);
        record->SetTimeStamp(1000);
        vkpeer::HandheldRecord row;
        row.uid = Hex(0x10000000u + static_cast<std::uint32_t>(i));
        row.recordId = i;
        // Stops one short of kValueCount; value 9 gets a fixed date text below instead of the
        // desktop record's.
        for (int v = 0; v < CRecord::kValueCount - 1; ++v)
            row.values[static_cast<std::size_t>(v)] = Raw(record->GetValue(v));
        row.values[9] = Raw(UserBytes("2013-05-01 10:00:00 +0000"));
        row.notes = Raw(record->GetNotes());
        // Every desktop record is stamped 1000, so odd rows are newer on the handheld and even
        // rows tie: 500 of each for 1,000 records.
        row.stamp = i % 2 ? 2000 : 1000;  // half of them newer on the handheld
        handheld.records.push_back(row);
        records.push_back(record);
    }
    wallet->AddRecords(records, true);
    Pristine p;
    p.wallet = Home().filePath(QString("wallet-%1.zdb").arg(count)).toStdString();
    p.handheld = Home().filePath(QString("handheld-%1.db").arg(count)).toStdString();
    // The file is copied with no separate save, so the records must be on disk once AddRecords
    // returns.
    std::filesystem::copy_file(wallet->GetPath().toStdString(), p.wallet,
                               std::filesystem::copy_options::overwrite_existing);
    vkpeer::WriteHandheldDb(p.handheld, handheld);
    return made[count] = p;
}

// Puts both sides back as they were before the first sync, since a sync changes both files. The
// caller must set the password again on the new wallet instance.
void Restore(const Pristine& p, const std::string& handheldPath)
{
    // Let go of the open wallet before its file is replaced, so that the next GetInstance starts
    // from the restored copy.
    CDatabaseObj::ReleaseInstance();
    const std::string walletPath = (CAppPrefMgr::GetInstance()->GetDataFolder() + "/VellkeepDatabase.zdb").toStdString();
    std::filesystem::copy_file(p.wallet, walletPath, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(p.handheld, handheldPath, std::filesystem::copy_options::overwrite_existing);
}

void BM_TwoWaySync(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const Pristine& p = PristineOf(count);
    const std::string handheldPath = Home().filePath("handheld.db").toStdString();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Restore(p, handheldPath);
        CDatabaseObj::GetInstance()->SetPassword(QStringLiteral("benchmark password"));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto [desktop, handheld] = vkpeer::LoopbackConnection();
        vkpeer::SimulatedHandheld peer(vkpeer::EHandheldKind::iPhone, handheldPath);
        vkpeer::HandheldTranscript transcript;
        // The two ends talk to each other, so the handheld needs its own thread while the
        // controller runs on this one. The descriptor is copied into the lambda by name because a
        // structured binding can't be captured by reference before C++20.
        std::thread thread([&, fd = handheld] { transcript = peer.Run(fd, {}); });
        CiPhoneSyncController controller;
        CSyncSession session("127.0.0.1");
        session.SetSocket(desktop);
        controller.OnConnection(session);
        // Waits for the handheld to finish too, so its last work counts in the time, and only then
        // may transcript be read here.
        thread.join();
        total += Since(start);
        if (!transcript.databaseReceived || !transcript.failureCodes.empty())
            state.SkipWithError("the sync did not complete");
        // Kept from the first sync of a size only, and read after the time was added, so the
        // printed table leaves it out.
        if (!g_sentBack.count(count))
            if (auto file = vkpeer::ReadHandheldDb(handheldPath))
                g_sentBack.emplace(count, std::move(*file));
    }
    g_seconds["sync/" + std::to_string(count)] = total / static_cast<double>(state.iterations());
}

// The floor: the handheld's rows written into a copy of the desktop wallet
// by plain SQLite in one transaction, and the file the sync sent back
// written again by the simulated handheld's plain writer.
void BM_WritingTheResult(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const Pristine& p = PristineOf(count);
    const auto sent = g_sentBack.find(count);
    const auto handheld = vkpeer::ReadHandheldDb(p.handheld);
    // The sync benchmark of the same size must have run in this process; a filter that picks only
    // this one ends here.
    if (sent == g_sentBack.end() || !handheld) {
        state.SkipWithError("no sync ran before");
        return;
    }
    const std::string wallet = Home().filePath("floor.zdb").toStdString();
    const std::string file = Home().filePath("floor.db").toStdString();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each round starts from the untouched wallet and no handheld file, or later rounds would
        // replace rows already written.
        std::filesystem::copy_file(p.wallet, wallet, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(file);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        sqlite3* db = nullptr;
        sqlite3_open_v2(wallet.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        // FULL makes the commit wait for the disk, and IMMEDIATE takes the write lock at once
        // rather than at the first insert.
        sqlite3_exec(db, "PRAGMA synchronous = FULL; BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT OR REPLACE INTO RECORDSTABLE VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                           "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                           -1, &insert, nullptr);
        for (const vkpeer::HandheldRecord& row : handheld->records) {
            // SQLITE_STATIC makes no copy; the rows belong to handheld, which outlives every step.
            sqlite3_bind_text(insert, 1, row.uid.c_str(), -1, SQLITE_STATIC);
            // Moves the ids past the handheld's own range: with 1,000 records, 1 to 1000 become
            // 1001 to 2000.
            sqlite3_bind_int64(insert, 2, row.recordId + count);
            for (int c = 3; c <= 33; ++c) {
                // Columns 3 to 12 take values 0 to 9, and columns 13 to 33 each take the notes.
                const std::string& bytes = c - 3 < 10 ? row.values[static_cast<std::size_t>(c - 3)] : row.notes;
                sqlite3_bind_blob(insert, c, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
            }
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        // The statement must be gone before sqlite3_close, which refuses to close a connection
        // that still has one.
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        if (!vkpeer::WriteHandheldDb(file, sent->second))
            state.SkipWithError("the handheld's file was not written");
        total += Since(start);
    }
    g_seconds["floor/" + std::to_string(count)] = total / static_cast<double>(state.iterations());
}

// Benchmarks run in the order they are registered, so the syncs fill g_sentBack before the floor
// needs it.
BENCHMARK(BM_TwoWaySync)->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritingTheResult)->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-9s %12s %16s %14s\n", "records", "sync ms", "writing ms", "sync/writing");
    for (int n : {1000, 10000}) {
        const std::string k = "/" + std::to_string(n);
        const double sync = g_seconds["sync" + k], floor = g_seconds["floor" + k];
        // A size without a floor gets no row, which also keeps the ratio from dividing by zero.
        if (floor > 0)
            std::printf("%-9d %12.1f %16.1f %14.2f\n", n, sync * 1e3, floor * 1e3, sync / floor);
    }
    std::printf("(writing: the handheld's rows into a copy of the wallet by plain SQLite, one transaction, and the "
                "handheld's new file by a plain writer)\n");
    // Both divisors must be above 0. A sync of 0.1 s at 1,000 records and 1.2 s at 10,000 prints
    // 12.0x, worse than linear.
    if (g_seconds["sync/1000"] > 0 && g_seconds["floor/1000"] > 0)
        std::printf("growth from 1,000 to 10,000 records: sync %.1fx, writing %.1fx (linear: 10x)\n",
                    g_seconds["sync/10000"] / g_seconds["sync/1000"], g_seconds["floor/10000"] / g_seconds["floor/1000"]);
    // Releases the wallet while its temporary directory still exists; that static is destroyed
    // only after main returns.
    CDatabaseObj::ReleaseInstance();
    return 0;
}

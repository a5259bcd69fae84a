// Putting the copy of the data folder from before a handheld's merge back
// over the live one (a handheld that stops after the merge, "Undo last
// sync"): a wallet of 100,000 records whose merged file differs from the
// copy's, and 1,000 attachment files of which a tenth differ, plus ten the
// merge brought. The reference, taken in the same run: the bytes that differ
// copied over their targets in place (each file truncated and written
// again, nothing flushed), which a kill leaves half written.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "core/AppPrefMgr.h"
#include "core/DataFolderPutBack.h"
#include "core/DatabaseObj.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "support/BenchRecords.h"

namespace fs = std::filesystem;

namespace {

constexpr int kAttachments = 1000;
std::map<std::string, double> g_seconds;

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

void WriteBytes(const fs::path& path, std::size_t size, char fill)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

struct Folders
{
    fs::path copy;    // the data folder before the merge
    fs::path merged;  // as the merge left it, to start each put-back from
    fs::path live;    // the data folder
};

// The copy: the wallet and every attachment; the merged folder: the wallet
// with a tenth of its records changed, a tenth of the attachments changed
// and ten more.
const Folders& MakeFolders()
{
    static const Folders folders = [] {
        Home();
        Folders f;
        f.live = CAppPrefMgr::GetInstance()->GetDataFolder().toStdString();
        f.copy = Home().path().toStdString() + "/copy";
        f.merged = Home().path().toStdString() + "/merged";
        const auto wallet = CDatabaseObj::GetInstance();
        vkbench::AddWebLogins(*wallet, vkbench::kLargeWallet);
        wallet->Save();
        fs::create_directories(f.copy);
        fs::copy_file(f.live / CDatabaseObj::kDatabaseFileName, f.copy / CDatabaseObj::kDatabaseFileName);
        for (int i = 0; i < kAttachments; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%X.zfa", i + 1);
            WriteBytes(f.copy / "Files" / name, 24 * 1024 + static_cast<std::size_t>(i) * 8, char('a' + i % 26));
            WriteBytes(f.merged / "Files" / name, 24 * 1024 + static_cast<std::size_t>(i) * 8,
                       char(i % 10 == 0 ? 'Z' : 'a' + i % 26));
        }
        for (int i = 0; i < 10; ++i)
            WriteBytes(f.merged / "Files" / (std::to_string(90000 + i) + ".zfa"), 16 * 1024, 'n');
        for (int i = 0; i < 20; ++i) {
            WriteBytes(f.copy / "Icons" / (std::to_string(1001 + i) + ".png"), 4096, char('i' + i % 10));
            WriteBytes(f.merged / "Icons" / (std::to_string(1001 + i) + ".png"), 4096, char('i' + i % 10));
        }
        {
            const auto lock = wallet->LockItems();
            CRecordList& records = wallet->GetRecordList();
            for (int i = 0; i < records.GetCount(); i += 10)
                static_cast<CRecord*>(records.GetAt(i))->SetValueText(2, QStringLiteral("changed by the merge"));
        }
        wallet->Save();
        fs::copy_file(f.live / CDatabaseObj::kDatabaseFileName, f.merged / CDatabaseObj::kDatabaseFileName);
        CDatabaseObj::ReleaseInstance();
        return f;
    }();
    return folders;
}

// The live data folder as the merge left it.
void LayMerged(const Folders& f)
{
    for (const char* name : {"Files", "Icons", CDatabaseObj::kDatabaseFileName})
        fs::remove_all(f.live / name);
    fs::copy(f.merged, f.live, fs::copy_options::recursive);
}

void BM_PutBack(benchmark::State& state)
{
    const Folders& f = MakeFolders();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LayMerged(f);
        ::sync();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!PutBackDataFolder(QString::fromStdString(f.copy.string()), QString::fromStdString(f.live.string())))
            state.SkipWithError("the put-back failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_seconds["put back"] = total / static_cast<double>(state.iterations());
}

// The reference: every file of the copy copied over its target in place,
// then the attachment files the copy lacks removed.
void BM_CopyInPlace(benchmark::State& state)
{
    const Folders& f = MakeFolders();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LayMerged(f);
        ::sync();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (const auto& entry : fs::recursive_directory_iterator(f.copy)) {
            if (!entry.is_regular_file())
                continue;
            fs::copy_file(entry.path(), f.live / fs::relative(entry.path(), f.copy), fs::copy_options::overwrite_existing);
        }
        for (const auto& entry : fs::directory_iterator(f.live / "Files"))
            if (!fs::exists(f.copy / "Files" / entry.path().filename()))
                fs::remove(entry.path());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_seconds["in place"] = total / static_cast<double>(state.iterations());
}

BENCHMARK(BM_CopyInPlace)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PutBack)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double inPlace = g_seconds["in place"], putBack = g_seconds["put back"];
    std::printf("put-back of %d records and %d attachment files: %.0f ms; the same bytes copied in place: %.0f ms\n",
                vkbench::kLargeWallet, kAttachments, putBack * 1000, inPlace * 1000);
    // The put-back writes what differs once more (beside its target, then a
    // rename) and flushes it: a goal of at most twice the in-place copy.
    std::printf("goal (at most twice the copy in place): %s\n", putBack <= 2 * inPlace + 0.05 ? "met" : "not met");
    return 0;
}

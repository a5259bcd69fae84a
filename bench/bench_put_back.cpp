// Putting the copy of the data folder from before a handheld's merge back
// over the live one (a handheld that stops after the merge, "Undo last
// sync"): a wallet of 100,000 records whose merged file differs from the
// copy's (a tenth of its records changed and written), and 1,000 attachment
// files of which a tenth differ, plus ten the merge brought. The reference,
// taken in the same run, does what any put-back must at least: it finds the
// files that differ (every file of the copy read beside its target), copies
// only those over their targets in place and flushes each, and removes the
// files the copy lacks; unlike the put-back, a kill leaves it half written.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/AppPrefMgr.h"
#include "core/DataFolderPutBack.h"
#include "core/DatabaseObj.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "platform/AtomicFile.h"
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

// Both files read a piece at a time into buffers used again (a whole-file
// buffer would cost a page fault a page, dearer than the reading).
bool SameFile(const fs::path& a, const fs::path& b)
{
    static std::vector<char> one(1 << 20), two(1 << 20);
    std::error_code ec;
    if (!fs::exists(b, ec) || fs::file_size(a, ec) != fs::file_size(b, ec))
        return false;
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    while (x && y) {
        x.read(one.data(), static_cast<std::streamsize>(one.size()));
        y.read(two.data(), static_cast<std::streamsize>(two.size()));
        if (x.gcount() != y.gcount() ||
            std::memcmp(one.data(), two.data(), static_cast<std::size_t>(x.gcount())) != 0)
            return false;
    }
    return true;
}

// The file's bytes written over the target in place (then cut to their
// size: a file cut to nothing first makes the file system flush its blocks
// anew) and flushed to the disk.
bool CopyFlushed(const fs::path& from, const fs::path& to)
{
    static std::vector<char> buffer(1 << 20);
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    bool ok = in >= 0 && out >= 0;
    off_t at = 0;
    while (ok) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = ::pwrite(out, buffer.data(), static_cast<std::size_t>(n), at) == n;
        at += n;
    }
    ok = ok && ::ftruncate(out, at) == 0 && ::fdatasync(out) == 0;
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ok = ::close(out) == 0 && ok;
    return ok;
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
            // Written as the merge writes them: the rows of the records it
            // changed.
            const auto lock = wallet->LockItems();
            CRecordList& records = wallet->GetRecordList();
            std::vector<CRecord*> changed;
            for (int i = 0; i < records.GetCount(); i += 10) {
                auto* record = static_cast<CRecord*>(records.GetAt(i));
                record->SetValueText(2, QStringLiteral("changed by the merge"));
                changed.push_back(record);
            }
            if (!wallet->UpdateRecords(changed)) {
                std::fprintf(stderr, "the merged wallet could not be written\n");
                std::exit(1);
            }
        }
        fs::copy_file(f.live / CDatabaseObj::kDatabaseFileName, f.merged / CDatabaseObj::kDatabaseFileName);
        CDatabaseObj::ReleaseInstance();
        // The put-back must have the wallet to write again.
        if (SameFile(f.copy / CDatabaseObj::kDatabaseFileName, f.merged / CDatabaseObj::kDatabaseFileName)) {
            std::fprintf(stderr, "the merged wallet is the copy's, byte for byte\n");
            std::exit(1);
        }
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

// The reference: every file of the copy read beside its target, those that
// differ written over it in place and flushed, then the attachment files
// the copy lacks removed and the folders flushed.
void BM_CopyInPlace(benchmark::State& state)
{
    const Folders& f = MakeFolders();
    double total = 0;
    int copied = 0;
    for (auto _ : state) {
        state.PauseTiming();
        LayMerged(f);
        ::sync();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        copied = 0;
        for (const auto& entry : fs::recursive_directory_iterator(f.copy)) {
            if (!entry.is_regular_file())
                continue;
            const fs::path target = f.live / entry.path().lexically_relative(f.copy);
            if (SameFile(entry.path(), target))
                continue;
            if (!CopyFlushed(entry.path(), target))
                state.SkipWithError("a file could not be written");
            ++copied;
        }
        for (const auto& entry : fs::directory_iterator(f.live / "Files"))
            if (!fs::exists(f.copy / "Files" / entry.path().filename()))
                fs::remove(entry.path());
        for (const fs::path& folder : {f.live, f.live / "Files", f.live / "Icons"})
            platform::SyncFolder(folder.string());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_seconds["in place"] = total / static_cast<double>(state.iterations());
    g_seconds["copied"] = copied;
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
    std::printf("put-back of %d records and %d attachment files: %.0f ms; the %.0f files that differ found, "
                "copied in place and flushed: %.0f ms (%.2fx)\n",
                vkbench::kLargeWallet, kAttachments, putBack * 1000, g_seconds["copied"], inPlace * 1000,
                inPlace > 0 ? putBack / inPlace : 0.0);
    // The put-back writes what differs once more (beside its target, then a
    // rename) and keeps its way back: a goal of at most twice the reference.
    std::printf("goal (at most twice the reference): %s\n",
                putBack > 0 && g_seconds["copied"] > 0 && putBack <= 2 * inPlace ? "met" : "NOT met");
    return 0;
}

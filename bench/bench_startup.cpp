// Start-up at 100,000 records: from the wallet file on disk to the records
// view filled and painted. The wallet object is made on the file, the master
// password checked against its verifier and held, the file loaded and sorted,
// and the records view (list pane and details form) made, activated and
// painted with its first record shown. Beside it, the least any start-up
// must do: a plain SQLite read of every record row of the same file. The
// start-up goal is judged by bench_program_start (a new process); this one
// shows the part of it inside a running process.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <QApplication>
#include <QSplitter>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/AppPrefMgr.h"
#include "core/DatabaseCipher.h"
#include "core/DatabaseObj.h"
#include "shell/RecordsFrameView.h"
#include "support/BenchRecords.h"
#include "views/RecordListPane.h"
#include "views/RecordViewHost.h"

namespace {

// Two manually timed benchmarks read the same wallet file, which main writes once in a temporary
// folder. Before that write, main has to set the environment, create the application object,
// install the preferences and register the password source. That source hands out g_heldPassword,
// so each start-up pass empties it first and fills it again only after the password check. Both
// benchmarks append their seconds to file-level vectors, and main prints the medians and their
// ratio from these after the run.
constexpr int kRecords = vkbench::kLargeWallet;
const QString kPassword = QStringLiteral("bench master password 1");
QString g_heldPassword;
QString g_path;

// Stands in for the program around the records view: actions do nothing, ShowRecord reports
// success, and the view gets a fixed details width and no icon table.
class CQuietHost : public IRecordViewHost
{
public:
    bool ShowRecord(const CUID&) override { return true; }
    void RefreshRecordList(const CUID&) override {}
    void StartBackgroundSync() override {}
    void ShareCheckedRecords() override {}
    void DeleteCheckedRecords() override {}
    void FocusRecordList() override {}
    int GetDetailsPaneWidth() const override { return 500; }
    void SetListWidth(int) override {}
    void OnToggleMakeLocal() override {}
    void OnDuplicateRecord() override {}
    void ShareCurrentRecord() override {}
    void OnTrash() override {}
    void OnCancelEdit() override {}
    void OnToolbarSave() override {}
    void AutofillWebLogin() override {}
    void OpenLink(const QString&) override {}
    const CBrandIconTable* GetBrandIconTable() const override { return nullptr; }
};

// A wallet file of kRecords web logins with all ten values and notes.
bool MakeWalletFile()
{
    // Set before the wallet is filled and saved, so that a call to the password source during that
    // work gets the password the file is made with.
    g_heldPassword = kPassword;
    CDatabaseObj wallet(g_path);
    wallet.SetPassword(kPassword);
    vkbench::AddWebLogins(wallet, kRecords);
    return wallet.Save();
}

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes its values by copy, so sorting leaves the caller's order alone. Five values give index 2,
// the middle one; four also give index 2, the upper of the two middle ones; none gives 0.0.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

std::vector<double> g_startups;
std::vector<double> g_raw;

void BM_FileToFilledRecordsView(benchmark::State& state)
{
    CQuietHost host;
    for (auto _ : state) {
        // Emptied before the clock starts, or a later pass would begin with the password still
        // held from the one before.
        g_heldPassword.clear();
        const auto start = std::chrono::steady_clock::now();
        auto wallet = std::make_shared<CDatabaseObj>(g_path);
        if (!wallet->CheckPassword(kPassword)) {
            // SkipWithError does not leave the loop by itself, so the break is needed; no time is
            // recorded for this pass.
            state.SkipWithError("the password was not taken");
            break;
        }
        wallet->SetPassword(kPassword);
        g_heldPassword = kPassword;
        // Zero is the success result here; the count check also catches a load that ends without
        // error but with too few records.
        if (wallet->OpenDatabase(1) != 0 || wallet->GetRecordList().GetCount() != kRecords) {
            state.SkipWithError("the wallet did not load");
            break;
        }
        auto splitter = std::make_unique<QSplitter>();
        CRecordsFrameView view(host, wallet, CRecordListPane::kNormal, nullptr, nullptr);
        // Adding a pane makes the splitter its Qt parent, so splitter.reset() below deletes both
        // panes while the view object still exists.
        splitter->addWidget(view.LeftPane());
        splitter->addWidget(view.RightPane());
        splitter->resize(1000, 700);
        view.Activated();
        splitter->show();
        // repaint() paints at once instead of queueing a paint event; processEvents() then handles
        // what is still posted, so that work falls inside the measured time.
        splitter->repaint();
        QApplication::processEvents();
        const double seconds = Since(start);
        g_startups.push_back(seconds);
        // The reported time is settled here, before the widgets and the wallet are released. The
        // pause below keeps that release out of the CPU time.
        state.SetIterationTime(seconds);
        state.PauseTiming();
        splitter.reset();
        wallet.reset();
        state.ResumeTiming();
    }
}

void BM_RawSelectOfTheRecords(benchmark::State& state)
{
    // Held in a variable because constData() points into it; SQLite expects the path in UTF-8.
    const QByteArray path = g_path.toUtf8();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT * FROM RECORDSTABLE;", -1, &stmt, nullptr);
        std::size_t bytes = 0;
        int rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                // The blob is fetched before its length, the order SQLite advises, since fetching
                // may convert the value and change its size.
                const void* blob = sqlite3_column_blob(stmt, c);
                benchmark::DoNotOptimize(blob);
                bytes += static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
            }
            ++rows;
        }
        // The statement goes first: sqlite3_close refuses to close a connection that still has
        // one.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        benchmark::DoNotOptimize(bytes);
        const double seconds = Since(start);
        g_raw.push_back(seconds);
        state.SetIterationTime(seconds);
        // This also covers a failed open or prepare: stepping a null statement returns no row, so
        // the count stays 0.
        if (rows != kRecords)
            state.SkipWithError("the raw read missed rows");
    }
}

BENCHMARK(BM_FileToFilledRecordsView)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawSelectOfTheRecords)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // mkdtemp writes the folder's final name over the X characters, so the string must be
    // modifiable and is used as the path afterwards.
    std::string base = (std::filesystem::temp_directory_path() / "vkbench-XXXXXX").string();
    if (!::mkdtemp(base.data()))
        return 1;
    ::setenv("HOME", base.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt picks its platform plugin while this object is constructed, so the offscreen setting
    // above has to come first.
    QApplication app(argc, argv);
    CAppPrefMgr::Options options;
    options.isRemovable = [](const QString&) { return false; };
    CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
    // Reads the global at each call, so clearing or setting g_heldPassword takes effect without
    // registering again.
    SetDatabasePasswordSource([] { return g_heldPassword; });
    g_path = QString::fromStdString(base) + "/startup.zdb";
    if (!MakeWalletFile()) {
        std::fprintf(stderr, "the benchmark wallet could not be written\n");
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double startup = Median(g_startups);
    const double raw = Median(g_raw);
    std::printf("\nstart-up, %d records, file to a filled records view: %.0f ms (median of %zu)\n", kRecords,
                startup * 1e3, g_startups.size());
    // A benchmark left out by a filter has a median of 0, so the division is guarded. With 0.9 s
    // against 0.3 s this prints 300 ms and 3.0x.
    std::printf("  reference: plain SQLite read of every record row %.0f ms; start-up is %.1fx of it\n", raw * 1e3,
                raw > 0 ? startup / raw : 0.0);
    std::printf("  (a part of the start inside a running process; the start-up goal is judged by "
                "bench_program_start, a new process to a painted records view)\n");
    CAppPrefMgr::SetInstance(nullptr);
    std::error_code ec;
    // The error_code form does not throw, so a folder that cannot be removed leaves the exit code
    // at 0.
    std::filesystem::remove_all(base, ec);
    return 0;
}

// Program start at 100,000 records, the whole program as main() runs it:
// from starting the process to the main window shown and painted with the
// records view filled. Each start is a new process (this program run again
// with --start-once), so nothing stays warm in memory between starts but
// what the system keeps (the file cache). The started process is the program
// itself: the application object, the start-up road with its unlock sheet
// (the password typed at once), the wallet opened, the icon lists loaded,
// the main frame made with its navigation and views, offscreen. Beside it,
// what any start-up must do at least: a plain SQLite read of every record row
// of the same file. The started program's peak memory is put beside the size
// of the wallet file it holds open, when the view is ready and again once
// every search copy is made.
#include <sqlite3.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/ColorBGButton.h"
#include "controls/ModalRunner.h"
#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "core/GuiServices.h"
#include "core/INIAppPrefs.h"
#include "shell/MainFrame.h"
#include "shell/ProgramWiring.h"
#include "shell/QtGuiServices.h"
#include "shell/RecordsFrameView.h"
#include "support/BenchRecords.h"
#include "views/RecordListModel.h"
#include "views/RecordListPane.h"
#include "views/UnlockDlg.h"
#include "views/UnlockPages.h"

namespace {

constexpr int kRecords = vkbench::kLargeWallet;
constexpr int kStarts = 5;
constexpr double kGoalSeconds = 0.5;
constexpr double kPeakToFileGoal = 2.0;
const QString kPassword = QStringLiteral("bench master password 1");
const QString kEmail = QStringLiteral("start@example.org");
constexpr int kSyncNone = 3;

using Clock = std::chrono::steady_clock;

// The process's peak resident memory so far (VmHWM), in KiB.
long PeakKib()
{
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
            break;
    std::fclose(status);
    return kib;
}

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void NameTheProgram()
{
    // As main() names it: the preferences and the data folder follow.
    QApplication::setOrganizationName(QStringLiteral("Merrowfell"));
    QApplication::setApplicationName(QStringLiteral("Vellkeeper"));
}

// This computer knows the account and its password, works offline and syncs
// nothing; the wallet holds kRecords web logins with all ten values and notes.
bool MakeKnownComputer()
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CAppPrefMgr::GetInstance()->SetAccountEmail(kEmail);
    prefs->SetOfflineMode(1);
    prefs->SetSyncMethod(kSyncNone);
    prefs->SetAutoBackup(0);
    const auto wallet = CDatabaseObj::GetInstance();
    wallet->SetKey1(kEmail);
    if (!wallet->SetPassword(kPassword) || wallet->OpenDatabase(1) != 0)
        return false;
    wallet->CreateDefaultContent();
    vkbench::AddWebLogins(*wallet, kRecords);
    if (!wallet->Save())
        return false;
    prefs->SetLocalPasswordCheck();
    CDatabaseObj::ReleaseInstance();
    return true;
}

// One start, in this process: prints the moments of the road, in ms since
// main() began, and "ready" once the records view is filled and painted.
int StartOnce(int argc, char** argv, const QString& programFolder, Clock::time_point begun)
{
    const auto mark = [begun](const char* what) { std::printf("mark %s %.1f\n", what, Since(begun) * 1e3); };
    QApplication application(argc, argv);
    NameTheProgram();
    mark("application");
    // The program's own services, with its font found in the build's folder.
    SetGuiServices(std::make_shared<CQtGuiServices>(programFolder));
    // The user types the password as soon as the unlock sheet shows.
    vk::SetModalRunner([&mark](QDialog& dialog) {
        auto* sheet = qobject_cast<CUnlockDlg*>(&dialog);
        if (!sheet) {
            std::printf("unexpected %s\n", dialog.metaObject()->className());
            return int(QDialog::Rejected);
        }
        dialog.setResult(0);
        dialog.show();
        QApplication::processEvents();
        mark("unlock-shown");
        sheet->Tabs()->setCurrentIndex(0);
        sheet->TextPage()->PasswordEdit()->setText(kPassword);
        sheet->OkButton()->click();
        QApplication::processEvents();
        mark("unlocked");
        const int result = dialog.isVisible() ? int(QDialog::Rejected) : dialog.result();
        dialog.hide();
        return result;
    });
    int rows = -1;
    vk::RunProgram(false, [&](CVellkeeperApp::Options& options) {
        options.programFolder = programFolder;
        options.instanceName = QDir::home().filePath(QStringLiteral("instance"));
        options.makeFrame = [make = options.makeFrame, &mark] {
            mark("frame-begun");
            QWidget* frame = make();
            mark("frame-made");
            return frame;
        };
        options.frameStarted = [started = options.frameStarted, &mark, &rows](QWidget* window) {
            mark("frame-shown");
            started(window);
            // Once what the start queued has run: the records view painted.
            QTimer::singleShot(0, window, [window, &mark, &rows] {
                auto* frame = qobject_cast<CMainFrame*>(window);
                CRecordsFrameView* view = frame ? frame->RecordsView() : nullptr;
                rows = view ? view->ListPane()->Model()->rowCount() : -1;
                mark("ready");
                std::printf("rows %d\npeak-kib %ld\n", rows, PeakKib());
                std::fflush(stdout);
                // The search copies are made between events after the view
                // shows: the memory once they are all made is shown too.
                const auto ready = std::chrono::steady_clock::now();
                while (view && view->ListPane()->Model()->IsPreparingSearch() &&
                       std::chrono::steady_clock::now() - ready < std::chrono::seconds(20))
                    QApplication::processEvents(QEventLoop::AllEvents, 50);
                std::printf("searchable-kib %ld\n", PeakKib());
                std::fflush(stdout);
                // The time to the ready window is taken; the exit is not.
                ::_exit(rows == kRecords ? 0 : 2);
            });
        };
    });
    std::printf("the program ended before its window was ready\n");
    return 1;
}

struct Start
{
    double seconds = 0;  // from starting the process to "ready", as the parent saw it
    long peakKib = 0;    // the started process's peak resident memory when ready
    long searchableKib = 0;  // and once every search copy is made
    std::vector<std::pair<std::string, double>> marks;
    bool ok = false;
};

Start RunOneStart(const char* self, const std::string& programFolder)
{
    Start start;
    int out[2];
    if (::pipe(out) != 0)
        return start;
    // Spawned, not forked: a fork would first copy this process's page
    // tables (it made and dropped a 100,000-record wallet), which a person
    // starting the program from a desktop or a shell never pays.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    char* const args[] = {const_cast<char*>(self), const_cast<char*>("--start-once"),
                          const_cast<char*>(programFolder.c_str()), nullptr};
    const auto begun = Clock::now();
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, self, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return start;
    }
    ::close(out[1]);
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        text.append(buf, static_cast<std::size_t>(n));
        if (start.seconds == 0 && text.find("mark ready") != std::string::npos)
            start.seconds = Since(begun);
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    start.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && start.seconds > 0;
    std::size_t at = 0;
    while ((at = text.find("mark ", at)) != std::string::npos) {
        char name[64] = {};
        double ms = 0;
        if (std::sscanf(text.c_str() + at, "mark %63s %lf", name, &ms) == 2)
            start.marks.emplace_back(name, ms);
        at += 5;
    }
    if (const auto peak = text.find("peak-kib "); peak != std::string::npos)
        start.peakKib = std::atol(text.c_str() + peak + 9);
    if (const auto searchable = text.find("searchable-kib "); searchable != std::string::npos)
        start.searchableKib = std::atol(text.c_str() + searchable + 15);
    if (!start.ok)
        std::fprintf(stderr, "a start failed:\n%s\n", text.c_str());
    return start;
}

double RawSelectOfTheRecords(const QString& path)
{
    const QByteArray file = path.toUtf8();
    const auto start = Clock::now();
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM RECORDSTABLE;", -1, &stmt, nullptr);
    std::size_t bytes = 0;
    int rows = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            const void* blob = sqlite3_column_blob(stmt, c);
            bytes += blob ? static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)) : 0;
        }
        ++rows;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows == kRecords && bytes > 0 ? Since(start) : 0.0;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto begun = Clock::now();
    if (argc >= 3 && std::strcmp(argv[1], "--start-once") == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return StartOnce(argc, argv, QString::fromLocal8Bit(argv[2]), begun);
    }

    std::string base = (std::filesystem::temp_directory_path() / "vkbench-start-XXXXXX").string();
    if (!::mkdtemp(base.data()))
        return 1;
    ::setenv("HOME", base.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The program's folder: icons and font beside the program in the build.
    const std::string programFolder =
        (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "bin").string();
    QString walletPath;
    {
        QApplication app(argc, argv);
        NameTheProgram();
        if (!MakeKnownComputer()) {
            std::fprintf(stderr, "the benchmark wallet could not be written\n");
            return 1;
        }
        walletPath = CDatabaseObj::GetInstance()->GetPath();
        CDatabaseObj::ReleaseInstance();
    }

    std::vector<double> starts;
    std::vector<double> raws;
    std::vector<double> peaks;
    std::vector<double> searchables;
    std::vector<std::vector<std::pair<std::string, double>>> marks;
    for (int i = 0; i < kStarts; ++i) {
        const Start start = RunOneStart("/proc/self/exe", programFolder);
        if (!start.ok)
            return 1;
        starts.push_back(start.seconds);
        peaks.push_back(static_cast<double>(start.peakKib) * 1024.0);
        searchables.push_back(static_cast<double>(start.searchableKib) * 1024.0);
        marks.push_back(start.marks);
        raws.push_back(RawSelectOfTheRecords(walletPath));
        std::printf("start %d: %.0f ms\n", i + 1, start.seconds * 1e3);
    }
    // The road's moments, medians over the starts, each since the process's
    // main() began.
    std::printf("\nmoments of the start (median, ms since main() began):\n");
    for (std::size_t m = 0; m < marks.front().size(); ++m) {
        std::vector<double> at;
        for (const auto& run : marks)
            if (m < run.size())
                at.push_back(run[m].second);
        std::printf("  %-14s %7.1f\n", marks.front()[m].first.c_str(), Median(at));
    }
    const double startup = Median(starts);
    const double raw = Median(raws);
    std::printf("\nprogram start to an unlocked, filled records view, %d records: %.0f ms (median of %zu starts)\n",
                kRecords, startup * 1e3, starts.size());
    std::printf("  reference: plain SQLite read of every record row %.0f ms; the start is %.1fx of it\n", raw * 1e3,
                raw > 0 ? startup / raw : 0.0);
    std::printf("  goal: under %.0f ms: %s\n", kGoalSeconds * 1e3,
                startup > 0 && startup < kGoalSeconds ? "met" : "NOT met");
    std::error_code ec;
    const double file = static_cast<double>(std::filesystem::file_size(walletPath.toStdString(), ec));
    const double peak = Median(peaks);
    std::printf("\npeak memory of the started program, %d records open: %.1f MiB (median); the wallet file %.1f MiB; "
                "%.2fx the file\n", kRecords, peak / 1048576.0, file / 1048576.0, file > 0 ? peak / file : 0.0);
    std::printf("  goal: at most %.0fx the file: %s\n", kPeakToFileGoal,
                file > 0 && peak > 0 && peak <= kPeakToFileGoal * file ? "met" : "NOT met");
    const double searchable = Median(searchables);
    std::printf("  once every record's search copy is made (lower-cased values and notes, what a keystroke scans): "
                "%.1f MiB; %.2fx the file\n", searchable / 1048576.0, file > 0 ? searchable / file : 0.0);
    std::filesystem::remove_all(base, ec);
    return 0;
}

// The shipped program, as a user starts it, at 100,000 records. Each start
// is a new process of the built `Vellkeeper` (nothing stays warm in memory
// between starts but what the system keeps: the file cache), offscreen, with
// a small probe loaded beside it (probe/StartProbe.cpp) that types the master
// password into the unlock sheet as key events and reports back over a pipe;
// the program itself is not changed or told anything. Measured:
// - from starting the process to the unlocked, painted records view, beside
//   what any start must do at least: a plain SQLite read of every record row
//   of the same file, timed after each start;
// - the program's peak memory when that view is ready, and again once the
//   program falls idle (the view makes every record's search copy between
//   events after it shows), beside the size of the wallet file;
// - the first keystroke into the search box typed the moment the view is
//   ready (the wallet opened from its file, not made in memory);
// - one letter or digit typed into the empty search box, by key events, for
//   each kind the goals name: a letter every record holds, a digit about two
//   thirds of them hold, a letter a tenth of them hold as ASCII and one as a
//   letter beyond ASCII, and a letter none holds; each timed to the end of
//   the events the key left pending (what a user waits for before the next
//   key is handled), beside the memmem floor over the same lower-cased
//   texts, and judged only when the program listed the records the floor
//   found.
#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "support/BenchRecords.h"
#include "support/SearchFloor.h"

namespace {

constexpr int kRecords = vkbench::kLargeWallet;
constexpr int kStarts = 5;
constexpr int kKeyRepeats = 9;
constexpr double kGoalSeconds = 0.5;
constexpr double kStartToReadGoal = 2.0;
constexpr double kPeakToFileGoal = 2.0;
constexpr double kKeystrokeGoal = 0.020;
constexpr double kKeystrokeToFloorGoal = 2.0;
constexpr double kFirstKeystrokeGoal = 0.100;
const QString kPassword = QStringLiteral("bench master password 1");
const QString kEmail = QStringLiteral("start@example.org");
constexpr int kSyncNone = 3;

// The kinds of one keystroke the goals name, and the key typed for each.
struct SKeyKind
{
    const char* what;
    QString text;
};
const SKeyKind kKeyKinds[] = {
    {"a letter every record holds", QStringLiteral("e")},
    {"a digit about two thirds of the records hold", QStringLiteral("9")},
    {"an ASCII letter a tenth of the records hold", QStringLiteral("z")},
    {"a letter beyond ASCII a tenth of the records hold", QStringLiteral("\u00fc")},
    {"a letter no record holds", QStringLiteral("q")},
};

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

const char* Verdict(bool met)
{
    return met ? "met" : "NOT met";
}

// This computer knows the account and its password, works offline and syncs
// nothing; the wallet holds kRecords web logins with all ten values and notes.
// Returns the floor over its records' texts, or nothing when it failed.
std::unique_ptr<vkbench::CSearchFloor> MakeKnownComputer()
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CAppPrefMgr::GetInstance()->SetAccountEmail(kEmail);
    prefs->SetOfflineMode(1);
    prefs->SetSyncMethod(kSyncNone);
    prefs->SetAutoBackup(0);
    const auto wallet = CDatabaseObj::GetInstance();
    wallet->SetKey1(kEmail);
    if (!wallet->SetPassword(kPassword) || wallet->OpenDatabase(1) != 0)
        return nullptr;
    wallet->CreateDefaultContent();
    vkbench::AddWebLogins(*wallet, kRecords);
    if (!wallet->Save())
        return nullptr;
    prefs->SetLocalPasswordCheck();
    auto floor = std::make_unique<vkbench::CSearchFloor>(wallet->GetRecordList());
    CDatabaseObj::ReleaseInstance();
    return floor;
}

// What one start's probe said: each line, and when it came since the spawn.
struct SStart
{
    double ready = 0; // seconds from the spawn to the painted view
    std::vector<std::pair<std::string, double>> marks;
    std::map<std::string, std::vector<std::string>> lines; // first word → the rest of each such line
    bool ok = false;

    double Number(const std::string& key, std::size_t index = 0) const
    {
        const auto it = lines.find(key);
        return it != lines.end() && index < it->second.size() ? std::atof(it->second[index].c_str()) : 0.0;
    }
};

SStart RunOneStart(const std::string& mode, const QString& keys, int repeats)
{
    SStart start;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return start;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("LD_PRELOAD=" VK_START_PROBE);
    env.push_back("VK_PROBE_FD=3");
    env.push_back("VK_PROBE_ROWS=" + std::to_string(kRecords));
    env.push_back("VK_PROBE_PASSWORD=" + kPassword.toStdString());
    env.push_back("VK_PROBE_MODE=" + mode);
    env.push_back("VK_PROBE_KEYS=" + keys.toStdString());
    env.push_back("VK_PROBE_REPEATS=" + std::to_string(repeats));
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char program[] = VK_SHIPPED_PROGRAM;
    char* const args[] = {program, nullptr};
    const auto begun = Clock::now();
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program, &actions, nullptr, args, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return start;
    }
    std::string text, pending;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        const double at = Since(begun);
        pending.append(buf, static_cast<std::size_t>(n));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            text += line + "\n";
            const std::size_t blank = line.find(' ');
            const std::string first = line.substr(0, blank);
            const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
            if (first == "mark") {
                start.marks.emplace_back(rest, at);
                if (rest == "ready")
                    start.ready = at;
            } else {
                start.lines[first].push_back(rest);
            }
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    start.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && start.ready > 0 &&
               static_cast<int>(start.Number("rows")) == kRecords && start.lines.count("done") != 0;
    if (!start.ok)
        std::fprintf(stderr, "a start of the program failed (status %d):\n%s\n", status, text.c_str());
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

} // namespace

int main(int argc, char** argv)
{
    std::string base = (std::filesystem::temp_directory_path() / "vkbench-start-XXXXXX").string();
    if (!::mkdtemp(base.data()))
        return 1;
    ::setenv("HOME", base.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QString walletPath;
    std::unique_ptr<vkbench::CSearchFloor> floor;
    {
        QApplication app(argc, argv);
        // As main() names it: the preferences and the data folder follow.
        QApplication::setOrganizationName(QStringLiteral("Merrowfell"));
        QApplication::setApplicationName(QStringLiteral("Vellkeeper"));
        floor = MakeKnownComputer();
        if (!floor) {
            std::fprintf(stderr, "the benchmark wallet could not be written\n");
            return 1;
        }
        walletPath = CDatabaseObj::GetInstance()->GetPath();
        CDatabaseObj::ReleaseInstance();
    }
    std::error_code ec;
    const double file = static_cast<double>(std::filesystem::file_size(walletPath.toStdString(), ec));

    // The starts: time and memory.
    std::vector<double> starts, raws, peaks, searchables, libraries;
    std::vector<std::vector<std::pair<std::string, double>>> marks;
    for (int i = 0; i < kStarts; ++i) {
        const SStart start = RunOneStart("start", QString(), 1);
        if (!start.ok)
            return 1;
        starts.push_back(start.ready);
        peaks.push_back(start.Number("peak-kib") * 1024.0);
        searchables.push_back(start.Number("searchable-kib") * 1024.0);
        libraries.push_back(start.Number("libraries"));
        marks.push_back(start.marks);
        raws.push_back(RawSelectOfTheRecords(walletPath));
        std::printf("start %d: %.0f ms (SQLite read %.0f ms)\n", i + 1, start.ready * 1e3, raws.back() * 1e3);
    }
    // The first keystroke, typed the moment the view is ready.
    std::vector<double> firsts, firstFloors;
    for (int i = 0; i < kStarts; ++i) {
        const SStart start = RunOneStart("first", kKeyKinds[0].text, 1);
        if (!start.ok)
            return 1;
        firsts.push_back(start.Number("first-key") * 1e-3);
        firstFloors.push_back(floor->Search(kKeyKinds[0].text));
    }
    // Each kind of keystroke, into the empty box once the program is idle.
    QString keys;
    for (const SKeyKind& kind : kKeyKinds)
        keys += (keys.isEmpty() ? QString() : QStringLiteral("|")) + kind.text;
    const SStart typing = RunOneStart("keys", keys, kKeyRepeats);
    if (!typing.ok)
        return 1;

    std::printf("\nmoments of the start (median, ms since the process was started):\n");
    for (std::size_t m = 0; m < marks.front().size(); ++m) {
        std::vector<double> at;
        for (const auto& run : marks)
            if (m < run.size())
                at.push_back(run[m].second);
        std::printf("  %-14s %7.1f\n", marks.front()[m].first.c_str(), Median(at) * 1e3);
    }
    std::printf("  shared libraries mapped at the ready view: %.0f\n", Median(libraries));

    const double startup = Median(starts), raw = Median(raws);
    std::printf("\nthe shipped program, start to an unlocked, painted records view, %d records: %.0f ms "
                "(median of %zu starts)\n",
                kRecords, startup * 1e3, starts.size());
    std::printf("  reference: plain SQLite read of every record row %.0f ms; the start is %.2fx of it\n",
                raw * 1e3, raw > 0 ? startup / raw : 0.0);
    std::printf("  goal: under %.0f ms: %s\n", kGoalSeconds * 1e3,
                Verdict(startup > 0 && startup < kGoalSeconds));
    std::printf("  goal: at most %.0fx the SQLite read: %s\n", kStartToReadGoal,
                Verdict(raw > 0 && startup > 0 && startup <= kStartToReadGoal * raw));

    const double peak = Median(peaks), searchable = Median(searchables);
    std::printf("\npeak memory of the shipped program, the wallet file %.1f MiB (medians):\n",
                file / 1048576.0);
    std::printf("  at the ready view: %.1f MiB, %.2fx the file; goal at most %.0fx: %s\n", peak / 1048576.0,
                file > 0 ? peak / file : 0.0, kPeakToFileGoal,
                Verdict(file > 0 && peak > 0 && peak <= kPeakToFileGoal * file));
    std::printf("  once idle, every search copy made: %.1f MiB, %.2fx the file; goal at most %.0fx: %s\n",
                searchable / 1048576.0, file > 0 ? searchable / file : 0.0, kPeakToFileGoal,
                Verdict(file > 0 && searchable > 0 && searchable <= kPeakToFileGoal * file));

    const double first = Median(firsts);
    std::printf(
        "\nfirst keystroke (\"%s\") typed the moment the view of the wallet read from its file is ready, to "
        "the repainted list: %.1f ms (median of %d; floor %.2f ms)\n",
        kKeyKinds[0].text.toUtf8().constData(), first * 1e3, kStarts, Median(firstFloors) * 1e3);
    std::printf("  goal: under %.0f ms from the view shown: %s\n", kFirstKeystrokeGoal * 1e3,
                Verdict(!firsts.empty() && first < kFirstKeystrokeGoal));

    std::printf("\none keystroke into the empty search box, by key events, to the end of the events it left "
                "pending (medians of %d; the repainted list alone in brackets; floor: memmem over the same "
                "lower-cased texts, timed here after the program ended):\n",
                kKeyRepeats);
    const auto& typed = typing.lines.at("key");
    for (std::size_t k = 0; k < std::size(kKeyKinds); ++k) {
        const SKeyKind& kind = kKeyKinds[k];
        std::vector<double> times, painted, floors;
        std::set<int> listed; // the rows of every repeat
        std::size_t floorHits = 0;
        for (std::size_t i = k; i < typed.size(); i += std::size(kKeyKinds)) {
            char hex[64] = {};
            double paintMs = 0, settledMs = 0;
            int rows = -1;
            if (std::sscanf(typed[i].c_str(), "%63s %lf %d %lf", hex, &paintMs, &rows, &settledMs) == 4) {
                painted.push_back(paintMs * 1e-3);
                times.push_back(settledMs * 1e-3);
            }
            listed.insert(rows);
            floors.push_back(floor->Search(kind.text));
            floorHits = floor->Hits();
        }
        const double t = Median(times), f = Median(floors);
        // The floor finds the records the program lists, or it is no floor:
        // a keystroke that lists other records than it found meets no goal.
        const bool rowsMatch = listed.size() == 1 && *listed.begin() == static_cast<int>(floorHits);
        if (!rowsMatch)
            std::printf("  the floor found %zu records for \"%s\", the program listed %d%s\n", floorHits,
                        kind.text.toUtf8().constData(), listed.empty() ? -1 : *listed.rbegin(),
                        listed.size() > 1 ? " (not the same at every repeat)" : "");
        std::printf(
            "  \"%s\", %s (%d rows, the floor's hits %zu): %.2f ms (%.2f ms), floor %.2f ms, %.2fx; goal "
            "under %.0f ms and at most %.0fx the floor, the rows the floor's: %s\n",
            kind.text.toUtf8().constData(), kind.what, listed.empty() ? -1 : *listed.begin(), floorHits,
            t * 1e3, Median(painted) * 1e3, f * 1e3, f > 0 ? t / f : 0.0, kKeystrokeGoal * 1e3,
            kKeystrokeToFloorGoal,
            Verdict(rowsMatch && !times.empty() && t < kKeystrokeGoal && f > 0 &&
                    t <= kKeystrokeToFloorGoal * f));
    }
    std::filesystem::remove_all(base, ec);
    return 0;
}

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
//   key is handled), beside its references, which the probe times in the
//   program's process right after each key, so that they see the same
//   machine at the same moment: the memmem floor over the same lower-cased
//   texts, and that floor plus the repaint of a stock table view of the same
//   visible rows in a window of the list's size (on an X server, through the
//   same server: a key must paint, and the floor paints nothing); judged
//   only when the program listed the records the floor found; beside the
//   medians the slowest single key, which a user feels as much;
// - words typed key by key and taken back, every key timed: back to back,
//   and with a person's pause of 150 ms before each key (the program asleep
//   in its event loop meanwhile); beside them the same typing into a control
//   program (probe/ControlEdit.cpp: a bare Qt line edit over a stock table
//   view of the same records), so that what a pause costs any program here
//   is told from the program's own part;
// - the idle memory of that control with no records: the least a Qt
//   Widgets window holds here, beside the program's at each size;
// - where Xvfb is installed, the first keystroke, the kinds and the words
//   again with the program on a private X server, typed as real key events
//   through the server's test extension;
// - check mode's delete of every record (Select, Select All, Delete, Yes),
//   offscreen: how long each step kept the interface thread, and the longest
//   it handled no event from the Yes until the list is empty (the wallet
//   file is put back as it was after each).
// With VK_BENCH_BEFORE naming another build of the program (the one before a
// change), every start and every typing is run for both, one after the
// other, and both are reported side by side. VK_BENCH_TYPING_ONLY leaves out
// the starts and the first keystrokes (to profile the typing alone);
// VK_BENCH_SIZES_ONLY leaves out the typing and the delete.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "support/BenchRecords.h"
#include "support/SearchFloor.h"

namespace {

constexpr int kRecords = vkbench::kLargeWallet;
// The wallet sizes the start, the first keystroke and the memory are also
// reported at, side by side with kRecords.
constexpr int kOtherSizes[] = {10000, 300000};
constexpr int kSizeStarts = 3;
// The records of the wallet the program starts with now.
int g_rows = kRecords;
constexpr int kStarts = 5;
constexpr int kKeyRepeats = 9;
constexpr int kDeletes = 2;
constexpr double kGoalSeconds = 0.5;
constexpr double kStartToReadGoal = 2.0;
constexpr double kPeakToFileGoal = 2.0;
constexpr double kIdleToFileGoal = 2.5;
constexpr double kKeystrokeGoal = 0.0167; // one frame
constexpr double kKeystrokeToFloorGoal = 2.0;
constexpr double kFirstKeystrokeGoal = 0.100;
constexpr double kStallSeconds = 3.0;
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
// Words typed on and taken back, key by key.
const QString kWords[] = {QStringLiteral("4242"), QStringLiteral("z\u00fcrich"), QStringLiteral("site 4242")};
const char* const kXvfb = "/usr/bin/Xvfb";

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
// nothing; the wallet holds `records` web logins with all ten values and
// notes, made anew. Returns the floor over its records' texts, or nothing
// when it failed.
std::unique_ptr<vkbench::CSearchFloor> MakeKnownComputer(int records)
{
    const auto prefs = CAppPrefMgr::GetInstance()->GetPrefs();
    CAppPrefMgr::GetInstance()->SetAccountEmail(kEmail);
    prefs->SetOfflineMode(1);
    prefs->SetSyncMethod(kSyncNone);
    prefs->SetAutoBackup(0);
    QFile::remove(CDatabaseObj::GetInstance()->GetPath());
    const auto wallet = CDatabaseObj::GetInstance();
    wallet->SetKey1(kEmail);
    if (!wallet->SetPassword(kPassword) || wallet->OpenDatabase(1) != 0)
        return nullptr;
    wallet->CreateDefaultContent();
    vkbench::AddWebLogins(*wallet, records);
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

// `display`: the X server to show the program on, typed into by real key
// events; empty for offscreen. `floorFd`: the floor's texts for the probe.
SStart RunOneStart(const std::string& programPath, const std::string& mode, const QString& keys, int repeats,
                   const std::string& display = {}, const QString& words = {}, int floorFd = -1)
{
    SStart start;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return start;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 3);
    if (floorFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, floorFd, 4);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (display.empty() || (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0))
            env.emplace_back(*e);
    if (!display.empty()) {
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("DISPLAY=" + display);
        env.push_back("VK_PROBE_XKEYS=1");
    }
    env.push_back("VK_PROBE_WORDS=" + words.toStdString());
    env.push_back("LD_PRELOAD=" VK_START_PROBE);
    if (programPath == VK_CONTROL_PROGRAM)
        env.push_back("VK_PROBE_CONTROL=1");
    env.push_back("VK_PROBE_FD=3");
    if (floorFd >= 0)
        env.push_back("VK_PROBE_FLOOR_FD=4");
    env.push_back("VK_PROBE_ROWS=" + std::to_string(g_rows));
    env.push_back("VK_PROBE_PASSWORD=" + kPassword.toStdString());
    env.push_back("VK_PROBE_MODE=" + mode);
    env.push_back("VK_PROBE_KEYS=" + keys.toStdString());
    env.push_back("VK_PROBE_REPEATS=" + std::to_string(repeats));
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = programPath;
    char* const args[] = {program.data(), nullptr};
    const auto begun = Clock::now();
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), &actions, nullptr, args, envp.data());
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
               static_cast<int>(start.Number("rows")) == g_rows && start.lines.count("done") != 0;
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
    return rows == g_rows && bytes > 0 ? Since(start) : 0.0;
}

// A private X server for the X variant: Xvfb on the first free display it
// finds, which it names once it is ready. Empty when it is not installed or
// did not start.
struct SXServer
{
    pid_t pid = 0;
    std::string display;

    bool Start()
    {
        if (::access(kXvfb, X_OK) != 0)
            return false;
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        char program[] = "Xvfb", fd[] = "-displayfd", three[] = "3", screen[] = "-screen", zero[] = "0",
             size[] = "1600x1200x24", nolisten[] = "-nolisten", tcp[] = "tcp";
        char* const args[] = {program, fd, three, screen, zero, size, nolisten, tcp, nullptr};
        const int spawned = ::posix_spawn(&pid, kXvfb, &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        if (spawned != 0) {
            ::close(ready[0]);
            pid = 0;
            return false;
        }
        std::string number;
        char c;
        while (::read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ready[0]);
        if (number.empty()) {
            Stop();
            return false;
        }
        display = ":" + number;
        return true;
    }
    void Stop()
    {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        pid = 0;
    }
    ~SXServer() { Stop(); }
};

// What the machine itself takes from a program on these cores: a busy loop
// on each core the benchmark may run on, pinned there, noting every gap of
// over a millisecond in its clock (the core given to something else: the
// host of a virtual machine, an interrupt, another process). A key slower
// than a frame on a core that stalls as long is not the program's alone.
struct SStalls
{
    double seconds = 0, lost = 0, worst = 0;
    int overFrame = 0;
};
SStalls MeasureStalls(double seconds)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return {};
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed))
            cores.push_back(c);
    std::vector<SStalls> each(cores.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < cores.size(); ++i)
        threads.emplace_back([&, i] {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cores[i], &one);
            ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
            SStalls& s = each[i];
            const auto begun = Clock::now();
            auto last = begun;
            for (;;) {
                const auto now = Clock::now();
                const double gap = std::chrono::duration<double>(now - last).count();
                last = now;
                if (gap > 0.001) {
                    s.lost += gap;
                    s.worst = std::max(s.worst, gap);
                    s.overFrame += gap > kKeystrokeGoal ? 1 : 0;
                }
                if (std::chrono::duration<double>(now - begun).count() > seconds)
                    break;
            }
            s.seconds = seconds;
        });
    for (std::thread& t : threads)
        t.join();
    SStalls all;
    for (const SStalls& s : each) {
        all.seconds += s.seconds;
        all.lost += s.lost;
        all.worst = std::max(all.worst, s.worst);
        all.overFrame += s.overFrame;
    }
    return all;
}

void ReportStalls(const std::vector<SStalls>& stalls)
{
    SStalls all;
    for (const SStalls& s : stalls) {
        all.seconds += s.seconds;
        all.lost += s.lost;
        all.worst = std::max(all.worst, s.worst);
        all.overFrame += s.overFrame;
    }
    std::printf("\nthe machine itself (a busy loop pinned on each core of the run, %.0f core-seconds between "
                "the typings): lost %.2f%% of its time in gaps over 1 ms, the longest %.2f ms, %d over a "
                "frame; keys cannot be faster than the cores they are given\n",
                all.seconds, all.seconds > 0 ? all.lost / all.seconds * 100 : 0.0, all.worst * 1e3, all.overFrame);
}

// The first keystroke at the ready view, over several starts: the median and
// the slowest; every start must meet the goal.
// A first keystroke's probe line: the key to the repainted list, and on to
// the list holding the whole result, which is every one of `rows` records.
void TakeFirstKey(const SStart& start, int rows, std::vector<double>& firsts, std::vector<double>& wholes,
                  bool& whole)
{
    const auto at = start.lines.find("first-key");
    double painted = 0, done = 0;
    int shown = 0, listed = 0;
    if (at == start.lines.end() || at->second.empty() ||
        std::sscanf(at->second.front().c_str(), "%lf %d %lf %d", &painted, &shown, &done, &listed) != 4) {
        whole = false;
        return;
    }
    firsts.push_back(painted * 1e-3);
    wholes.push_back(done * 1e-3);
    whole = whole && listed == rows;
}

void ReportFirstKeys(const std::vector<double>& firsts, const std::vector<double>& wholes, bool allWhole,
                     const std::vector<double>& floors, const char* where)
{
    const double first = Median(firsts);
    const double worst = firsts.empty() ? 0.0 : *std::max_element(firsts.begin(), firsts.end());
    std::printf(
        "\nfirst keystroke (\"%s\") typed the moment the view of the wallet read from its file is ready, to "
        "the repainted list, %s: %.1f ms (median of %zu; slowest %.1f ms; floor %.2f ms)\n",
        kKeyKinds[0].text.toUtf8().constData(), where, first * 1e3, firsts.size(), worst * 1e3,
        Median(floors) * 1e3);
    std::printf("  on to the list holding the whole result (every record): %.1f ms (median; slowest %.1f ms)%s\n",
                Median(wholes) * 1e3, wholes.empty() ? 0.0 : *std::max_element(wholes.begin(), wholes.end()) * 1e3,
                allWhole ? "" : "; NOT every start's list came whole");
    std::printf("  goal: every start's under %.0f ms from the view shown, the result then made whole: %s\n",
                kFirstKeystrokeGoal * 1e3, Verdict(!firsts.empty() && worst < kFirstKeystrokeGoal && allWhole));
}

// The keys over half a frame, slowest first, named by where they were typed,
// so that a slow key can be told from its kind and found in a profile.
void ReportSlowKeys(const SStart& typing)
{
    // Memory touched for the first time inside a key costs a page fault a
    // page (tens of microseconds each on a virtual machine): counted here,
    // whatever the machine's load.
    if (const auto faultsAt = typing.lines.find("faults"); faultsAt != typing.lines.end())
        for (const std::string& text : faultsAt->second) {
            char kind[16] = {};
            long total = 0, most = 0, keys = 0;
            if (std::sscanf(text.c_str(), "%15s %ld %ld %ld", kind, &total, &most, &keys) == 4)
                std::printf("  page faults inside the timed keys, %s: %ld in %ld keys, at most %ld in one\n",
                            std::strcmp(kind, "key") == 0    ? "one key into the empty box"
                            : std::strcmp(kind, "word") == 0 ? "words back to back"
                                                             : "words after 150 ms",
                            total, keys, most);
        }
    const auto slowAt = typing.lines.find("slow");
    if (slowAt == typing.lines.end())
        return;
    struct SSlow
    {
        double ms;
        std::string line;
    };
    std::vector<SSlow> slow;
    for (const std::string& text : slowAt->second) {
        char kind[16] = {}, word[64] = {}, box[64] = {};
        int backspace = 0;
        double ms = 0;
        long long begun = 0;
        long faults = 0;
        if (std::sscanf(text.c_str(), "%15s %63s %63s %d %lf %lld %ld", kind, word, box, &backspace, &ms, &begun,
                        &faults) != 7)
            continue;
        const auto decoded = [](const char* hex) {
            return std::strcmp(hex, "-") == 0 ? std::string() : QByteArray::fromHex(hex).toStdString();
        };
        const char* how = std::strcmp(kind, "key") == 0    ? "one key into the empty box"
                          : std::strcmp(kind, "word") == 0 ? "in a word, back to back"
                                                           : "in a word, after 150 ms";
        char line[256];
        std::snprintf(line, sizeof line, "%.2f ms: %s \"%s\" leaving \"%s\", %s, %ld page faults (at %lld ns)",
                      ms, backspace ? "Backspace" : "key", decoded(word).c_str(), decoded(box).c_str(), how, faults,
                      begun);
        slow.push_back({ms, line});
    }
    std::sort(slow.begin(), slow.end(), [](const SSlow& a, const SSlow& b) { return a.ms > b.ms; });
    // With the probe's threshold lowered (VK_PROBE_SLOW_MS, for a profile), every key it named.
    const char* threshold = std::getenv("VK_PROBE_SLOW_MS");
    std::printf("  keys of %s or more: %zu; the slowest:\n", threshold ? threshold : "8 ms (about half a frame)",
                slow.size());
    for (std::size_t i = 0; i < slow.size() && (threshold || i < 8); ++i)
        std::printf("    %s\n", slow[i].line.c_str());
}

// Each kind of keystroke and each word's keys, as one start typed them.
// `paintJudged`: the reference the verdict takes is the floor plus the stock
// view's paint (on an X server), else the floor alone.
void ReportKeys(const SStart& typing, const char* where, bool paintJudged)
{
    std::printf("\none keystroke into the empty search box, %s, to the end of the events it left "
                "pending (medians of %d; the repainted list alone in brackets; the slowest single key; "
                "references timed in the program right after each key, medians: memmem over the same "
                "lower-cased texts, and that plus the repaint of a stock table view of the same visible rows; "
                "the verdict against the %s):\n",
                where, kKeyRepeats, paintJudged ? "second" : "first");
    double worstOfAll = 0;
    const std::vector<std::string> none;
    const auto typedAt = typing.lines.find("key");
    const auto& typed = typedAt != typing.lines.end() ? typedAt->second : none;
    for (std::size_t k = 0; k < std::size(kKeyKinds); ++k) {
        const SKeyKind& kind = kKeyKinds[k];
        std::vector<double> times, painted, memmems, withPaints;
        std::set<long> listed, found; // the rows of every repeat, and the floor's hits
        for (std::size_t i = k; i < typed.size(); i += std::size(kKeyKinds)) {
            char hex[64] = {};
            double paintMs = 0, settledMs = 0, memmemMs = 0, stockMs = 0;
            int rows = -1;
            long hits = -1;
            if (std::sscanf(typed[i].c_str(), "%63s %lf %d %lf %lf %lf %ld", hex, &paintMs, &rows, &settledMs,
                            &memmemMs, &stockMs, &hits) == 7) {
                painted.push_back(paintMs * 1e-3);
                times.push_back(settledMs * 1e-3);
                memmems.push_back(memmemMs * 1e-3);
                withPaints.push_back((memmemMs + stockMs) * 1e-3);
            }
            listed.insert(rows);
            found.insert(hits);
        }
        const double t = Median(times), f = Median(memmems), fp = Median(withPaints);
        const double reference = paintJudged ? fp : f;
        const double worst = times.empty() ? 0.0 : *std::max_element(times.begin(), times.end());
        worstOfAll = std::max(worstOfAll, worst);
        // The floor finds the records the program lists, or it is no floor:
        // a keystroke that lists other records than it found meets no goal.
        const bool rowsMatch = listed.size() == 1 && found.size() == 1 && *listed.begin() == *found.begin();
        if (!rowsMatch)
            std::printf("  the floor found %ld records for \"%s\", the program listed %ld%s\n",
                        found.empty() ? -1L : *found.rbegin(), kind.text.toUtf8().constData(),
                        listed.empty() ? -1L : *listed.rbegin(),
                        listed.size() > 1 ? " (not the same at every repeat)" : "");
        std::printf("  \"%s\", %s (%ld rows): %.2f ms (%.2f ms), slowest %.2f ms; references: memmem %.2f ms "
                    "(%.2fx), with the stock view's paint %.2f ms (%.2fx); goal every key under %.1f ms and "
                    "the median at most %.0fx the reference, the rows the floor's: %s\n",
                    kind.text.toUtf8().constData(), kind.what, listed.empty() ? -1L : *listed.begin(), t * 1e3,
                    Median(painted) * 1e3, worst * 1e3, f * 1e3, f > 0 ? t / f : 0.0, fp * 1e3,
                    fp > 0 ? t / fp : 0.0, kKeystrokeGoal * 1e3, kKeystrokeToFloorGoal,
                    Verdict(rowsMatch && !times.empty() && worst < kKeystrokeGoal && reference > 0 &&
                            t <= kKeystrokeToFloorGoal * reference));
    }
    for (const char* kindOfTyping : {"word", "pword"}) {
        const auto wordsAt = typing.lines.find(kindOfTyping);
        for (const QString& word : kWords) {
            const std::string hex = word.toUtf8().toHex().toStdString();
            std::vector<double> keys;
            if (wordsAt != typing.lines.end())
                for (const std::string& line : wordsAt->second) {
                    char got[64] = {};
                    double ms = 0;
                    if (std::sscanf(line.c_str(), "%63s %lf", got, &ms) == 2 && hex == got)
                        keys.push_back(ms * 1e-3);
                }
            const double worst = keys.empty() ? 0.0 : *std::max_element(keys.begin(), keys.end());
            worstOfAll = std::max(worstOfAll, worst);
            std::printf("  \"%s\" typed and taken back key by key, %s (%zu keys): median %.2f ms, slowest "
                        "%.2f ms; goal every key under %.1f ms: %s\n",
                        word.toUtf8().constData(),
                        std::strcmp(kindOfTyping, "word") == 0 ? "back to back" : "150 ms before each key",
                        keys.size(), Median(keys) * 1e3, worst * 1e3, kKeystrokeGoal * 1e3,
                        Verdict(!keys.empty() && worst < kKeystrokeGoal));
        }
    }
    std::printf("  the slowest single key %s: %.2f ms; goal under %.1f ms: %s\n", where, worstOfAll * 1e3,
                kKeystrokeGoal * 1e3, Verdict(worstOfAll > 0 && worstOfAll < kKeystrokeGoal));
    ReportSlowKeys(typing);
}

// The keys of every word typed after a pause against those typed back to
// back, for the program and for the control typed the same way in the same
// run (a bare line edit over a stock view): what a pause adds to the
// control's keys any program pays here (the machine's cores and caches left
// to others, Qt, the window system); the rest is the program's own.
void ReportPausePenalty(const SStart& program, const SStart& control, const char* where)
{
    // Below this the two differ by no more than their runs do.
    constexpr double kNoiseMs = 0.25;
    // A Backspace gives back the result kept for the shorter text in both:
    // the list's rows set again and painted, like for like. A letter the
    // control finds by its own scan, which is heavier than the program's.
    const auto keys = [](const SStart& typing, const char* kind, int backspace) {
        std::vector<double> ms;
        if (const auto at = typing.lines.find(kind); at != typing.lines.end())
            for (const std::string& line : at->second) {
                char word[64] = {};
                double one = 0;
                int back = -1;
                if (std::sscanf(line.c_str(), "%63s %lf %d", word, &one, &back) == 3 && back == backspace)
                    ms.push_back(one);
            }
        return ms;
    };
    std::printf("  the keys of the words after a 150 ms pause against back to back, %s (medians), beside the "
                "control (a bare line edit over a stock table view of the same records, narrowing as the "
                "program does and giving back a kept result at a Backspace), typed the same way:\n",
                where);
    for (const int backspace : {1, 0}) {
        const double pb = Median(keys(program, "word", backspace)), pp = Median(keys(program, "pword", backspace));
        const double cb = Median(keys(control, "word", backspace)), cp = Median(keys(control, "pword", backspace));
        const double own = (pp - pb) - (cp - cb);
        std::printf("    %s: the program %.2f against %.2f ms (%+.2f ms, %.2fx); the control %.2f against %.2f ms "
                    "(%+.2f ms, %.2fx); the program's own part of the pause %+.2f ms",
                    backspace ? "Backspace" : "letters", pp, pb, pp - pb, pb > 0 ? pp / pb : 0.0, cp, cb, cp - cb,
                    cb > 0 ? cp / cb : 0.0, own);
        if (backspace)
            std::printf("; goal at most %.2f ms (the runs' noise): %s\n", kNoiseMs,
                        Verdict(pb > 0 && cb > 0 && own <= kNoiseMs));
        else
            std::printf(" (the control's own scan is heavier)\n");
    }
}

// What the starts and the typing of one build of the program gave.
struct SProgramRuns
{
    std::string path, label;
    std::vector<double> starts, raws, peaks, searchables, libraries, firsts, xFirsts, wholes, xWholes;
    bool whole = true; // every first keystroke's list came to hold every record
    std::vector<std::vector<std::pair<std::string, double>>> marks;
    SStart typing, xTyping;
    std::vector<std::string> deletes, xDeletes; // the probe's "delete" lines, offscreen and on X
};

// One build's starts and first keystrokes at one wallet size.
struct SSizeRuns
{
    std::vector<double> starts, raws, searchables, firsts, xFirsts, wholes, xWholes;
    double file = 0;
    bool whole = true;
};

// The start, its SQLite read, the first keystroke and the idle memory at
// each wallet size, side by side: their goals hold at every size (the start
// from kRecords up), in every run.
void ReportSizes(const std::map<int, std::vector<SSizeRuns>>& sizes, std::size_t build, const std::string& label,
                 bool onX, double bare, double bareLibraries, double libraries)
{
    constexpr double kIdleMargin = 0.9; // of the goal: a tenth under it
    std::printf("\nby wallet size%s (medians of the starts; slowest in brackets):\n", label.c_str());
    std::printf("  %-8s %10s %10s %14s %16s %16s %16s %12s %18s %9s %10s\n", "records", "start ms", "SQLite ms",
                "start/read", "first key ms", "whole result ms", "first key X ms", "idle MiB", "idle/file (goal)",
                "file MiB", "bare/file");
    bool firstMet = true, startMet = true, idleMet = true;
    for (const auto& [size, builds] : sizes) {
        if (build >= builds.size())
            continue;
        const SSizeRuns& r = builds[build];
        const auto slowest = [](const std::vector<double>& v) {
            return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
        };
        double worstRatio = 0;
        for (std::size_t i = 0; i < r.starts.size() && i < r.raws.size(); ++i)
            worstRatio = std::max(worstRatio, r.raws[i] > 0 ? r.starts[i] / r.raws[i] : 1e9);
        const double idle = Median(r.searchables), idleRatio = r.file > 0 ? idle / r.file : 0.0;
        std::printf("  %-8d %10.0f %10.0f %6.2fx (%.2fx) %8.1f (%5.1f) %8.1f (%5.1f) %8.1f (%5.1f) %12.1f %9.2fx "
                    "(%.1fx) %9.1f %9.2fx\n",
                    size, Median(r.starts) * 1e3, Median(r.raws) * 1e3,
                    Median(r.raws) > 0 ? Median(r.starts) / Median(r.raws) : 0.0, worstRatio,
                    Median(r.firsts) * 1e3, slowest(r.firsts) * 1e3, Median(r.wholes) * 1e3,
                    slowest(r.wholes) * 1e3, Median(r.xFirsts) * 1e3, slowest(r.xFirsts) * 1e3, idle / 1048576.0,
                    idleRatio, kIdleToFileGoal, r.file / 1048576.0, r.file > 0 ? bare / r.file : 0.0);
        firstMet = firstMet && r.whole && !r.firsts.empty() && slowest(r.firsts) < kFirstKeystrokeGoal &&
                   (!onX || (!r.xFirsts.empty() && slowest(r.xFirsts) < kFirstKeystrokeGoal));
        if (size >= kRecords)
            startMet = startMet && !r.starts.empty() && worstRatio <= kStartToReadGoal;
        idleMet = idleMet && idle > 0 && idleRatio <= kIdleMargin * kIdleToFileGoal;
    }
    std::printf("  goal: every first keystroke under %.0f ms at every size, its result then made whole: %s\n",
                kFirstKeystrokeGoal * 1e3, Verdict(firstMet));
    std::printf("  goal: every start within %.0fx its SQLite read from %d records up: %s\n", kStartToReadGoal,
                kRecords, Verdict(startMet));
    std::printf("  goal: idle memory within %.1fx the file with a margin (at most %.2fx) at every size: %s\n",
                kIdleToFileGoal, kIdleMargin * kIdleToFileGoal, Verdict(idleMet));
    std::printf("  beside: a bare Qt Widgets window (a line edit over an empty table view, the probe loaded) "
                "idles at %.1f MiB (median of %d), %.0f shared libraries mapped (the program %.0f)\n",
                bare / 1048576.0, kSizeStarts, bareLibraries, libraries);
}

// Check mode's delete of every record, as each run of one build did it.
void ReportDeletes(const std::vector<std::string>& deletes, const char* where)
{
    constexpr double kStepGoalMs = 100;
    std::printf("\ncheck mode's delete of all %d records (Select, Select All, Delete, Yes), %s, ms: "
                "how long each click kept the interface thread, the question's show, the Delete's click past "
                "the Yes, the longest the interface thread handled no event from the Yes on (with the list repainted every frame), and the Yes to "
                "the emptied list:\n",
                kRecords, where);
    bool met = !deletes.empty();
    for (const std::string& line : deletes) {
        double select = 0, selectAll = 0, question = 0, click = 0, gap = 0, total = 0, paint = 0;
        int rows = -1;
        if (std::sscanf(line.c_str(), "%lf %lf %lf %lf %lf %lf %d %lf", &select, &selectAll, &question, &click, &gap,
                        &total, &rows, &paint) != 8) {
            met = false;
            continue;
        }
        std::printf("  Select %.1f, Select All %.1f, question %.1f, the click past the Yes %.1f, longest without "
                    "an event %.1f (the slowest repaint of the list meanwhile %.1f), done in %.0f; rows left %d\n",
                    select, selectAll, question, click, gap, paint, total, rows);
        met = met && rows == 0 && std::max({select, selectAll, question, click, gap, paint}) < kStepGoalMs;
    }
    std::printf("  goal: every step under %.0f ms, the wallet emptied: %s\n", kStepGoalMs, Verdict(met));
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
        // The other sizes' wallet files first, kept beside; then kRecords'.
        for (const int size : kOtherSizes) {
            if (std::getenv("VK_BENCH_TYPING_ONLY") || std::getenv("VK_BENCH_DELETE_ONLY"))
                break;
            walletPath = CDatabaseObj::GetInstance()->GetPath();
            if (!MakeKnownComputer(size) ||
                !QFile::copy(walletPath, walletPath + QStringLiteral(".%1").arg(size))) {
                std::fprintf(stderr, "the benchmark wallet of %d records could not be written\n", size);
                return 1;
            }
            CDatabaseObj::ReleaseInstance();
        }
        floor = MakeKnownComputer(kRecords);
        if (!floor) {
            std::fprintf(stderr, "the benchmark wallet could not be written\n");
            return 1;
        }
        walletPath = CDatabaseObj::GetInstance()->GetPath();
        CDatabaseObj::ReleaseInstance();
    }
    std::error_code ec;
    const double file = static_cast<double>(std::filesystem::file_size(walletPath.toStdString(), ec));

    // The builds measured: the shipped one, and the one before a change
    // where named; each measurement runs them one after the other.
    std::vector<SProgramRuns> programs(1);
    programs[0].path = VK_SHIPPED_PROGRAM;
    programs[0].label = "";
    if (const char* before = std::getenv("VK_BENCH_BEFORE"); before && *before) {
        programs[0].label = " [after]";
        programs.push_back({});
        programs[1].path = before;
        programs[1].label = " [before]";
    }
    const int floorFd = floor->ShareAsMemoryFile();
    if (floorFd < 0) {
        std::fprintf(stderr, "the floor's texts could not be shared\n");
        return 1;
    }

    // VK_BENCH_TYPING_ONLY: the typing alone, as for a profile of the keys.
    const bool typingOnly = std::getenv("VK_BENCH_TYPING_ONLY") != nullptr;
    // VK_BENCH_DELETE_ONLY: check mode's delete alone.
    const bool deleteOnly = std::getenv("VK_BENCH_DELETE_ONLY") != nullptr;
    // VK_BENCH_SIZES_ONLY: the starts, first keystrokes and memory by size
    // alone, without the typing and the delete.
    const bool sizesOnly = std::getenv("VK_BENCH_SIZES_ONLY") != nullptr;
    const int starts = typingOnly || deleteOnly ? 0 : kStarts;
    // The starts: time and memory.
    for (int i = 0; i < starts; ++i)
        for (SProgramRuns& p : programs) {
            const SStart start = RunOneStart(p.path, "start", QString(), 1);
            if (!start.ok)
                return 1;
            p.starts.push_back(start.ready);
            p.peaks.push_back(start.Number("peak-kib") * 1024.0);
            p.searchables.push_back(start.Number("searchable-kib") * 1024.0);
            p.libraries.push_back(start.Number("libraries"));
            p.marks.push_back(start.marks);
            p.raws.push_back(RawSelectOfTheRecords(walletPath));
            std::printf("start %d%s: %.0f ms (SQLite read %.0f ms)\n", i + 1, p.label.c_str(), start.ready * 1e3,
                        p.raws.back() * 1e3);
        }
    // The first keystroke, typed the moment the view is ready; offscreen,
    // then on the X server where there is one.
    SXServer x;
    const bool onX = x.Start();
    std::vector<double> firstFloors;
    for (int i = 0; i < starts; ++i)
        for (SProgramRuns& p : programs) {
            const SStart start = RunOneStart(p.path, "first", kKeyKinds[0].text, 1);
            if (!start.ok)
                return 1;
            TakeFirstKey(start, g_rows, p.firsts, p.wholes, p.whole);
            firstFloors.push_back(floor->Search(kKeyKinds[0].text));
        }
    for (int i = 0; onX && i < starts; ++i)
        for (SProgramRuns& p : programs) {
            const SStart start = RunOneStart(p.path, "first", kKeyKinds[0].text, 1, x.display);
            if (!start.ok)
                return 1;
            TakeFirstKey(start, g_rows, p.xFirsts, p.xWholes, p.whole);
        }
    // Each kind of keystroke, into the empty box once the program is idle,
    // then the words.
    QString keys, words;
    for (const SKeyKind& kind : kKeyKinds)
        keys += (keys.isEmpty() ? QString() : QStringLiteral("|")) + kind.text;
    for (const QString& word : kWords)
        words += (words.isEmpty() ? QString() : QStringLiteral("|")) + word;
    std::vector<SStalls> stalls{MeasureStalls(kStallSeconds)};
    for (SProgramRuns& p : programs) {
        if (deleteOnly || sizesOnly)
            break;
        p.typing = RunOneStart(p.path, "keys", keys, kKeyRepeats, {}, words, floorFd);
        if (!p.typing.ok)
            return 1;
        stalls.push_back(MeasureStalls(kStallSeconds));
    }
    // The control, a bare line edit over a stock table of the same records,
    // typed the same way right after.
    SStart control, xControl;
    if (!deleteOnly && !sizesOnly) {
        control = RunOneStart(VK_CONTROL_PROGRAM, "keys", keys, kKeyRepeats, {}, words, floorFd);
        if (!control.ok)
            return 1;
    }
    for (SProgramRuns& p : programs) {
        if (!onX || deleteOnly || sizesOnly)
            break;
        p.xTyping = RunOneStart(p.path, "keys", keys, kKeyRepeats, x.display, words, floorFd);
        if (!p.xTyping.ok)
            return 1;
        stalls.push_back(MeasureStalls(kStallSeconds));
    }
    if (onX && !deleteOnly && !sizesOnly) {
        xControl = RunOneStart(VK_CONTROL_PROGRAM, "keys", keys, kKeyRepeats, x.display, words, floorFd);
        if (!xControl.ok)
            return 1;
    }
    // Check mode's delete of every record, the wallet file put back after
    // each.
    const std::string walletFile = walletPath.toStdString(), kept = walletFile + ".before-delete";
    std::filesystem::copy_file(walletFile, kept, std::filesystem::copy_options::overwrite_existing, ec);
    for (int i = 0; !typingOnly && !sizesOnly && !ec && i < kDeletes; ++i)
        for (SProgramRuns& p : programs)
            for (const bool viaX : {false, true}) {
                if (viaX && !onX)
                    continue;
                const SStart run = RunOneStart(p.path, "delete", QString(), 1, viaX ? x.display : std::string());
                std::filesystem::copy_file(kept, walletFile, std::filesystem::copy_options::overwrite_existing, ec);
                if (!run.ok || ec)
                    return 1;
                const auto at = run.lines.find("delete");
                (viaX ? p.xDeletes : p.deletes).push_back(at != run.lines.end() ? at->second.front() : std::string());
            }
    // The other sizes: starts with their memory, and first keystrokes; the
    // wallet of kRecords put back after.
    std::map<int, std::vector<SSizeRuns>> sizes; // size → each build's
    for (const SProgramRuns& p : programs)
        sizes[kRecords].push_back(
            {p.starts, p.raws, p.searchables, p.firsts, p.xFirsts, p.wholes, p.xWholes, file, p.whole});
    for (const int size : kOtherSizes) {
        if (typingOnly || deleteOnly)
            break;
        const std::string sized = walletFile + "." + std::to_string(size);
        std::filesystem::copy_file(sized, walletFile, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec)
            return 1;
        g_rows = size;
        std::vector<SSizeRuns>& runs = sizes[size];
        runs.resize(programs.size());
        for (SSizeRuns& r : runs)
            r.file = static_cast<double>(std::filesystem::file_size(sized, ec));
        for (int i = 0; i < kSizeStarts; ++i)
            for (std::size_t b = 0; b < programs.size(); ++b) {
                const SStart start = RunOneStart(programs[b].path, "start", QString(), 1);
                const SStart first = RunOneStart(programs[b].path, "first", kKeyKinds[0].text, 1);
                if (!start.ok || !first.ok)
                    return 1;
                runs[b].starts.push_back(start.ready);
                runs[b].raws.push_back(RawSelectOfTheRecords(walletPath));
                runs[b].searchables.push_back(start.Number("searchable-kib") * 1024.0);
                TakeFirstKey(first, size, runs[b].firsts, runs[b].wholes, runs[b].whole);
                if (onX) {
                    const SStart xFirst = RunOneStart(programs[b].path, "first", kKeyKinds[0].text, 1, x.display);
                    if (!xFirst.ok)
                        return 1;
                    TakeFirstKey(xFirst, size, runs[b].xFirsts, runs[b].xWholes, runs[b].whole);
                }
            }
        g_rows = kRecords;
        std::filesystem::copy_file(kept, walletFile, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec)
            return 1;
    }
    // The floor of the fixed cost: the control with no records, a bare Qt
    // Widgets window with the probe loaded, idle.
    std::vector<double> bares, bareLibraries;
    for (int i = 0; !typingOnly && !deleteOnly && i < kSizeStarts; ++i) {
        g_rows = 0;
        const SStart bare = RunOneStart(VK_CONTROL_PROGRAM, "start", QString(), 1);
        g_rows = kRecords;
        if (!bare.ok)
            return 1;
        bares.push_back(bare.Number("searchable-kib") * 1024.0);
        bareLibraries.push_back(bare.Number("libraries"));
    }
    x.Stop();
    ::close(floorFd);

    for (const SProgramRuns& p : programs) {
        std::printf("\n==== the program%s: %s\n", p.label.c_str(), p.path.c_str());
        if (deleteOnly) {
            ReportDeletes(p.deletes, "offscreen");
            if (onX)
                ReportDeletes(p.xDeletes, "on an X server (Xvfb)");
            continue;
        }
        if (typingOnly) {
            ReportKeys(p.typing, "offscreen, by key events", false);
            ReportPausePenalty(p.typing, control, "offscreen");
            if (onX) {
                ReportKeys(p.xTyping, "on an X server (Xvfb), by real key events", true);
                ReportPausePenalty(p.xTyping, xControl, "on an X server (Xvfb)");
            }
            continue;
        }
        std::printf("\nmoments of the start (median, ms since the process was started):\n");
        for (std::size_t m = 0; m < p.marks.front().size(); ++m) {
            std::vector<double> at;
            for (const auto& run : p.marks)
                if (m < run.size())
                    at.push_back(run[m].second);
            std::printf("  %-14s %7.1f\n", p.marks.front()[m].first.c_str(), Median(at) * 1e3);
        }
        std::printf("  shared libraries mapped at the ready view: %.0f\n", Median(p.libraries));

        const double startup = Median(p.starts), raw = Median(p.raws);
        std::printf("\nthe shipped program, start to an unlocked, painted records view, %d records: %.0f ms "
                    "(median of %zu starts)\n",
                    kRecords, startup * 1e3, p.starts.size());
        std::printf("  reference: plain SQLite read of every record row %.0f ms; the start is %.2fx of it\n",
                    raw * 1e3, raw > 0 ? startup / raw : 0.0);
        std::printf("  goal: under %.0f ms: %s\n", kGoalSeconds * 1e3,
                    Verdict(startup > 0 && startup < kGoalSeconds));
        std::printf("  goal: at most %.0fx the SQLite read: %s\n", kStartToReadGoal,
                    Verdict(raw > 0 && startup > 0 && startup <= kStartToReadGoal * raw));

        const double peak = Median(p.peaks), searchable = Median(p.searchables);
        std::printf("\npeak memory of the shipped program, the wallet file %.1f MiB (medians):\n",
                    file / 1048576.0);
        std::printf("  at the ready view: %.1f MiB, %.2fx the file; goal at most %.0fx: %s\n", peak / 1048576.0,
                    file > 0 ? peak / file : 0.0, kPeakToFileGoal,
                    Verdict(file > 0 && peak > 0 && peak <= kPeakToFileGoal * file));
        std::printf("  once idle, every search copy made: %.1f MiB, %.2fx the file; goal at most %.1fx: %s\n",
                    searchable / 1048576.0, file > 0 ? searchable / file : 0.0, kIdleToFileGoal,
                    Verdict(file > 0 && searchable > 0 && searchable <= kIdleToFileGoal * file));

        ReportFirstKeys(p.firsts, p.wholes, p.whole, firstFloors, "offscreen, by key events");
        if (!sizesOnly) {
            ReportKeys(p.typing, "offscreen, by key events", false);
            ReportPausePenalty(p.typing, control, "offscreen");
        }
        if (onX) {
            ReportFirstKeys(p.xFirsts, p.xWholes, p.whole, firstFloors, "on an X server (Xvfb), by real key events");
            if (!sizesOnly) {
                ReportKeys(p.xTyping, "on an X server (Xvfb), by real key events", true);
                ReportPausePenalty(p.xTyping, xControl, "on an X server (Xvfb)");
            }
        } else {
            std::printf("\nno X server variant: %s is not installed or did not start\n", kXvfb);
        }
        if (!typingOnly && !sizesOnly) {
            ReportDeletes(p.deletes, "offscreen");
            if (onX)
                ReportDeletes(p.xDeletes, "on an X server (Xvfb)");
        }
    }
    if (!typingOnly && !deleteOnly)
        for (std::size_t b = 0; b < programs.size(); ++b)
            ReportSizes(sizes, b, programs[b].label, onX, Median(bares), Median(bareLibraries),
                        Median(programs[b].libraries));
    ReportStalls(stalls);
    std::filesystem::remove_all(base, ec);
    return 0;
}

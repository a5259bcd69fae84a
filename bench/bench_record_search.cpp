// The keystrokes a user types first into the record list's search box, on a
// 100,000-record wallet whose records have all ten values and notes filled
// (some with texts beyond ASCII): a single letter (every record a hit), a
// second letter, and a word typed on and taken back letter by letter. Each
// is typed as key events (a press and a release with the key code a
// keyboard sends, Backspace to take one back) and timed from the key to the
// refreshed list and the end of every event the key left pending (search,
// new rows, both filter combos with their counts, a repaint), and beside
// each, in the
// same iteration, the least any search must do: one memmem over the same
// lower-cased texts held contiguously, one byte a unit (UTF-8 for the few
// units above U+00FF), marking each record hit. The first keystroke is also
// timed from the unlock: a fresh pane made, filled and shown, then a letter
// typed at once; and again after a lock and unlock of the same pane.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QKeyEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/DatabaseCipher.h"
#include "core/DatabaseObj.h"
#include "support/BenchRecords.h"
#include "support/SearchFloor.h"
#include "views/RecordListModel.h"
#include "views/RecordListPane.h"
#include "views/RecordViewHost.h"
#include "views/SearchEdit.h"

namespace {

constexpr int kRecords = vkbench::kLargeWallet;
constexpr double kKeystrokeGoal = 0.020;  // seconds
constexpr double kKeystrokeToFloorGoal = 2.0;
constexpr double kFirstSearchGoal = 0.100;  // seconds
constexpr int kFirstSearches = 5;
const QString kPassword = QStringLiteral("bench master password 1");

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

std::shared_ptr<CDatabaseObj> g_wallet;
std::unique_ptr<CRecordListPane> g_pane;
CQuietHost g_host;

// The floor over the wallet's texts, made once the wallet is.
std::unique_ptr<vkbench::CSearchFloor> g_floor;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void MakeWallet(const std::string& folder)
{
    g_wallet = std::make_shared<CDatabaseObj>(QString::fromStdString(folder) + "/search.zdb");
    g_wallet->SetPassword(kPassword);
    vkbench::AddWebLogins(*g_wallet, kRecords);
    g_floor = std::make_unique<vkbench::CSearchFloor>(g_wallet->GetRecordList());
}

// The floor: memmem over all texts, each record hit marked once.
double FloorSearch(const QString& text)
{
    return g_floor->Search(text);
}

// Every event ready now and those they post or start at once, until none
// is left; bounded, so a source that never rests ends it too.
void DrainPendingEvents()
{
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < 1000; ++pass) {
        QCoreApplication::sendPostedEvents();
        if (!dispatcher->processEvents(QEventLoop::AllEvents))
            break;
    }
}

// The key code a keyboard sends for the character: Latin-1 keys are their
// upper case code points.
int KeyOf(QChar c)
{
    const QChar upper = c.toUpper();
    return upper.unicode() <= 0xff ? int(upper.unicode()) : int(Qt::Key_unknown);
}

void Key(int key, const QString& text)
{
    QWidget* box = g_pane->SearchBox();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(box, &release);
}

// The box, holding a start of `text` (or `text` and more), brought to `text`
// key by key, each timed to the repainted list and (drain) the end of what
// it left pending; the seconds of all its keys. Right after an unlock the
// search copies are still being made a slice at a time between events,
// which a drain would run to their end: those keys are timed to the
// repainted list.
double Type(const QString& text, bool drain = true)
{
    const QString now = g_pane->SearchBox()->text();
    const auto start = std::chrono::steady_clock::now();
    if (text.startsWith(now)) {
        for (qsizetype i = now.size(); i < text.size(); ++i)
            Key(KeyOf(text[i]), QString(text[i]));
    } else {
        for (qsizetype i = now.size(); i > text.size(); --i)
            Key(Qt::Key_Backspace, QString());
    }
    g_pane->repaint();
    if (drain)
        DrainPendingEvents();
    const double seconds = Since(start);
    if (g_pane->SearchBox()->text() != text) {
        std::fprintf(stderr, "the keys left the box holding other than what was typed\n");
        std::exit(1);
    }
    return seconds;
}

// The box emptied, and what that left pending done, outside any timing.
void Empty()
{
    g_pane->SearchBox()->setText(QString());
    DrainPendingEvents();
}

// Each keystroke's time and its floor's, measured one after the other.
struct SFigures
{
    std::vector<double> keystrokes, floors;
    double Keystroke() const { return Median(keystrokes); }
    double Floor() const { return Median(floors); }
};
SFigures g_letter, g_second, g_word;

// The first letter into an empty box: every record a hit.
const QString kLetters[2] = {QStringLiteral("s"), QStringLiteral("e")};

void BM_FirstLetter(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        const QString letter = kLetters[i++ % 2];
        state.PauseTiming();
        Empty();
        state.ResumeTiming();
        const double seconds = Type(letter);
        state.SetIterationTime(seconds);
        g_letter.keystrokes.push_back(seconds);
        g_letter.floors.push_back(FloorSearch(letter));
    }
}

// The second letter: a search over the first one's hits.
void BM_SecondLetter(benchmark::State& state)
{
    const QString words[2] = {QStringLiteral("si"), QStringLiteral("ex")};
    int i = 0;
    for (auto _ : state) {
        const QString word = words[i++ % 2];
        state.PauseTiming();
        Empty();
        Type(word.left(1));
        state.ResumeTiming();
        const double seconds = Type(word);
        state.SetIterationTime(seconds);
        g_second.keystrokes.push_back(seconds);
        g_second.floors.push_back(FloorSearch(word));
    }
}

// A word typed on letter by letter from the empty box and taken back again.
void BM_WordOnAndBack(benchmark::State& state)
{
    const QString word = QStringLiteral("site 4242");
    for (auto _ : state) {
        state.PauseTiming();
        Empty();
        state.ResumeTiming();
        double total = 0, floor = 0;
        int keys = 0;
        const auto key = [&](int n) {
            total += Type(word.left(n));
            floor += FloorSearch(word.left(n));
            ++keys;
        };
        for (int n = 1; n <= word.size(); ++n)
            key(n);
        for (int n = word.size() - 1; n >= 1; --n)
            key(n);
        state.SetIterationTime(total / keys);
        g_word.keystrokes.push_back(total / keys);
        g_word.floors.push_back(floor / keys);
    }
}

BENCHMARK(BM_FirstLetter)->MinTime(1.0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SecondLetter)->MinTime(1.0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WordOnAndBack)->MinTime(1.0)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    std::string base = (std::filesystem::temp_directory_path() / "vkbench-XXXXXX").string();
    if (!::mkdtemp(base.data()))
        return 1;
    ::setenv("HOME", base.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    SetDatabasePasswordSource([] { return kPassword; });
    QApplication app(argc, argv);
    MakeWallet(base);
    // The unlock: the list made and shown, then the first letter typed at
    // once. Each time on a fresh pane, so nothing is kept between them.
    std::vector<double> firsts, answered, ready, relockFirsts, relockAnswered, relockReady, firstFloors;
    const auto waitUntilReady = [] {
        while (g_pane->Model()->IsPreparingSearch())
            QApplication::processEvents();
    };
    for (int n = 0; n < kFirstSearches; ++n) {
        const auto shown = std::chrono::steady_clock::now();
        g_pane = std::make_unique<CRecordListPane>(g_host, g_wallet);
        g_pane->InitList();
        g_pane->resize(320, 600);
        g_pane->show();
        QApplication::processEvents();
        firsts.push_back(Type(kLetters[0], false));
        answered.push_back(Since(shown));
        firstFloors.push_back(FloorSearch(kLetters[0]));
        waitUntilReady();
        ready.push_back(Since(shown));

        // A lock wipes the copies; the unlock refills the list.
        Empty();
        g_pane->ForgetSearchTexts();
        const auto unlocked = std::chrono::steady_clock::now();
        g_pane->RefillAndSelect(CUID());
        QApplication::processEvents();
        relockFirsts.push_back(Type(kLetters[0], false));
        relockAnswered.push_back(Since(unlocked));
        waitUntilReady();
        relockReady.push_back(Since(unlocked));
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    const auto row = [](const char* what, const SFigures& f) {
        std::printf("%-44s %8.2f ms   floor %6.2f ms   %5.2fx\n", what, f.Keystroke() * 1e3, f.Floor() * 1e3,
                    f.Floor() > 0 ? f.Keystroke() / f.Floor() : 0.0);
    };
    std::printf("\nrecords %d, all ten values and notes filled (medians; floor: memmem over the lower-cased "
                "texts, one byte a unit, in the same iteration)\n", kRecords);
    std::printf("keystroke, by key events, to the refreshed list and the end of the events it left pending:\n");
    row("  first letter into the empty box (all hits)", g_letter);
    row("  second letter", g_second);
    row("  a word typed on and back, per keystroke", g_word);
    std::printf("  goal: first letter under %.0f ms: %s\n", kKeystrokeGoal * 1e3,
                verdict(g_letter.Keystroke() < kKeystrokeGoal));
    std::printf("  goal: first letter within %.0fx the floor: %s\n", kKeystrokeToFloorGoal,
                verdict(g_letter.Floor() > 0 && g_letter.Keystroke() <= kKeystrokeToFloorGoal * g_letter.Floor()));
    std::printf("  goal: typing a word on and back under %.0f ms a keystroke: %s\n", kKeystrokeGoal * 1e3,
                verdict(g_word.Keystroke() < kKeystrokeGoal));
    const double fromUnlock = Median(answered), relockFromUnlock = Median(relockAnswered);
    std::printf("first letter after the unlock, counted from the unlock (medians of %d; floor %.2f ms):\n",
                kFirstSearches, Median(firstFloors) * 1e3);
    std::printf("  fresh list made, filled and shown, then the letter: %.1f ms (the keystroke alone %.1f ms)\n",
                fromUnlock * 1e3, Median(firsts) * 1e3);
    std::printf("  lock and unlock of the same list, then the letter: %.1f ms (the keystroke alone %.1f ms)\n",
                relockFromUnlock * 1e3, Median(relockFirsts) * 1e3);
    std::printf("  goal: under %.0f ms from the unlock: %s\n", kFirstSearchGoal * 1e3,
                verdict(fromUnlock < kFirstSearchGoal && relockFromUnlock < kFirstSearchGoal));
    std::printf("from the unlock to a ready search (every record's copy made between events): %.1f ms; "
                "after a lock and unlock %.1f ms\n", Median(ready) * 1e3, Median(relockReady) * 1e3);
    benchmark::Shutdown();
    g_pane.reset();
    g_wallet.reset();
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    return 0;
}

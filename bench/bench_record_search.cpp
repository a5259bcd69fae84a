// A keystroke in the record list's search box on a 100,000-record wallet
// whose records have all ten values and notes filled: the time from the
// changed text to the refreshed list (search, new rows, both filter combos
// with their counts, a repaint), beside the least any search must do: a scan
// of the same decrypted texts already in memory. The first search right
// after the unlock (a fresh pane made and shown, a key typed at once) is
// timed on its own, and the time from the unlock until the search copy of
// every record is made between events; both again after a lock and unlock
// of the same pane.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/DatabaseCipher.h"
#include "core/DatabaseObj.h"
#include "core/Record.h"
#include "core/TypeItem.h"
#include "views/RecordListModel.h"
#include "views/RecordListPane.h"
#include "views/RecordViewHost.h"
#include "views/SearchEdit.h"

namespace {

constexpr int kRecords = 100000;
constexpr double kKeystrokeGoal = 0.020;  // seconds
constexpr double kKeystrokeToScanGoal = 0.5;
constexpr double kFirstSearchGoal = 0.100;  // seconds
constexpr int kFirstSearches = 5;
const QString kPassword = QStringLiteral("bench master password 1");

class CQuietHost : public IRecordViewHost
{
public:
    void ShowRecord(const CUID&) override {}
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
std::vector<QString> g_plain; // the reference's decrypted texts, folded
std::vector<double> g_keystrokes, g_scans, g_narrowings;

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
    g_wallet->GetTypesList().CreateDefaults();
    g_wallet->GetCategoryList().CreateDefaults();
    auto* logins = static_cast<CTypeItem*>(g_wallet->GetTypesList().FindByName("Web Logins"));
    for (int i = 0; i < kRecords; ++i) {
        auto* r = new CRecord;
        const std::uint8_t id[8] = {0xBE, 0x0C, 0, 0, static_cast<std::uint8_t>(i >> 24),
                                    static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                                    static_cast<std::uint8_t>(i)};
        r->SetUID(CUID::FromBytes(id));
        r->SetDUID(i + 1);
        r->SetType(logins);
        r->SetValueText(0, QString("Site %1").arg(i));
        r->SetValueText(1, QString("user%1@example.org").arg(i));
        r->SetValueText(2, QString("Pass%1word").arg(i * 7919 % 100003));
        r->SetValueText(3, QString("https://site%1.example.org/").arg(i));
        for (int v = 4; v < CRecord::kDateModifiedValue; ++v)
            r->SetValueText(v, QString("Value %1 of record %2").arg(v).arg(i));
        r->SetValueText(CRecord::kDateModifiedValue, QStringLiteral("March 14, 2024"));
        r->SetNotesText(QString("Notes for site %1").arg(i));
        g_wallet->GetRecordList().AddItem(r);
        QString text;
        for (int v = 0; v < CRecord::kValueCount; ++v)
            text += r->GetValueText(v) + QChar(1);
        g_plain.push_back((text + r->GetNotesText()).toCaseFolded());
    }
}

// Two texts of the same length that do not hold each other: every keystroke
// searches the whole list again.
const QString kQueries[2] = {QStringLiteral("ITE 4242"), QStringLiteral("ite 9191")};

void BM_KeystrokeToRefreshedList(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        g_pane->SearchBox()->setText(kQueries[i++ % 2]);
        g_pane->repaint();
        const double seconds = Since(start);
        g_keystrokes.push_back(seconds);
        state.SetIterationTime(seconds);
    }
}

// Typing on: each keystroke extends the last text, then backspace.
void BM_TypingOnAndBackspace(benchmark::State& state)
{
    const QString word = QStringLiteral("site 424");
    for (auto _ : state) {
        double total = 0;
        for (int n = 1; n <= word.size(); ++n) {
            const auto start = std::chrono::steady_clock::now();
            g_pane->SearchBox()->setText(word.left(n));
            g_pane->repaint();
            total += Since(start);
        }
        for (int n = word.size() - 1; n >= 1; --n) {
            const auto start = std::chrono::steady_clock::now();
            g_pane->SearchBox()->setText(word.left(n));
            g_pane->repaint();
            total += Since(start);
        }
        const double each = total / (2.0 * word.size() - 1);
        g_narrowings.push_back(each);
        state.SetIterationTime(each);
    }
}

void BM_RawScanOfDecryptedTexts(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QString q = kQueries[i++ % 2].toCaseFolded();
        std::vector<int> found;
        for (std::size_t k = 0; k < g_plain.size(); ++k)
            if (g_plain[k].contains(q, Qt::CaseSensitive))
                found.push_back(static_cast<int>(k));
        benchmark::DoNotOptimize(found);
        const double seconds = Since(start);
        g_scans.push_back(seconds);
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(BM_KeystrokeToRefreshedList)->MinTime(1.0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypingOnAndBackspace)->MinTime(1.0)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawScanOfDecryptedTexts)->MinTime(1.0)->UseManualTime()->Unit(benchmark::kMillisecond);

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
    // The unlock: the list made and shown, then a key typed at once. Each
    // time on a fresh pane, so nothing is kept between them.
    std::vector<double> firsts, answered, ready, relockFirsts, relockReady;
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
        const auto start = std::chrono::steady_clock::now();
        g_pane->SearchBox()->setText(QStringLiteral("warm"));
        g_pane->repaint();
        firsts.push_back(Since(start));
        answered.push_back(Since(shown));
        waitUntilReady();
        ready.push_back(Since(shown));

        // A lock wipes the copies; the unlock refills the list.
        g_pane->SearchBox()->setText(QString());
        g_pane->ForgetSearchTexts();
        const auto unlocked = std::chrono::steady_clock::now();
        g_pane->RefillAndSelect(CUID());
        QApplication::processEvents();
        const auto typed = std::chrono::steady_clock::now();
        g_pane->SearchBox()->setText(QStringLiteral("warm"));
        g_pane->repaint();
        relockFirsts.push_back(Since(typed));
        waitUntilReady();
        relockReady.push_back(Since(unlocked));
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const double first = Median(firsts);
    const double keystroke = Median(g_keystrokes);
    const double scan = Median(g_scans);
    const double typing = Median(g_narrowings);
    const auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    std::printf("\nrecords %d, all ten values and notes filled (medians)\n", kRecords);
    std::printf("keystroke to refreshed list: %.2f ms; reference: raw scan of the decrypted texts %.2f ms; "
                "ratio %.2f\n", keystroke * 1e3, scan * 1e3, scan > 0 ? keystroke / scan : 0.0);
    std::printf("  goal: under %.0f ms: %s\n", kKeystrokeGoal * 1e3, verdict(keystroke < kKeystrokeGoal));
    std::printf("  goal: at most %.1fx the raw scan: %s\n", kKeystrokeToScanGoal,
                verdict(scan > 0 && keystroke <= kKeystrokeToScanGoal * scan));
    std::printf("typing on and backspace, per keystroke: %.2f ms (%.2fx the raw scan)\n", typing * 1e3,
                scan > 0 ? typing / scan : 0.0);
    std::printf("first search right after the unlock (list made and shown, a key typed at once): %.1f ms "
                "(median of %d); reference: raw scan %.2f ms\n", first * 1e3, kFirstSearches, scan * 1e3);
    std::printf("  goal: within %.0f ms: %s\n", kFirstSearchGoal * 1e3, verdict(first <= kFirstSearchGoal));
    std::printf("from the unlock to that search answered: %.1f ms\n", Median(answered) * 1e3);
    std::printf("from the unlock to a ready search (every record's copy made between events): %.1f ms\n",
                Median(ready) * 1e3);
    std::printf("after a lock and unlock of the same list: first search %.1f ms, ready search %.1f ms\n",
                Median(relockFirsts) * 1e3, Median(relockReady) * 1e3);
    std::printf("  goal: first search within %.0f ms: %s\n", kFirstSearchGoal * 1e3,
                verdict(Median(relockFirsts) <= kFirstSearchGoal));
    benchmark::Shutdown();
    g_pane.reset();
    g_wallet.reset();
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    return 0;
}

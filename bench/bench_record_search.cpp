// A keystroke in the record list's search box on a 100,000-record wallet:
// the time from the changed text to the refreshed list (search, new rows,
// both filter combos with their counts, a repaint), beside the least any
// search must do: a scan of the same decrypted texts already in memory.
// The first search, which decrypts every record once, is timed on its own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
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
#include "views/RecordListPane.h"
#include "views/RecordViewHost.h"
#include "views/SearchEdit.h"

namespace {

constexpr int kRecords = 100000;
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
double g_paneSeconds = 0, g_scanSeconds = 0;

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
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        g_pane->SearchBox()->setText(kQueries[i++ % 2]);
        g_pane->repaint();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_paneSeconds = total / static_cast<double>(state.iterations());
}

void BM_RawScanOfDecryptedTexts(benchmark::State& state)
{
    int i = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QString q = kQueries[i++ % 2].toCaseFolded();
        std::vector<int> found;
        for (std::size_t k = 0; k < g_plain.size(); ++k)
            if (g_plain[k].contains(q, Qt::CaseSensitive))
                found.push_back(static_cast<int>(k));
        benchmark::DoNotOptimize(found);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_scanSeconds = total / static_cast<double>(state.iterations());
}

BENCHMARK(BM_KeystrokeToRefreshedList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawScanOfDecryptedTexts)->Unit(benchmark::kMillisecond);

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
    g_pane = std::make_unique<CRecordListPane>(g_host, g_wallet);
    g_pane->InitList();
    g_pane->resize(320, 600);
    g_pane->show();
    const auto start = std::chrono::steady_clock::now();
    g_pane->SearchBox()->setText(QStringLiteral("warm"));
    const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("records %d: first search (decrypts every record once) %.1f ms\n", kRecords, first * 1e3);
    std::printf("keystroke to refreshed list %.2f ms, raw scan %.2f ms, ratio %.2f (goal: at most 10)\n",
                g_paneSeconds * 1e3, g_scanSeconds * 1e3, g_scanSeconds > 0 ? g_paneSeconds / g_scanSeconds : 0.0);
    benchmark::Shutdown();
    g_pane.reset();
    g_wallet.reset();
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    return 0;
}

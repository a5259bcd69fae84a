// Laying out records for printing: the page breaks of 1,000 to 100,000
// records on A4 at the printer's 1,200 dots per inch, beside the least any
// layout must do: measuring each printed text once. Linear growth is the
// goal (the time per record stays flat), and 10,000 records within a few
// seconds. Printing 10,000 records to a PDF file is timed once for scale.
// Times are processor time unless said otherwise.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QPrinter>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "shell/PrintView.h"

namespace {

// Processor time of this process: the figures stay comparable on a busy machine.
double CpuSeconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

std::vector<SPrintRecord> MakeRecords(int count)
{
    std::vector<SPrintRecord> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        SPrintRecord r;
        r.description = QStringLiteral("Site %1").arg(i);
        r.category = QStringLiteral("Personal");
        r.fields = {{QStringLiteral("Username"), QStringLiteral("user%1@example.org").arg(i)},
                    {QStringLiteral("Password"), QStringLiteral("****")},
                    {QStringLiteral("URL"), QStringLiteral("https://site%1.example.org/").arg(i)}};
        // Every fourth record has notes of a few lines, every fiftieth a long one.
        if (i % 4 == 0)
            r.notes = QStringLiteral(
                          "Security question: first ferry. Answer kept elsewhere.\r\nAccount opened in %1.")
                          .arg(1990 + i % 30);
        if (i % 50 == 0)
            r.notes += QStringLiteral(" A longer note that wraps over several lines of the value column.")
                           .repeated(20);
        records.push_back(std::move(r));
    }
    return records;
}

QPrinter& Printer()
{
    static QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    return printer;
}

std::map<int, double> g_layoutSeconds;
std::map<int, double> g_measureSeconds;
std::map<int, int> g_pages;

void BM_LayOutRecords(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    CPrintView view;
    view.SetRecords(MakeRecords(count));
    double total = 0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        g_pages[count] = view.CountPages(Printer());
        total += CpuSeconds() - start;
    }
    g_layoutSeconds[count] = total / static_cast<double>(state.iterations());
    state.SetComplexityN(count);
    state.counters["pages"] = g_pages[count];
}

// Each printed text measured once in the print face.
void BM_MeasureEachTextOnce(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const std::vector<SPrintRecord> records = MakeRecords(count);
    QFont font(QString::fromLatin1(CPrintView::kFaceName));
    font.setPointSizeF(CPrintView::kPointSize);
    font.setStyleStrategy(QFont::PreferNoShaping);
    const QFontMetricsF metrics(font, &Printer());
    double total = 0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        qreal width = 0;
        for (const SPrintRecord& r : records) {
            width += metrics.horizontalAdvance(r.description) + metrics.horizontalAdvance(r.category);
            for (const auto& field : r.fields)
                width += metrics.horizontalAdvance(field.label) + metrics.horizontalAdvance(field.text);
            if (!r.notes.isEmpty())
                width += metrics.horizontalAdvance(r.notes);
        }
        benchmark::DoNotOptimize(width);
        total += CpuSeconds() - start;
    }
    g_measureSeconds[count] = total / static_cast<double>(state.iterations());
}

BENCHMARK(BM_LayOutRecords)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_MeasureEachTextOnce)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    std::string base = (std::filesystem::temp_directory_path() / "vkbench-XXXXXX").string();
    if (!::mkdtemp(base.data()))
        return 1;
    ::setenv("HOME", base.c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // The whole job once: 10,000 records printed to a PDF file.
    CPrintView view;
    view.SetRecords(MakeRecords(10000));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(base + "/records.pdf"));
    const auto start = std::chrono::steady_clock::now();
    const bool printed = view.Print(printer);
    const double printSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    for (const auto& [count, seconds] : g_layoutSeconds) {
        const double measure = g_measureSeconds.count(count) ? g_measureSeconds[count] : 0.0;
        std::printf(
            "records %6d: layout %8.1f ms (%5.1f us a record, %d pages), measuring each text once %7.1f ms, "
            "ratio %.2f\n",
            count, seconds * 1e3, seconds * 1e6 / count, g_pages[count], measure * 1e3,
            measure > 0 ? seconds / measure : 0.0);
    }
    if (g_layoutSeconds.count(1000) && g_layoutSeconds.count(10000) && g_layoutSeconds.count(100000))
        std::printf(
            "time a record, 10,000 against 1,000: %.2f; 100,000 against 10,000: %.2f (linear: about 1)\n",
            (g_layoutSeconds[10000] / 10000) / (g_layoutSeconds[1000] / 1000),
            (g_layoutSeconds[100000] / 100000) / (g_layoutSeconds[10000] / 10000));
    if (g_layoutSeconds.count(10000))
        std::printf("10,000 records laid out in %.2f s (goal: a few seconds at most)\n",
                    g_layoutSeconds[10000]);
    std::printf("10,000 records printed to a PDF file in %.2f s%s\n", printSeconds,
                printed ? "" : " (FAILED)");
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    return printed ? 0 : 1;
}

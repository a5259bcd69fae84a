// The wallet object at 10,000 and 100,000 records:
// - the web-login security analysis, beside the least any analysis must do:
//   decrypting every password and date with OpenSSL's Blowfish;
// - unlocking a wallet file (verifier check, load, and decrypting every
//   record's title for the list), beside a raw SQLite read of the same rows
//   plus OpenSSL decrypting the titles.
// Both must grow linearly: the time per record at 100,000 is printed beside
// the time per record at 10,000.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <stdlib.h>

#include <QDate>
#include <QDir>
#include <QLocale>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Blowfish.h"
#include "core/DatabaseCipher.h"
#include "core/DatabaseObj.h"
#include "core/PasswordKey.h"
#include "core/Record.h"
#include "core/SQLiteDBWrapper.h"
#include "core/TypeItem.h"
#include "support/BenchHome.h"

namespace {

// Each wallet operation is paired with an OpenSSL reference, and both run at two sizes over
// records from FillRecords, held in memory or saved to a file. The reference derives its key from
// the same password, so it can decrypt the bytes the wallet stores. RatioReporter collects the
// time of each run under the benchmark's name while the library reports it, and prints the
// comparisons once all runs are over. main must set up the home folder, the password callback and
// g_folder before any benchmark runs, because the wallets are given paths under that folder.
const QString kPassword = QStringLiteral("bench master password 1");
// Copied from kPassword during static initialization, which follows the order of definition within
// a file, so it must stay below it.
QString g_password = kPassword;
std::string g_folder;

// The static makes the providers load and the fetch run once. Blowfish lives in OpenSSL's legacy
// provider; the default one is loaded too, because loading any provider explicitly stops OpenSSL
// from adding it by itself. The result is null when the fetch fails, and the reference benchmarks
// test for that before they build a context.
EVP_CIPHER* OpenSslBlowfish()
{
    static EVP_CIPHER* cipher = [] {
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
        return EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr);
    }();
    return cipher;
}

// An OpenSSL decryption context under the wallet key.
class COpenSslDecrypt
{
public:
    COpenSslDecrypt()
    {
        const std::string key = PasswordKeyBytes(kPassword);
        m_ctx = EVP_CIPHER_CTX_new();
        const OSSL_PARAM none[] = {OSSL_PARAM_END};
        // The order matters: the cipher is chosen without a key, then the key length is set, and
        // only then is the key given. Blowfish takes 16 bytes by default, so a key of another
        // length set earlier would be read at the wrong size. The null cipher in the second call
        // keeps the one already chosen.
        EVP_DecryptInit_ex2(m_ctx, OpenSslBlowfish(), nullptr, nullptr, none);
        EVP_CIPHER_CTX_set_key_length(m_ctx, static_cast<int>(key.size()));
        EVP_DecryptInit_ex2(m_ctx, nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                            nullptr);
        // With padding on, OpenSSL would hold back the last block for a final call, which Text
        // does not make. With it off, whole blocks come out at once and nothing carries over, so
        // one context serves text after text.
        EVP_CIPHER_CTX_set_padding(m_ctx, 0);
    }
    ~COpenSslDecrypt() { EVP_CIPHER_CTX_free(m_ctx); }
    // A copy would free the same context a second time.
    COpenSslDecrypt(const COpenSslDecrypt&) = delete;
    COpenSslDecrypt& operator=(const COpenSslDecrypt&) = delete;

    // Decrypts into a buffer reused between calls, with one 8-byte block to spare, then cuts at
    // the first zero byte. For 16 bytes in, the buffer is 24 and n is 16; if the text ends after 9
    // characters, 9 are returned. The limit n keeps the search inside the decrypted bytes when
    // there is no zero.
    std::string Text(const void* data, int length)
    {
        m_out.resize(static_cast<std::size_t>(length) + 8);
        int n = 0;
        EVP_DecryptUpdate(m_ctx, m_out.data(), &n, static_cast<const unsigned char*>(data), length);
        return std::string(reinterpret_cast<const char*>(m_out.data()),
                           strnlen(reinterpret_cast<const char*>(m_out.data()), static_cast<std::size_t>(n)));
    }

private:
    EVP_CIPHER_CTX* m_ctx = nullptr;
    std::vector<unsigned char> m_out;
};

QString DateText(int daysAgo)
{
    // The fixed English locale keeps the month names the same whatever the machine's language is.
    return QLocale(QLocale::English).toString(QDate::currentDate().addDays(-daysAgo), "MMMM dd, yyyy");
}

// Web logins with every fifth password shared, every seventh weak, dates
// spread over three years.
void FillRecords(CDatabaseObj& wallet, int count)
{
    // Looked up once for all records; both callers create the default types first, so that the
    // name can be found.
    CTypeItem* logins = static_cast<CTypeItem*>(wallet.GetTypesList().FindByName("Web Logins"));
    for (int i = 0; i < count; ++i) {
        auto* record = new CRecord;
        // Made up front: more than 65,536 identifiers within one second
        // would repeat the generator's counter.
        const std::uint8_t id[8] = {0xBE,
                                    0x0C,
                                    0,
                                    0,
                                    static_cast<std::uint8_t>(i >> 24),
                                    static_cast<std::uint8_t>(i >> 16),
                                    static_cast<std::uint8_t>(i >> 8),
                                    static_cast<std::uint8_t>(i)};
        // The last four bytes hold the index, highest byte first, so no two records share an
        // identifier: 258 ends in 0, 0, 1, 2.
        record->SetUID(CUID::FromBytes(id));
        record->SetDUID(i + 1);
        record->SetType(logins);
        record->SetValueText(0, QString("Site %1").arg(i));
        record->SetValueText(1, QString("user%1@example.org").arg(i));
        // The test for seven comes first, so index 35 gets "short" although it is also a multiple
        // of five. Indexes 5 and 10 both get "Pass0word", while 3 gets its own "Pass3word". The
        // "short" passwords are equal to each other as well.
        const QString password =
            i % 7 == 0 ? QString("short") : QString("Pass%1word").arg(i % 5 == 0 ? 0 : i);
        record->SetValueText(2, password);
        record->SetValueText(3, QString("https://site%1.example.org/").arg(i));
        // The age runs from 0 to 1,099 days and then starts again, so record 1,100 is dated today
        // like record 0.
        record->SetValueText(CRecord::kDateModifiedValue, DateText(i % 1100));
        record->SetNotesText(QString("Notes for site %1").arg(i));
        wallet.GetRecordList().AddItem(record);
    }
}

std::unique_ptr<CDatabaseObj> MemoryWallet(int count)
{
    auto wallet = std::make_unique<CDatabaseObj>(QString::fromStdString(g_folder) + "/memory.zdb");
    wallet->GetTypesList().CreateDefaults();
    FillRecords(*wallet, count);
    return wallet;
}

// A wallet file of count records, made once per size.
QString WalletFile(int count)
{
    // The library may call a benchmark function several times while it looks for an iteration
    // count; the map keeps those calls from writing the file again.
    static std::map<int, QString> made;
    if (auto it = made.find(count); it != made.end())
        return it->second;
    const QString path = QString::fromStdString(g_folder) + QString("/wallet-%1.zdb").arg(count);
    {
        // The inner scope destroys this wallet object before the path is returned, so the
        // benchmarks do not open the file beside it.
        CDatabaseObj wallet(path);
        wallet.SetPassword(kPassword);
        wallet.GetCategoryList().CreateDefaults();
        wallet.GetTypesList().CreateDefaults();
        FillRecords(wallet, count);
        if (!wallet.Save())
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    }
    made[count] = path;
    return path;
}

void BM_Analysis_Ours(benchmark::State& state)
{
    // Built outside the timed loop, so only the analysis is measured. The counters below describe
    // its last pass.
    const auto wallet = MemoryWallet(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        wallet->AnalyzeWebLogins();
        benchmark::DoNotOptimize(wallet->GetWebLoginCount());
    }
    state.counters["duplicates"] = static_cast<double>(wallet->GetDuplicateRecords().size());
    state.counters["weak"] = static_cast<double>(wallet->GetWeakRecords().size());
    state.counters["old"] = static_cast<double>(wallet->GetOldRecords().size());
}

void BM_Analysis_Reference(benchmark::State& state)
{
    if (!OpenSslBlowfish()) {
        state.SkipWithError("OpenSSL's legacy provider has no Blowfish");
        return;
    }
    const auto wallet = MemoryWallet(static_cast<int>(state.range(0)));
    COpenSslDecrypt openssl;
    const CRecordList& records = wallet->GetRecordList();
    for (auto _ : state) {
        std::size_t bytes = 0;
        for (int i = 0; i < records.GetCount(); ++i) {
            const auto* record = static_cast<const CRecord*>(records.GetAt(i));
            // These are the stored, still encrypted bytes, bound by reference, so the loop's work
            // is almost all decryption.
            const Bytes& password = record->GetValue(2);
            const Bytes& date = record->GetValue(CRecord::kDateModifiedValue);
            bytes += openssl.Text(password.Data(), password.Length()).size();
            bytes += openssl.Text(date.Data(), date.Length()).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_Unlock_Ours(benchmark::State& state)
{
    const QString path = WalletFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CDatabaseObj wallet(path);
        // Load runs only once the password has been accepted. The wallet is made and destroyed
        // inside the loop, so both count towards the time.
        if (!wallet.CheckPassword(kPassword) || wallet.Load() != 0) {
            state.SkipWithError("the wallet did not open");
            return;
        }
        const auto cipher = GetDatabaseCipher();
        const CRecordList& records = wallet.GetRecordList();
        std::size_t bytes = 0;
        for (int i = 0; i < records.GetCount(); ++i) {
            const Bytes& title = static_cast<const CRecord*>(records.GetAt(i))->GetValue(0);
            bytes += cipher->DecryptText(title.Data(), static_cast<std::size_t>(title.Length())).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_Unlock_Reference(benchmark::State& state)
{
    if (!OpenSslBlowfish()) {
        state.SkipWithError("OpenSSL's legacy provider has no Blowfish");
        return;
    }
    const QString path = WalletFile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CSQLiteDBWrapper db(path, SQLITE_OPEN_READWRITE);
        // Made anew in each pass, so that setting up the key is part of the reference's time.
        COpenSslDecrypt openssl;
        sqlite3_stmt* stmt = nullptr;
        db.PrepareV2("SELECT * FROM RECORDSTABLE;", -1, &stmt, nullptr);
        // Every row is copied and kept until the pass ends, so the reference also pays for holding
        // the records in memory, as a loaded wallet does.
        std::vector<std::vector<unsigned char>> rows;
        std::size_t bytes = 0;
        while (db.Step(stmt) == SQLITE_ROW) {
            std::vector<unsigned char> row;
            for (int c = 0; c < db.ColumnCount(stmt); ++c) {
                const auto* blob = static_cast<const unsigned char*>(db.ColumnBlob(stmt, c));
                row.insert(row.end(), blob, blob + db.ColumnBytes(stmt, c));
            }
            // Columns count from 0, so this is the fifth, the one taken as the title.
            bytes += openssl.Text(db.ColumnBlob(stmt, 4), db.ColumnBytes(stmt, 4)).size();
            rows.push_back(std::move(row));
        }
        db.Finalize(stmt);
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(BM_Analysis_Ours)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Analysis_Reference)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Unlock_Ours)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_Unlock_Reference)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Keeps each run's wall-clock time per iteration (ms) to print ratios at the
// end: the load runs on worker threads, so the main thread's CPU time would
// leave most of it out.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Failed runs and aggregates such as means are left out, so a failed benchmark has no entry
    // and Get returns 0 for it. The base class still prints the usual table.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                std::string name = run.benchmark_name();
                // Removes the suffixes that MinTime and UseRealTime add, so
                // "BM_Unlock_Ours/10000/min_time:2.000/real_time" becomes "BM_Unlock_Ours/10000",
                // the form Print looks up. If neither is found, the whole name stays.
                name = name.substr(0, std::min(name.find("/min_time"), name.find("/real_time")));
                m_ms[name] = run.GetAdjustedRealTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        Print("Web-login analysis", "BM_Analysis", "OpenSSL decrypting passwords and dates");
        Print("Unlock", "BM_Unlock", "raw SQLite read plus OpenSSL decrypting titles");
    }

private:
    // Builds its lookup names from base, "_Ours" or "_Reference", and the size, so renaming a
    // benchmark or changing its sizes must be matched here.
    void Print(const char* what, const std::string& base, const char* reference) const
    {
        const double ours10 = Get(base + "_Ours/10000"), ours100 = Get(base + "_Ours/100000");
        const double ref10 = Get(base + "_Reference/10000"), ref100 = Get(base + "_Reference/100000");
        // Zero means not measured, for example after a filter; returning here also keeps the
        // divisions below from dividing by zero.
        if (ours10 <= 0 || ours100 <= 0 || ref10 <= 0 || ref100 <= 0) {
            std::printf("%s: not every figure was measured\n", what);
            return;
        }
        // Milliseconds become microseconds per record: times 1,000 and divided by the count, hence
        // 0.1 and 0.01. With 50 ms and 600 ms this gives 5 us and 6 us, and a growth of 1.20.
        std::printf("%s: 10,000 records %.1f ms, 100,000 records %.1f ms; per record %.2f us and %.2f us "
                    "(growth %.2f, 1.00 is linear)\n",
                    what, ours10, ours100, ours10 * 0.1, ours100 * 0.01, (ours100 / 10) / ours10);
        std::printf("  reference (%s): %.1f ms and %.1f ms; ours takes %.2fx and %.2fx of it\n", reference,
                    ref10, ref100, ours10 / ref10, ours100 / ref100);
    }
    double Get(const std::string& name) const
    {
        const auto it = m_ms.find(name);
        return it == m_ms.end() ? 0 : it->second;
    }

    std::map<std::string, double> m_ms;
};

} // namespace

int main(int argc, char** argv)
{
    // The callback reads g_password whenever it is called; an empty result means there is no
    // folder to work in.
    const std::string base = vkbench::MakeBenchHome([] { return g_password; });
    if (base.empty())
        return 1;
    g_folder = base;

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the run, since the reporter's map is filled only while benchmarks report.
    reporter.PrintRatios();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    return 0;
}

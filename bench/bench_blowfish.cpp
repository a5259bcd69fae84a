// Blowfish ECB throughput on 1 MiB and key-schedule set-up, ours beside
// OpenSSL's Blowfish (legacy provider) on the same data in the same run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/Blowfish.h"

namespace {

// 1,048,576 bytes, a whole number of 8-byte Blowfish blocks. Print relies on exactly 1 MiB per
// iteration for its MiB/s figures.
constexpr std::size_t kDataSize = 1 << 20;
const unsigned char kKey[16] = {0x4b, 0x65, 0x79, 0x20, 0x66, 0x6f, 0x72, 0x20,
                                0x74, 0x68, 0x65, 0x20, 0x62, 0x65, 0x6e, 0x63};

// Fetched once and kept until the program ends; null when the fetch fails, which callers check
// before NewContext. The default provider is loaded by name because loading "legacy" explicitly
// stops OpenSSL from loading the default one by itself.
EVP_CIPHER* OpenSslBlowfish()
{
    static EVP_CIPHER* cipher = [] {
        OSSL_PROVIDER_load(nullptr, "legacy");
        OSSL_PROVIDER_load(nullptr, "default");
        return EVP_CIPHER_fetch(nullptr, "BF-ECB", nullptr);
    }();
    return cipher;
}

// Blowfish takes keys of varying length, so the cipher is set first, then the length, and only
// then the key. The caller frees the context.
EVP_CIPHER_CTX* NewContext()
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const OSSL_PARAM none[] = {OSSL_PARAM_END};
    EVP_EncryptInit_ex2(ctx, OpenSslBlowfish(), nullptr, nullptr, none);
    EVP_CIPHER_CTX_set_key_length(ctx, sizeof kKey);
    EVP_EncryptInit_ex2(ctx, nullptr, kKey, nullptr, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    return ctx;
}

// A fixed pattern modulo 256 (7, 38, 69, ... 255, then 30), so both ciphers start from the same
// bytes.
std::vector<unsigned char> Data()
{
    std::vector<unsigned char> data(kDataSize);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 31 + 7);
    return data;
}

void BM_Ecb1MiB_Ours(benchmark::State& state)
{
    // Built outside the loop, so the key schedule is not part of the encryption time.
    const CBlowfish bf(kKey, sizeof kKey);
    auto data = Data();
    for (auto _ : state) {
        bf.EncryptBlocks(data.data(), data.data(), data.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataSize));
}

void BM_Ecb1MiB_OpenSSL(benchmark::State& state)
{
    if (!OpenSslBlowfish()) {
        state.SkipWithError("OpenSSL's legacy provider has no Blowfish");
        return;
    }
    EVP_CIPHER_CTX* ctx = NewContext();
    auto data = Data();
    for (auto _ : state) {
        int outLen = 0;
        // Encrypts in place, so each iteration works on the previous one's output. ECB carries
        // nothing from block to block, so one context serves every iteration without a final call.
        EVP_EncryptUpdate(ctx, data.data(), &outLen, data.data(), static_cast<int>(data.size()));
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDataSize));
}

void BM_KeySchedule_Ours(benchmark::State& state)
{
    for (auto _ : state) {
        CBlowfish bf(kKey, sizeof kKey);
        // Using a word of the schedule keeps the compiler from dropping the otherwise unused
        // object.
        benchmark::DoNotOptimize(bf.Schedule().P[0]);
    }
}

void BM_KeySchedule_OpenSSL(benchmark::State& state)
{
    if (!OpenSslBlowfish()) {
        state.SkipWithError("OpenSSL's legacy provider has no Blowfish");
        return;
    }
    EVP_CIPHER_CTX* ctx = NewContext();
    for (auto _ : state) {
        // A null cipher keeps the one already set, so this times the new key alone and not the
        // creation of the context.
        EVP_EncryptInit_ex2(ctx, nullptr, kKey, nullptr, nullptr);
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
}

// Print finds its pairs by these names, a common base plus "_Ours" or "_OpenSSL"; a renamed
// function would be reported as having no reference.
BENCHMARK(BM_Ecb1MiB_Ours);
BENCHMARK(BM_Ecb1MiB_OpenSSL);
BENCHMARK(BM_KeySchedule_Ours);
BENCHMARK(BM_KeySchedule_OpenSSL);

// Keeps each run's CPU time per iteration (steadier than wall time on a busy
// machine) so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Skipped runs and aggregates such as means are left out; a repeated benchmark keeps its last
    // run. The times are nanoseconds only while the benchmarks keep the default time unit.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                m_nsPerIteration[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        Print("Blowfish ECB 1 MiB throughput", "BM_Ecb1MiB", true);
        Print("Blowfish key schedule set-up", "BM_KeySchedule", false);
    }

private:
    void Print(const char* what, const std::string& base, bool throughput) const
    {
        const auto ours = m_nsPerIteration.find(base + "_Ours");
        const auto ref = m_nsPerIteration.find(base + "_OpenSSL");
        if (ours == m_nsPerIteration.end() || ref == m_nsPerIteration.end()) {
            std::printf("%s: no OpenSSL reference measured\n", what);
            return;
        }
        if (throughput) {
            // For example, 4,000,000 ns gives 250 MiB/s; against 3,200,000 ns, or 312.5 MiB/s, the
            // ratio is 0.80.
            const double mibOurs = 1e9 / ours->second;  // 1 MiB per iteration
            const double mibRef = 1e9 / ref->second;
            std::printf("%s: ours %.1f MiB/s, OpenSSL %.1f MiB/s, ratio %.2f of OpenSSL (goal >= 0.80)\n", what,
                        mibOurs, mibRef, mibOurs / mibRef);
        } else {
            // Times are divided the other way round, reference by ours, so that above 1 means ours
            // is faster here too: 10 us against 8 us gives 0.80.
            std::printf("%s: ours %.2f us, OpenSSL %.2f us, ratio %.2f of OpenSSL's speed\n", what,
                        ours->second / 1e3, ref->second / 1e3, ref->second / ours->second);
        }
    }

    std::map<std::string, double> m_nsPerIteration;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the run, which fills the reporter's map.
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}

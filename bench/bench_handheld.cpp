// A two-way Wi-Fi sync with the simulated handheld over loopback TCP: the
// whole conversation (pull, check, merge, save, write-back, send back) for
// wallets of 1,000 and 10,000 records on each side, half of them newer on the
// handheld. The reference, taken in the same run: a plain copy of the same
// desktop wallet file, the least a sync that rewrites the file must cost.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "HandheldDbFile.h"
#include "SimulatedHandheld.h"
#include "core/AppPrefMgr.h"
#include "core/CategoryList.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypesList.h"
#include "core/Utilities.h"
#include "devicesync/HandheldSyncController.h"
#include "devicesync/SyncSession.h"

namespace {

std::map<std::string, double> g_seconds;  // "kind/count" -> seconds per iteration

double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

QTemporaryDir& Home()
{
    static QTemporaryDir dir;
    static const bool ready = [] {
        ::setenv("HOME", dir.path().toUtf8().constData(), 1);
        for (const char* v : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"})
            ::unsetenv(v);
        CAppPrefMgr::Options options;
        options.isRemovable = [](const QString&) { return false; };
        CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
        CDatabaseObj::GetInstance()->SetPassword(QStringLiteral("benchmark password"));
        CAppPrefMgr::GetInstance()->GetPrefs()->SetWiFiSyncMode(2, true);
        return true;
    }();
    (void)ready;
    return dir;
}

std::string Raw(const Bytes& bytes)
{
    return bytes.IsEmpty() ? std::string()
                           : std::string(reinterpret_cast<const char*>(bytes.Data()), static_cast<std::size_t>(bytes.Length()));
}

std::string Hex(std::uint32_t n)
{
    char text[17];
    std::snprintf(text, sizeof text, "4242%012X", n);
    return text;
}

struct Pristine
{
    std::string wallet;
    std::string handheld;
};

// The desktop wallet file and the handheld database of a size, made once.
const Pristine& PristineOf(int count)
{
    static std::map<int, Pristine> made;
    auto it = made.find(count);
    if (it != made.end())
        return it->second;
    Home();
    const auto wallet = CDatabaseObj::GetInstance();
    wallet->DeleteAllItems();
    std::vector<CRecord*> records;
    vkpeer::HandheldDbContents handheld;
    Bytes verifier;
    CUtilities::GetInstance()->MakePasswordVerifier(QStringLiteral("benchmark password"), verifier);
    handheld.info->verifier = Raw(verifier);
    for (int i = 1; i <= count; ++i) {
        auto* record = new CRecord;
        record->SetUID(UIDFromHexString(Hex(static_cast<std::uint32_t>(i))));
        record->SetDUID(i);
        for (int v = 0; v < CRecord::kValueCount - 1; ++v)
            record->SetValueText(v, QString("value %1 of record %2").arg(v).arg(i));
        record->SetValueText(CRecord::kDateModifiedValue, QStringLiteral("May 01, 2013"));
        record->SetNotesText(QString("Notes of record %1, a line or two of text that a person keeps.").arg(i));
        record->SetTimeStamp(1000);
        vkpeer::HandheldRecord row;
        row.uid = Hex(0x10000000u + static_cast<std::uint32_t>(i));
        row.recordId = i;
        for (int v = 0; v < CRecord::kValueCount - 1; ++v)
            row.values[static_cast<std::size_t>(v)] = Raw(record->GetValue(v));
        row.values[9] = Raw(UserBytes("2013-05-01 10:00:00 +0000"));
        row.notes = Raw(record->GetNotes());
        row.stamp = i % 2 ? 2000 : 1000;  // half of them newer on the handheld
        handheld.records.push_back(row);
        records.push_back(record);
    }
    wallet->AddRecords(records, true);
    Pristine p;
    p.wallet = Home().filePath(QString("wallet-%1.zdb").arg(count)).toStdString();
    p.handheld = Home().filePath(QString("handheld-%1.db").arg(count)).toStdString();
    std::filesystem::copy_file(wallet->GetPath().toStdString(), p.wallet,
                               std::filesystem::copy_options::overwrite_existing);
    vkpeer::WriteHandheldDb(p.handheld, handheld);
    return made[count] = p;
}

void Restore(const Pristine& p, const std::string& handheldPath)
{
    CDatabaseObj::ReleaseInstance();
    const std::string walletPath = (CAppPrefMgr::GetInstance()->GetDataFolder() + "/VellkeepDatabase.zdb").toStdString();
    std::filesystem::copy_file(p.wallet, walletPath, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(p.handheld, handheldPath, std::filesystem::copy_options::overwrite_existing);
}

void BM_TwoWaySync(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const Pristine& p = PristineOf(count);
    const std::string handheldPath = Home().filePath("handheld.db").toStdString();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Restore(p, handheldPath);
        CDatabaseObj::GetInstance()->SetPassword(QStringLiteral("benchmark password"));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const auto [desktop, handheld] = vkpeer::LoopbackConnection();
        vkpeer::SimulatedHandheld peer(vkpeer::EHandheldKind::iPhone, handheldPath);
        vkpeer::HandheldTranscript transcript;
        std::thread thread([&, fd = handheld] { transcript = peer.Run(fd, {}); });
        CiPhoneSyncController controller;
        CSyncSession session("127.0.0.1");
        session.SetSocket(desktop);
        controller.OnConnection(session);
        thread.join();
        total += Since(start);
        if (!transcript.databaseReceived || !transcript.failureCodes.empty())
            state.SkipWithError("the sync did not complete");
    }
    g_seconds["sync/" + std::to_string(count)] = total / static_cast<double>(state.iterations());
}

void BM_FileCopy(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const Pristine& p = PristineOf(count);
    const std::string target = Home().filePath("copy.zdb").toStdString();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::filesystem::copy_file(p.wallet, target, std::filesystem::copy_options::overwrite_existing);
        total += Since(start);
    }
    g_seconds["copy/" + std::to_string(count)] = total / static_cast<double>(state.iterations());
}

BENCHMARK(BM_TwoWaySync)->Arg(1000)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileCopy)->Arg(1000)->Arg(10000)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-9s %12s %12s %12s\n", "records", "sync ms", "copy ms", "sync/copy");
    for (int n : {1000, 10000}) {
        const std::string k = "/" + std::to_string(n);
        const double sync = g_seconds["sync" + k], copy = g_seconds["copy" + k];
        if (copy > 0)
            std::printf("%-9d %12.1f %12.2f %12.0f\n", n, sync * 1e3, copy * 1e3, sync / copy);
    }
    if (g_seconds["sync/1000"] > 0)
        std::printf("growth from 1,000 to 10,000 records: sync %.1fx, file copy %.1fx (linear: 10x)\n",
                    g_seconds["sync/10000"] / g_seconds["sync/1000"], g_seconds["copy/10000"] / g_seconds["copy/1000"]);
    CDatabaseObj::ReleaseInstance();
    return 0;
}

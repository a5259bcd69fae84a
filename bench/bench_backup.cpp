// The protected vKX backup of 10,000 and 100,000 records (300,000 too with
// VK_BENCH_BACKUP_LARGE=1), beside SQLite's own page copy of the same wallet
// file (sqlite3_backup), measured in turn in the same run. The wallet is
// backed up as the program holds it, loaded from its file. The goal: at most
// 3x the page copy at 100,000, in every round.
//
// Beside each backup a "key" thread does what a keystroke's search needs of
// the wallet: it takes the item lock every 2 ms and holds it briefly. Its
// slowest wait during the backup is set against its slowest wait before it,
// for the backup as the program writes it (a copy under one short hold of
// the lock, the write without it) and for a write that holds the lock
// throughout, as backups were written before. The goal: no key waits more
// than one frame (16.7 ms).
#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Blowfish.h"
#include "core/DatabaseObj.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "exchange/ExportKey.h"
#include "exchange/VkxWriter.h"
#include "support/BenchHome.h"
#include "support/BenchRecords.h"
#include "support/KeyProbe.h"

namespace {

using Clock = std::chrono::steady_clock;

const QString kPassword = QStringLiteral("bench master password 1");
std::string g_folder;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// SQLite's page copy of the wallet file to a new file.
double PageCopy(const QString& from, const std::string& to)
{
    std::filesystem::remove(to);
    const auto start = Clock::now();
    sqlite3* source = nullptr;
    sqlite3* target = nullptr;
    sqlite3_open_v2(QFile::encodeName(from).constData(), &source, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_open(to.c_str(), &target);
    sqlite3_backup* copy = sqlite3_backup_init(target, "main", source, "main");
    const int stepped = copy ? sqlite3_backup_step(copy, -1) : SQLITE_ERROR;
    if (copy)
        sqlite3_backup_finish(copy);
    sqlite3_close(target);
    sqlite3_close(source);
    const double ms = Ms(Clock::now() - start);
    if (stepped != SQLITE_DONE)
        std::fprintf(stderr, "the page copy failed (%d)\n", stepped);
    return ms;
}

struct SBackupRun
{
    double ms = 0;        // the whole backup
    double copyMs = 0;    // the copy of the wallet, in stretches of the item lock
    double keyIdle = 0;   // slowest key wait before the backup
    double keyDuring = 0; // slowest key wait during it
    bool ok = false;
};

// The backup as the program writes it, or (holdLock) under the item lock
// throughout.
SBackupRun Backup(CDatabaseObj& wallet, bool holdLock, int round)
{
    SBackupRun run;
    run.keyIdle = vkbench::CKeyProbe::Idle(wallet, 150);
    const QString folder = QString::fromStdString(g_folder) + QStringLiteral("/backup-%1-%2").arg(holdLock).arg(round);
    QDir().mkpath(folder);
    QString path = folder + QStringLiteral("/Backup.vkx");
    vkbench::CKeyProbe probe(wallet);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = Clock::now();
    if (holdLock) {
        const auto lock = wallet.LockItems();
        std::unique_ptr<CBlowfish> key = MakeExportKey(wallet.GetPassword());
        std::vector<const CRecord*> records;
        const CRecordList& list = wallet.GetRecordList();
        for (int i = 0; i < list.GetCount(); ++i)
            records.push_back(static_cast<const CRecord*>(list.GetAt(i)));
        CVkxWriter writer(wallet.GetTypesList(), wallet.GetCategoryList());
        run.copyMs = -1;
        run.ok = key && writer.WriteFile(records, true, path, key.get());
    } else {
        const auto copyStart = Clock::now();
        const auto snapshot = CVkxWriter::TakeSnapshot(wallet);
        run.copyMs = Ms(Clock::now() - copyStart);
        std::unique_ptr<CBlowfish> key = MakeExportKey(snapshot->password);
        CVkxWriter writer(wallet.GetTypesList(), wallet.GetCategoryList());
        run.ok = key && writer.WriteSnapshot(*snapshot, path, key.get());
    }
    run.ms = Ms(Clock::now() - start);
    run.keyDuring = probe.Stop();
    std::filesystem::remove_all(QFile::encodeName(folder).toStdString());
    return run;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::string base = vkbench::MakeBenchHome([] { return kPassword; });
    if (base.empty())
        return 1;
    g_folder = base;

    std::vector<int> sizes = {10000, vkbench::kLargeWallet};
    if (const char* large = std::getenv("VK_BENCH_BACKUP_LARGE"); large && *large == '1')
        sizes.push_back(300000);
    constexpr int kRounds = 3;
    constexpr double kFrameMs = 1000.0 / 60;
    bool allMet = true;
    std::printf("%-8s %-5s %9s %9s %7s %9s %12s %12s %14s %14s\n", "records", "round", "page ms", "backup ms",
                "ratio", "copy ms", "key idle ms", "key during", "held: backup", "held: key");
    for (const int count : sizes) {
        const QString path = QString::fromStdString(base) + QStringLiteral("/wallet-%1.zdb").arg(count);
        {
            CDatabaseObj made(path);
            made.SetPassword(kPassword);
            vkbench::AddWebLogins(made, count);
            if (!made.Save()) {
                std::fprintf(stderr, "saving the wallet of %d failed\n", count);
                return 1;
            }
        }
        // Backed up as the program holds it: loaded from its file.
        CDatabaseObj wallet(path);
        if (!wallet.CheckPassword(kPassword) || wallet.Load() != 0) {
            std::fprintf(stderr, "loading the wallet of %d failed\n", count);
            return 1;
        }
        wallet.SetPassword(kPassword);
        std::vector<double> ratios;
        double worstKey = 0, worstCopy = 0;
        for (int round = 0; round < kRounds; ++round) {
            // In turn, so that the machine's state meets each alike.
            const double page = PageCopy(path, base + "/page-copy.zdb");
            const SBackupRun now = Backup(wallet, false, round);
            const SBackupRun held = Backup(wallet, true, round);
            if (!now.ok || !held.ok) {
                std::fprintf(stderr, "a backup failed\n");
                return 1;
            }
            std::printf("%-8d %-5d %9.1f %9.1f %7.2f %9.1f %12.2f %12.2f %14.1f %14.1f\n", count, round, page, now.ms,
                        now.ms / page, now.copyMs, now.keyIdle, now.keyDuring, held.ms, held.keyDuring);
            ratios.push_back(now.ms / page);
            worstKey = std::max(worstKey, now.keyDuring);
            worstCopy = std::max(worstCopy, now.copyMs);
        }
        std::sort(ratios.begin(), ratios.end());
        const double ratio = ratios[ratios.size() / 2];
        // The goal holds in every round, not only in the median one.
        const bool speedMet = count != vkbench::kLargeWallet || ratios.back() <= 3.0;
        const bool keyMet = worstKey <= kFrameMs;
        allMet = allMet && speedMet && keyMet;
        std::printf("%d records: backup %.2fx the page copy (median of the rounds; slowest round %.2fx; goal 3x in "
                    "every round at 100,000: %s); slowest key during "
                    "a backup %.2f ms (its copy of the wallet took %.1f ms in short holds; goal one frame, 16.7 ms: "
                    "%s)\n",
                    count, ratio, ratios.back(), count == vkbench::kLargeWallet ? (speedMet ? "met" : "NOT met") : "-",
                    worstKey, worstCopy, keyMet ? "met" : "NOT met");
    }
    std::printf("verdict: %s\n", allMet ? "every goal met" : "a goal is NOT met");
    std::error_code ec;
    std::filesystem::remove_all(base, ec);
    return 0;
}

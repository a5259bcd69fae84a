// libFuzzer target for the handheld apps' SQLite wallet file, as a handheld
// sends it: any bytes must open or be refused, and read, without harm, for
// both kinds of handheld. What reads must write back into the file (as the
// desktop writes the merged wallet) and read again to the same items, and
// nothing but the file may be written in its folder. No input may take
// longer, or hold more memory, than a handheld's file of its size needs.
#include <dlfcn.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QString>

#include "FuzzSupport.h"
#include "core/SQLiteDBWrapper.h"
#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/DatabaseCipher.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "devicesync/HandheldDatabase.h"
#include "devicesync/MergePolicies.h"
#include "devicesync/SyncSession.h"

// The sanitizers' count of the bytes allocated now; absent without them.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

// What reading and writing back one input may take: a handheld's file of a
// fuzzer's size is read in milliseconds, and holds what its rows hold. The
// time is CPU time, which another program busy beside the fuzzer does not
// stretch; the reading's own wall-clock cut-off, a few times later, ends an
// input that waits instead of working.
constexpr auto kInputTime = std::chrono::seconds(5);
constexpr int kWallClockSlack = 5;
constexpr std::size_t kBaseBytes = 64u << 20;
constexpr std::size_t kBytesPerFileByte = 512;

std::chrono::nanoseconds CpuTime()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

std::size_t AllocatedBytes()
{
    return __sanitizer_get_current_allocated_bytes ? __sanitizer_get_current_allocated_bytes() : 0;
}

struct Read
{
    CCategoryList categories;
    CTypesList types;
    CRecordList records;
    std::vector<std::string> localRecords;
};

void ReadAll(CHandheldSQLiteDB& db, Read& read, bool withDeletions)
{
    DeviceDBInfo info;
    db.ReadDatabaseInfo(info);
    db.ReadCategories(read.categories);
    db.ReadTypes(read.types);
    db.ReadRecords(read.records, read.types);
    if (withDeletions) {
        db.ReadDeletedCategories(read.categories, &read.records);
        db.ReadDeletedTypes(read.types, &read.records);
        db.ReadDeletedRecords(read.records);
    }
    db.ReadLocalRecords(read.localRecords);
}

ItemVec Items(const CBaseList& list)
{
    ItemVec items;
    for (int i = 0; i < list.GetCount(); ++i)
        items.push_back(list.GetAt(i));
    return items;
}

// The items written back: deleted ones stay behind.
std::vector<std::string> Ids(const CBaseList& list)
{
    std::vector<std::string> ids;
    for (int i = 0; i < list.GetCount(); ++i)
        if (!list.GetAt(i)->IsDeleted())
            ids.push_back(CUID::FormatHex(list.GetAt(i)->GetUID()));
    return ids;
}

// Records go back under their record ids; the handheld's own identifier of a
// record is kept beside the wallet, and one it did not give is made anew.
std::vector<std::int32_t> RecordIds(const CRecordList& list)
{
    std::vector<std::int32_t> ids;
    for (int i = 0; i < list.GetCount(); ++i)
        if (!list.GetAt(i)->IsDeleted())
            ids.push_back(list.GetAt(i)->GetDUID());
    return ids;
}

void CheckOnlyTheFiles(const std::string& folder)
{
    for (const auto& [path, size] : vkfuzz::ListTree(folder)) {
        const bool ours = path == CSyncSession::kDeviceDatabaseName || path == "again.db";
        if (!ours)
            std::fprintf(stderr, "written beside the file: %s\n", path.c_str());
        FUZZ_CHECK(ours);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vkfuzz::SandboxInMemory();
    vkfuzz::Sandbox(true);
    // Each connection loads SQLite and lets it go again; one reference held
    // here keeps the library from being unloaded and relocated every time.
    ::dlopen(CSQLiteDBWrapper::LibraryName().c_str(), RTLD_NOW | RTLD_GLOBAL);
    SetDatabasePasswordSource([] { return QStringLiteral("fuzz wallet password"); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string folder = vkfuzz::Sandbox() + "/handheld";
    vkfuzz::ResetFolder(folder);
    const std::string path = folder + "/" + CSyncSession::kDeviceDatabaseName;
    const std::string again = folder + "/again.db";
    vkfuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));
    const auto deadline = std::chrono::steady_clock::now() + kInputTime * kWallClockSlack;
    const auto cpuBefore = CpuTime();
    const std::size_t allocatedBefore = AllocatedBytes();
    const auto checkBounds = [&](const CHandheldSQLiteDB& db) {
        if (db.WasCutShort())
            std::fprintf(stderr, "one input took more than %lld s of the clock\n",
                         static_cast<long long>((kInputTime * kWallClockSlack).count()));
        FUZZ_CHECK(!db.WasCutShort());
        const auto cpu = CpuTime() - cpuBefore;
        if (cpu > kInputTime)
            std::fprintf(stderr, "one input took %lld ms of CPU time\n",
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count()));
        FUZZ_CHECK(cpu <= kInputTime);
        const std::size_t allocated = AllocatedBytes();
        const std::size_t grown = allocated > allocatedBefore ? allocated - allocatedBefore : 0;
        if (grown > kBaseBytes + kBytesPerFileByte * size)
            std::fprintf(stderr, "one input of %zu bytes holds %zu bytes\n", size, grown);
        FUZZ_CHECK(grown <= kBaseBytes + kBytesPerFileByte * size);
    };

    for (const auto kind : {CHandheldSQLiteDB::EKind::iPhone, CHandheldSQLiteDB::EKind::Android}) {
        CiPhoneRecordList side;
        Read first;
        {
            CHandheldSQLiteDB db(kind, side);
            db.SetLimits(nullptr, deadline);
            const bool opened = db.OpenForReading(QString::fromStdString(path));
            if (opened)
                ReadAll(db, first, true);
            checkBounds(db);
            if (!opened)
                continue;
        }
        CheckOnlyTheFiles(folder);

        // Written back as the desktop writes a merged wallet, into a copy of
        // the file (which holds the tables), the items read back the same.
        std::filesystem::copy_file(path, again, std::filesystem::copy_options::overwrite_existing);
        int failed = 0;
        {
            CHandheldSQLiteDB db(kind, side);
            db.SetLimits(nullptr, deadline);
            const bool opened = db.OpenForWriting(QString::fromStdString(again));
            checkBounds(db);
            if (!opened)
                continue;
            db.WriteCategories(Items(first.categories));
            db.WriteTypes(Items(first.types));
            db.WriteRecords(Items(first.records), Items(first.types));
            failed = db.GetFailedRows();
            checkBounds(db);
        }
        CheckOnlyTheFiles(folder);
        if (failed != 0)
            continue;
        CiPhoneRecordList sideAgain;
        Read second;
        {
            CHandheldSQLiteDB db(kind, sideAgain);
            db.SetLimits(nullptr, deadline);
            FUZZ_CHECK(db.OpenForReading(QString::fromStdString(again)));
            ReadAll(db, second, false);
            checkBounds(db);
        }
        FUZZ_CHECK(Ids(second.categories) == Ids(first.categories));
        FUZZ_CHECK(Ids(second.types) == Ids(first.types));
        FUZZ_CHECK(RecordIds(second.records) == RecordIds(first.records));
        std::filesystem::remove(again);
    }
    return 0;
}

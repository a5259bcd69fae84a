// libFuzzer target for the one-time migration of a version-7 wallet: the
// bytes are the old wallet file in its usual place, read with the master
// password and added to a new wallet, whose old attachment files are copied
// after. Any bytes must migrate or be refused without harm; what migrates
// must keep record ids unique and in range, be saved whole (the wallet read
// back holds the same records), and only the migrated records' attachment
// files may be written, in the new folder.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <QString>

#include "FuzzSupport.h"
#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "exchange/Version7Importer.h"

namespace {

const QString kPassword = QStringLiteral("fuzz wallet password");
constexpr const char* kOldPassword = "fuzz";

std::string OldFolder() { return vkfuzz::Sandbox() + "/Documents/Merrowfell/Vellkeep"; }
std::string NewFolder() { return vkfuzz::Sandbox() + "/new"; }

// The migrated wallet's records by their unique id, with their record ids.
std::map<std::string, std::int32_t> RecordIds(const CDatabaseObj& wallet)
{
    std::map<std::string, std::int32_t> ids;
    auto lock = wallet.LockItems();
    const CRecordList& records = const_cast<CDatabaseObj&>(wallet).GetRecordList();
    for (int i = 0; i < records.GetCount(); ++i)
        ids[CUID::FormatHex(records.GetAt(i)->GetUID())] = records.GetAt(i)->GetDUID();
    return ids;
}

// In the old folders only the old wallet changes: the legacy library brings
// a file of an older schema up to date in place and keeps the old one beside
// it ("VellkeepDatabase.zdb.v5.old").
void CheckOldFolderKept(const std::map<std::string, std::uintmax_t>& before)
{
    const auto after = vkfuzz::ListTree(OldFolder());
    for (const auto& [path, size] : after) {
        if (before.count(path) && before.at(path) == size)
            continue;
        const bool wallet = path.rfind("fuzz/VellkeepDatabase.zdb", 0) == 0 && path.find('/', 5) == std::string::npos;
        if (!wallet)
            std::fprintf(stderr, "the migration wrote %s\n", path.c_str());
        FUZZ_CHECK(wallet);
    }
    for (const auto& [path, size] : before)
        FUZZ_CHECK(after.count(path));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vkfuzz::Sandbox(true);
    CAppPrefMgr::Options options;
    options.isRemovable = [](const QString&) { return false; };
    CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
    vkfuzz::ResetFolder(OldFolder() + "/Preferences");
    vkfuzz::WriteFile(OldFolder() + "/Preferences/Preferences.ini", "[Preferences iPhone]\r\nCurrent User=fuzz\r\n");
    // Old attachment files, named by old record ids in either case, and one
    // name that is no id.
    vkfuzz::ResetFolder(OldFolder() + "/fuzz/Files");
    for (const char* name : {"1.zfa", "C0FFEE0.zfa", "c0ffee1.ZFA", "7FFFFFFF.zfa", "..zfa", "0.zfa"})
        vkfuzz::WriteFile(OldFolder() + "/fuzz/Files/" + name, name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const auto& [path, size] : vkfuzz::ListTree(OldFolder() + "/fuzz"))
        if (path.rfind("VellkeepDatabase.zdb.", 0) == 0)
            std::filesystem::remove(OldFolder() + "/fuzz/" + path);
    vkfuzz::WriteFile(OldFolder() + "/fuzz/VellkeepDatabase.zdb",
                      std::string_view(reinterpret_cast<const char*>(data), size));
    vkfuzz::ResetFolder(NewFolder());
    const auto oldTree = vkfuzz::ListTree(OldFolder());
    const QString walletPath = QString::fromStdString(NewFolder() + "/VellkeepDatabase.zdb");

    CVersion7Importer importer;
    bool migrated = false;
    std::map<std::string, std::int32_t> ids;
    {
        CDatabaseObj wallet(walletPath);
        FUZZ_CHECK(wallet.SetPassword(kPassword));
        migrated = importer.ImportVersion7Data(kOldPassword, &wallet);
        if (migrated)
            ids = RecordIds(wallet);
    }
    CheckOldFolderKept(oldTree);
    if (!migrated)
        return 0;

    // Record ids are unique and in 1 to 0x7FFFFFFF, and every record came
    // from the old wallet.
    std::set<std::int32_t> distinct;
    for (const auto& [uid, id] : ids)
        FUZZ_CHECK(id >= 1 && distinct.insert(id).second);
    FUZZ_CHECK(importer.GetMigratedRecords().size() == ids.size());
    std::set<std::string> names;
    for (const auto& record : importer.GetMigratedRecords())
        names.insert(record.attachmentFileName.toStdString());

    // The wallet was saved whole: read back, it holds the same records.
    if (std::filesystem::exists(walletPath.toStdString())) {
        CDatabaseObj again(walletPath);
        FUZZ_CHECK(again.SetPassword(kPassword));
        FUZZ_CHECK(again.OpenDatabase(1) == 0);
        FUZZ_CHECK(RecordIds(again) == ids);
    }

    // Only migrated records' files come over, into the new folder.
    const std::string files = NewFolder() + "/Files";
    importer.CopyAttachmentFiles(QString::fromStdString(OldFolder() + "/fuzz/Files"), QString::fromStdString(files));
    CheckOldFolderKept(oldTree);
    for (const auto& [path, fileSize] : vkfuzz::ListTree(files)) {
        if (!names.count(path))
            std::fprintf(stderr, "copied by the migration: %s\n", path.c_str());
        FUZZ_CHECK(names.count(path));
    }
    for (const auto& [path, fileSize] : vkfuzz::ListTree(NewFolder()))
        FUZZ_CHECK(path == "Files" || path.rfind("Files/", 0) == 0 || path.rfind("VellkeepDatabase.zdb", 0) == 0);
    return 0;
}

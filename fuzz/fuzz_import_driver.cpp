// libFuzzer target for the import driver above the line readers: a file is
// detected, read through once without decryption, and when that pass takes
// it, its rows become types and records of a wallet and the attachment files
// beside it are copied in. Any text must import without harm; the wallet
// must hold exactly the records the import reports, each under an id of its
// own and a type the wallet has, and the only files written must be the
// attachments of those records in the wallet's own folder.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <QString>

#include "FuzzSupport.h"
#include "core/AppPrefMgr.h"
#include "core/AttachmentCipher.h"
#include "core/Blowfish.h"
#include "core/CategoryList.h"
#include "core/DatabaseCipher.h"
#include "core/DatabaseObj.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypesList.h"
#include "exchange/ExportKey.h"
#include "exchange/ImportFormat.h"
#include "exchange/ImportMerger.h"
#include "exchange/VkxReader.h"

namespace {

// The attachment files a version-4 file may name, in the "Files" folder
// beside it: names in both cases, and one that is no plain id.
const std::map<std::string, std::string> kSourceFiles = {
    {"1A.zfa", std::string(16, 'a')}, {"00ff.ZFA", std::string(24, 'f')}, {"7fffffff.zfa", "top"},
    {"..zfa", "dots"}};

std::string Wallet() { return vkfuzz::Sandbox() + "/wallet"; }
std::string Source() { return vkfuzz::Sandbox() + "/in"; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vkfuzz::Sandbox(true);
    CAppPrefMgr::Options options;
    options.isRemovable = [](const QString&) { return false; };
    CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
    SetDatabasePasswordSource([] { return QStringLiteral("fuzz wallet password"); });
    CAttachmentCipher::SetFilesFolderOverride(QString::fromStdString(Wallet() + "/Files"));
    vkfuzz::ResetFolder(Source() + "/Files");
    for (const auto& [name, content] : kSourceFiles)
        vkfuzz::WriteFile(Source() + "/Files/" + name, content);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The driver reads a file up to its first NUL.
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::min(text.size(), text.find('\0')));

    const EImportFormat kind = DetectImportFormat(text.c_str(), std::min(text.size(), kDetectBytes));
    if (!HasImportReader(kind))
        return 0;
    std::unique_ptr<CBlowfish> key;
    if ((kind == fmtVkx3 || kind == fmtVkx4) && IsVkxFileEncrypted(text.c_str())) {
        key = FindImportKey(text.c_str(), QStringLiteral("fuzz"));
        if (!key)
            return 0;
    }
    const EParseStatus scanned = ScanImportFile(kind, text.c_str(), key != nullptr);
    if (scanned == EParseStatus::FieldTooLong || scanned == EParseStatus::Unsupported)
        return 0;

    vkfuzz::ResetFolder(Wallet());
    const auto treeBefore = vkfuzz::ListTree(vkfuzz::Sandbox());
    CDatabaseObj wallet(QString::fromStdString(Wallet() + "/VellkeepDatabase.zdb"));
    wallet.GetCategoryList().CreateDefaults();
    wallet.GetTypesList().CreateDefaults();

    std::vector<CRecord*> imported;
    {
        CImportMerger merger(wallet, kind, QString::fromStdString(Source() + "/file.vkx"));
        EParseStatus status = EParseStatus::Line;
        ImportLine row;
        for (const char* pos = text.c_str(); pos;) {
            pos = ParseImportFile(kind, pos, key.get(), row, status);
            if (pos)
                merger.MergeRow(row, imported);
        }
        // The first pass took the file, so the reading ends where it does.
        FUZZ_CHECK(status == EParseStatus::End);
    }

    // The wallet holds the records reported, each once, under ids of their own.
    const CRecordList& records = wallet.GetRecordList();
    FUZZ_CHECK(static_cast<std::size_t>(records.GetCount()) == imported.size());
    std::set<const CRecord*> reported(imported.begin(), imported.end());
    FUZZ_CHECK(reported.size() == imported.size());
    std::set<std::int32_t> ids;
    std::set<std::string> attachmentFiles;
    for (int i = 0; i < records.GetCount(); ++i) {
        const auto* record = static_cast<const CRecord*>(records.GetAt(i));
        FUZZ_CHECK(reported.count(record));
        FUZZ_CHECK(record->GetDUID() >= 1 && ids.insert(record->GetDUID()).second);
        FUZZ_CHECK(record->GetTypeUID().IsNull() || wallet.GetTypesList().FindByUID(record->GetTypeUID()));
        FUZZ_CHECK(record->GetCategoryUID().IsNull() || wallet.GetCategoryList().FindByUID(record->GetCategoryUID()));
        attachmentFiles.insert("Files/" + record->GetAttachmentFileName().toStdString());
    }

    // Only attachments of those records were written, in the wallet's folder,
    // each a copy of a file beside the import.
    std::set<std::string> sourceContents;
    for (const auto& entry : kSourceFiles)
        sourceContents.insert(entry.second);
    const auto treeAfter = vkfuzz::ListTree(vkfuzz::Sandbox());
    for (const auto& [path, size] : treeAfter) {
        if (treeBefore.count(path)) {
            FUZZ_CHECK(treeBefore.at(path) == size);
            continue;
        }
        // The wallet's folder, and the private temporary folder made at first use.
        if (path == "wallet/Files" || (path.rfind(".cache", 0) == 0 && size == 0 &&
                                       std::filesystem::is_directory(vkfuzz::Sandbox() + "/" + path)))
            continue;
        if (!attachmentFiles.count(path.substr(path.find('/') + 1)))
            std::fprintf(stderr, "written by the import: %s\n", path.c_str());
        FUZZ_CHECK(path.rfind("wallet/", 0) == 0 && attachmentFiles.count(path.substr(7)));
        FUZZ_CHECK(sourceContents.count(vkfuzz::ReadFile(vkfuzz::Sandbox() + "/" + path)));
    }
    FUZZ_CHECK(treeAfter.size() >= treeBefore.size());
    return 0;
}

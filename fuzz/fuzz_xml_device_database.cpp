// libFuzzer target for the BlackBerry and Windows Phone 7 apps' XML wallet
// file, as a handheld sends it: any bytes must load or be refused, and read,
// without harm, for both families. What reads must be written by our writer
// and read again to the same items; the user mail id must name one folder
// below the handhelds' folder or none; nothing but the files may be written
// in the folder.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QDir>
#include <QString>
#include <QStringList>

#include "FuzzSupport.h"
#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/DatabaseCipher.h"
#include "core/FolderHelpers.h"
#include "core/MasterPwdMgr.h"
#include "core/PasswordKey.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "devicesync/SyncSession.h"
#include "devicesync/XmlDeviceDatabase.h"
#include "devicesync/XmlSyncController.h"

namespace {

const QString kPassword = QStringLiteral("fuzz wallet password");

struct Read
{
    CCategoryList categories;
    CTypesList types;
    CRecordList records;
};

void ReadItems(CXmlDeviceReader& reader, Read& read)
{
    reader.ReadCategories(read.categories);
    reader.ReadTypes(read.types);
    reader.ReadRecords(read.records, read.types, read.categories);
}

ItemVec Items(const CBaseList& list)
{
    ItemVec items;
    for (int i = 0; i < list.GetCount(); ++i)
        items.push_back(list.GetAt(i));
    return items;
}

// What a category, type or record says once written (deleted ones stay
// behind; the handheld's own record identifier is made anew at each write).
std::vector<std::string> Categories(const CBaseList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        const auto* c = static_cast<const CCategoryItem*>(list.GetAt(i));
        if (!c->IsDeleted())
            out.push_back(CUID::FormatHex(c->GetUID()) + "|" + c->GetName().GetText() + "|" +
                          std::to_string(c->GetTimeStamp()));
    }
    return out;
}

std::vector<std::string> Types(const CBaseList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        const auto* t = static_cast<const CTypeItem*>(list.GetAt(i));
        if (t->IsDeleted())
            continue;
        std::string text = CUID::FormatHex(t->GetUID()) + "|" + t->GetName().GetText() + "|" +
                           std::to_string(t->GetIconID()) + "|" + std::to_string(t->GetMask()) + "|" +
                           std::to_string(t->GetTimeStamp());
        for (int f = 0; f < CTypeItem::kFieldCount; ++f)
            text += "|" + t->GetFieldLabel(f).GetText();
        out.push_back(text);
    }
    return out;
}

std::vector<std::string> Records(const CBaseList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        const auto* r = static_cast<const CRecord*>(list.GetAt(i));
        if (r->IsDeleted())
            continue;
        std::string text = std::to_string(r->GetDUID()) + "|" + CUID::FormatHex(r->GetCategoryUID()) + "|" +
                           CUID::FormatHex(r->GetTypeUID()) + "|" + std::to_string(r->GetTimeStamp());
        for (int v = 0; v < CRecord::kValueCount; ++v)
            text += "|" + r->GetValue(v).GetText();
        text += "|" + r->GetNotes().GetText() + "|" + r->GetAttachmentName().GetText() + "|" +
                r->GetAttachmentKey().GetText();
        // The labels the record shows.
        QStringList labels;
        r->GetFieldLabels(labels);
        text += "|" + labels.join(u'|').toStdString();
        out.push_back(text);
    }
    return out;
}

// Says what differs before the check stops the run.
void CheckSame(const std::vector<std::string>& second, const std::vector<std::string>& first, const char* what)
{
    if (second == first)
        return;
    std::fprintf(stderr, "%s differ after the write: %zu then %zu\n", what, first.size(), second.size());
    for (std::size_t i = 0; i < first.size() && i < second.size(); ++i)
        if (first[i] != second[i])
            std::fprintf(stderr, "first:  %s\nsecond: %s\n", first[i].c_str(), second[i].c_str());
    FUZZ_CHECK(second == first);
}

void CheckOnlyTheFiles(const std::string& folder)
{
    for (const auto& [path, size] : vkfuzz::ListTree(folder)) {
        const bool ours = path == CSyncSession::kDeviceDatabaseName || path == "again.xml";
        if (!ours)
            std::fprintf(stderr, "written beside the file: %s\n", path.c_str());
        FUZZ_CHECK(ours);
    }
}

// The mail id names at most one folder below the handhelds' folder, and the
// attachment folder stays inside that folder.
void CheckMailIdFolder(const QString& mailId)
{
    const QString folder = CXmlSyncController::AttachmentFolderFor(mailId);
    if (folder.isEmpty())
        return;
    QString documents;
    FUZZ_CHECK(GetDocumentsFolder(documents));
    const QString base = QDir::cleanPath(documents + QStringLiteral("/Merrowfell/Vellkeeper"));
    const QString clean = QDir::cleanPath(folder);
    FUZZ_CHECK(clean.startsWith(base + u'/'));
    FUZZ_CHECK(clean.endsWith(QStringLiteral("/Files")));
    FUZZ_CHECK(clean.mid(base.size() + 1).count(u'/') <= 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    vkfuzz::Sandbox(true);
    SetDatabasePasswordSource([] { return kPassword; });
    CMasterPwdMgr::GetInstance()->SetPassword(PasswordKeyBytes(kPassword));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string folder = vkfuzz::Sandbox() + "/xml";
    vkfuzz::ResetFolder(folder);
    const std::string path = folder + "/" + CSyncSession::kDeviceDatabaseName;
    const std::string again = folder + "/again.xml";
    vkfuzz::WriteFile(path, std::string_view(reinterpret_cast<const char*>(data), size));

    for (const EXmlFamily family : {EXmlFamily::BlackBerry, EXmlFamily::WindowsPhone7}) {
        CXmlDeviceReader reader(family, QString::fromStdString(path));
        if (!reader.IsLoaded())
            continue;
        DeviceDBInfo info;
        if (reader.ReadDBInfo(info))
            CheckMailIdFolder(info.text7);
        FUZZ_CHECK(reader.EnableDecryption());
        Read first;
        ReadItems(reader, first);
        CheckOnlyTheFiles(folder);

        // Written as the desktop writes the merged lists, and read again.
        {
            CXmlDeviceWriter writer(QString::fromStdString(again), true);
            writer.WriteCategories(Items(first.categories));
            writer.WriteTypes(Items(first.types));
            writer.WriteRecords(Items(first.records), Items(first.types));
            FUZZ_CHECK(writer.Save());
        }
        CheckOnlyTheFiles(folder);
        CXmlDeviceReader back(family, QString::fromStdString(again));
        FUZZ_CHECK(back.IsLoaded());
        FUZZ_CHECK(back.EnableDecryption());
        Read second;
        ReadItems(back, second);
        CheckSame(Categories(second.categories), Categories(first.categories), "categories");
        CheckSame(Types(second.types), Types(first.types), "types");
        CheckSame(Records(second.records), Records(first.records), "records");
        std::filesystem::remove(again);
    }
    return 0;
}

#include "exchange/VkxWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/AttachmentCipher.h"
#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/DatabaseObj.h"
#include "core/PathHelpers.h"
#include "core/Record.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "core/Utilities.h"
#include "exchange/ImportUi.h"
#include "exchange/VkxFields.h"
#include "exchange/VkxFormat.h"
#include "exchange/VkxLines.h"
#include "platform/AtomicFile.h"
#include "platform/FileTree.h"

namespace {

std::string Native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// A fresh private folder beside the export's target, for the files that go
// into the archive; removed with its content when the export ends. Nothing
// that was at the target path is ever touched.
class CStagingFolder
{
public:
    explicit CStagingFolder(const QString& target)
    {
        QString folder = GetFolderOfPath(target, false);
        if (folder.isEmpty())
            folder = QStringLiteral(".");
        std::string tmpl = Native(folder) + "/.vkx-export-XXXXXX";
        if (::mkdtemp(tmpl.data()))
            m_path = QFile::decodeName(tmpl.c_str());
    }
    ~CStagingFolder()
    {
        if (!m_path.isEmpty())
            platform::RemoveTree(Native(m_path));
    }
    CStagingFolder(const CStagingFolder&) = delete;
    CStagingFolder& operator=(const CStagingFolder&) = delete;

    bool IsValid() const { return !m_path.isEmpty(); }
    const QString& Path() const { return m_path; }

private:
    QString m_path;
};

bool WriteWholeFile(const QString& path, const std::string& content)
{
    platform::AtomicFile out(Native(path));
    if (!out.IsOpen()) {
        ShowExchangeMessage(kMsgFailedToCreateVkx);
        return false;
    }
    return out.Write(content.data(), content.size()) && out.Commit();
}

}  // namespace

CVkxWriter::CVkxWriter() : m_wallet(CDatabaseObj::GetInstance())
{
    m_types = &m_wallet->GetTypesList();
    m_categories = &m_wallet->GetCategoryList();
}

CVkxWriter::CVkxWriter(const CTypesList& types, const CCategoryList& categories)
    : m_types(&types), m_categories(&categories)
{
}

CVkxWriter::~CVkxWriter() = default;

const CVkxWriter::TypeTexts& CVkxWriter::TypeOf(const CUID& uid)
{
    auto [it, added] = m_typeCache.try_emplace(uid);
    TypeTexts& entry = it->second;
    if (added && !uid.IsNull()) {
        if (const auto* type = static_cast<const CTypeItem*>(m_types->FindByUID(uid))) {
            entry.found = true;
            entry.texts.push_back(type->GetName().GetText());
            for (int i = 0; i < CTypeItem::kFieldCount; ++i)
                entry.texts.push_back(type->GetFieldLabel(i).GetText());
            entry.mask = static_cast<std::uint16_t>(type->GetMask());
            entry.icon = static_cast<std::uint16_t>(type->GetIconID());
        }
    }
    return entry;
}

const std::string& CVkxWriter::CategoryNameOf(const CUID& uid)
{
    auto [it, added] = m_categoryCache.try_emplace(uid);
    if (added && !uid.IsNull()) {
        if (const auto* category = static_cast<const CCategoryItem*>(m_categories->FindByUID(uid)))
            it->second = category->GetName().GetText();
    }
    return it->second;
}

bool CVkxWriter::WriteFile(const std::vector<const CRecord*>& records, bool vkx, QString& path, const CBlowfish* key)
{
    const EImportFormat kind = vkx ? fmtVkx4 : fmtExportFile;
    if (!vkx)
        key = nullptr;  // the CSV export is never protected
    m_lastType = CUID();
    m_textTooLong = false;
    m_typeCache.clear();
    m_categoryCache.clear();

    std::string content;
    std::vector<QString> attachmentNames;
    {
        // The wallet's items stay as they are while the text is made.
        std::unique_lock<std::recursive_mutex> lock;
        if (m_wallet)
            lock = m_wallet->LockItems();
        content.reserve(EstimateSize(records, key));
        WriteVkxHeader(kind, content, key);
        WriteRecords(content, records, attachmentNames, key, vkx);
    }
    // A file whose import would fail is no export.
    if (m_textTooLong)
        return false;

    if (!vkx)
        return WriteOutputFile(kind, content, path, QString());

    CStagingFolder staging(path);
    if (!staging.IsValid()) {
        ShowExchangeMessage(kMsgFailedToCreateVkx);
        return false;
    }
    const QString work = CombinePath(staging.Path(), GetFileNameOfPath(path));
    if (platform::MakeFolders(Native(work)) != 0 || !CopyAttachments(kind, attachmentNames, work))
        return false;
    return WriteOutputFile(kind, content, path, work);
}

std::size_t CVkxWriter::EstimateSize(const std::vector<const CRecord*>& records, const CBlowfish* key) const
{
    std::size_t size = 512;
    for (const CRecord* record : records) {
        std::size_t part = record->GetTypeUID().IsNull() ? 0 : 310;
        for (int i = 0; i < CRecord::kValueCount; ++i)
            part += static_cast<std::size_t>(record->GetValue(i).Length()) + 5;
        part += static_cast<std::size_t>(record->GetNotes().Length()) + 5;
        size += key ? part * 2 + 168 : part;
    }
    return size;
}

void CVkxWriter::WriteRecords(std::string& out, const std::vector<const CRecord*>& records,
                              std::vector<QString>& attachmentNames, const CBlowfish* key, bool vkx)
{
    const EImportFormat kind = vkx ? fmtVkx4 : fmtExportFile;
    for (const CRecord* record : records) {
        if (!record || record->IsDeleted())
            continue;
        WriteTypeLineIfNeeded(out, kind, key, record->GetTypeUID());
        WriteRecordLine(out, attachmentNames, kind, key, *record, vkx);
    }
}

void CVkxWriter::WriteTypeLineIfNeeded(std::string& out, EImportFormat kind, const CBlowfish* key,
                                       const CUID& typeUid)
{
    if (kind != fmtVkx4 || typeUid == m_lastType)
        return;
    const TypeTexts& type = TypeOf(typeUid);
    CheckFits(type.texts, key);
    if (type.found)
        WriteVkxTypeLine(out, kind, key, type.texts, type.mask, type.icon);
    else
        WriteVkxTypeLine(out, kind, key, {std::string(vkx::kUnfiledName)}, 0, vkx::kUnfiledIcon);
    m_lastType = typeUid;
}

void CVkxWriter::WriteRecordLine(std::string& out, std::vector<QString>& attachmentNames, EImportFormat kind,
                                 const CBlowfish* key, const CRecord& record, bool /*vkx*/)
{
    const TypeTexts& type = TypeOf(record.GetTypeUID());
    std::vector<std::string> texts;
    texts.reserve(vkx::kExportFields);
    if (kind == fmtExportFile)
        texts.push_back(type.found ? type.texts.front() : std::string(vkx::kUnfiledName));
    for (int i = 0; i < CRecord::kValueCount; ++i)
        texts.push_back(record.GetValue(i).GetText());
    texts.push_back(record.GetNotes().GetText());

    // The record's effective mask, labels and icon: its own when it has its
    // own labels, else its type's; a record without type has only its own.
    std::vector<std::string> labels;
    std::uint16_t mask = 0;
    std::uint16_t icon = 0;
    if (record.IsCustom() || !type.found) {
        for (int i = 0; i < CRecord::kValueCount; ++i)
            labels.push_back(record.GetOwnLabel(i).GetText());
        if (record.IsCustom()) {
            mask = static_cast<std::uint16_t>(record.GetMask(true));
            icon = static_cast<std::uint16_t>(record.GetIconID(true));
        }
    } else {
        labels.assign(type.texts.begin() + 1, type.texts.end());
        mask = type.mask;
        icon = type.icon;
    }

    std::vector<std::string> custom;
    if (kind == fmtVkx4) {
        if (record.HasAttachment()) {
            QString fileId = record.GetAttachmentFileName();
            RemoveFileExtension(fileId);
            custom = {record.GetAttachmentName().GetText(), record.GetAttachmentKey().GetText(),
                      fileId.toStdString()};
            attachmentNames.push_back(fileId);
        } else {
            custom.assign(vkx::kAttachmentTexts, std::string());
        }
    }
    const std::string& category = CategoryNameOf(record.GetCategoryUID());
    CheckFits(texts, key);
    CheckFits(labels, key);
    CheckFits(custom, key);
    if (!FitsVkxField(category, key != nullptr))
        m_textTooLong = true;
    WriteVkxRecordLine(out, kind, key, texts, mask, labels, category, custom, icon);
}

void CVkxWriter::CheckFits(const std::vector<std::string>& texts, const CBlowfish* key)
{
    for (const std::string& text : texts) {
        if (!FitsVkxField(text, key != nullptr))
            m_textTooLong = true;
    }
}

bool CVkxWriter::CopyAttachments(EImportFormat kind, const std::vector<QString>& attachmentNames,
                                 const QString& folder)
{
    if (kind != fmtVkx4)
        return true;
    const QString files = CombinePath(folder, QStringLiteral("Files"));
    if (platform::MakeFolders(Native(files)) != 0)
        return false;
    const QString source = CAttachmentCipher::GetFilesFolder();
    for (const QString& name : attachmentNames) {
        const QString file = name + QStringLiteral(".zfa");
        const QString from = CombinePath(source, file);
        // A record whose stored file never arrived (a sync still owes it)
        // is exported with its attachment texts only.
        if (!QFileInfo(from).isFile())
            continue;
        if (!platform::CopyFileAtomically(Native(from), Native(CombinePath(files, file))))
            return false;
    }
    return true;
}

bool CVkxWriter::WriteOutputFile(EImportFormat kind, const std::string& content, QString& path,
                                 const QString& workFolder)
{
    if (kind != fmtVkx4)
        return WriteWholeFile(path, content);
    if (!WriteWholeFile(CombinePath(workFolder, GetFileNameOfPath(path)), content))
        return false;
    const QString zipPath = path + QStringLiteral(".zip");
    if (!CUtilities::GetInstance()->CreateZipWithAttachments(workFolder, zipPath))
        return false;
    path = zipPath;
    return true;
}

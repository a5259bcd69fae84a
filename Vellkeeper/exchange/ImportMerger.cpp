#include "exchange/ImportMerger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <ctime>

#include "core/IconIds.h"
#include "core/AttachmentCipher.h"
#include "core/DatabaseObj.h"
#include "core/PathHelpers.h"
#include "core/Record.h"
#include "core/TypeItem.h"
#include "exchange/VkxFormat.h"
#include "platform/AtomicFile.h"

namespace {

// Type names are kept to this many characters.
constexpr int kTypeNameLength = 31;
const QString kUnfiled = QString::fromLatin1(vkx::kUnfiledName.data(), vkx::kUnfiledName.size());

QString FromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A stored attachment id is a plain hexadecimal record id; nothing else
// ever becomes part of a path.
bool IsPlainHex(const std::string& id)
{
    if (id.empty() || id.size() > 8)
        return false;
    for (char c : id) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
        if (!hex)
            return false;
    }
    return true;
}

// A record row holds at least the type name, ten values and the notes.
constexpr std::size_t kRecordTexts = 1 + vkx::kValueCount + 1;

// What a text a line does not have reads as.
const std::string kNoText;

// Kinds whose record lines carry no type name (a type line names it).
bool IsVkxKind(EImportFormat kind)
{
    return kind == fmtVkx3 || kind == fmtVkx4;
}

}  // namespace

CImportMerger::CImportMerger(CDatabaseObj& wallet, EImportFormat kind, const QString& path, bool restore)
    : m_wallet(wallet), m_kind(kind), m_typeNameLength(restore ? -1 : kTypeNameLength)
{
    m_names.SetExactNames(restore);
    if (!path.isEmpty())
        m_sourceFiles = CombinePath(GetFolderOfPath(path, false), QStringLiteral("Files"));
    // Record lines of a vKX file carry no type name: those before the first
    // type line have no type.
    if (IsVkxKind(kind))
        m_typeName = kUnfiled;
}

void CImportMerger::MergeRow(ImportLine& row, std::vector<CRecord*>& imported)
{
    // A row with nothing in any field, as a spreadsheet writes an empty row
    // at full width, is no row: neither a record nor a short one.
    if (!row.hasContent)
        return;
    if (row.isTypeLine)
        MergeTypeRow(row);
    else
        MergeRecordRow(row, imported);
}

void CImportMerger::MergeTypeRow(const ImportLine& row)
{
    // A line of an icon alone names nothing, and is short.
    const QString name = row.values.empty() ? QString() : FromUtf8(row.values.front()).left(m_typeNameLength);
    // A type row ends after its ten labels; a shorter one is skipped and the
    // rows after it keep the type named before. The line that stands for no
    // type is written shorter (its mask lands among its texts) and still
    // names it.
    const bool whole = row.values.size() >= static_cast<std::size_t>(vkx::kTypeTexts);
    if (!whole && name != kUnfiled) {
        ++m_shortRows;
        return;
    }
    // A type without a name is a type all the same: its records keep its
    // labels, icon and mask. A restore takes a whole line named "Unfiled" for
    // a type of the wallet's, which the backup wrote so.
    m_typeName = name;
    m_names.SetUnfiledTypeIsItem(m_names.ExactNames() && whole && name == kUnfiled);
    if (m_typeName == kUnfiled && !m_names.UnfiledTypeIsItem())
        return;
    auto lock = m_wallet.LockItems();
    CTypesList& types = m_wallet.GetTypesList();
    if (m_names.FindByName(types, m_typeName))
        return;
    auto* type = new CTypeItem();
    type->SetNameText(m_typeName);
    type->SetIconID(vk::ClampIconId(vk::IconIdFrom16Bits(row.icon), vk::kNewTypeIconId));
    type->SetMask(row.mask);
    for (int i = 0; i < CTypeItem::kFieldCount; ++i)
        type->SetFieldLabel(i, UserBytes(std::string_view(row.values[static_cast<std::size_t>(i) + 1])));
    type->SetSynced(false);
    type->SetTimeStamp(static_cast<std::int32_t>(std::time(nullptr)));
    types.AddItem(type);
    m_names.Remember(types, m_typeName, *type);
}

void CImportMerger::MergeRecordRow(ImportLine& row, std::vector<CRecord*>& imported)
{
    std::vector<std::string>& texts = row.values;
    QString typeName = m_typeName;
    if (!IsVkxKind(m_kind)) {
        // The CSV export names the type in its first field.
        typeName = FromUtf8(texts.front()).left(m_typeNameLength);
        texts.front() = ToUtf8(typeName);
    } else {
        texts.insert(texts.begin(), ToUtf8(typeName));
    }
    // A line that ends before its notes is no record.
    if (texts.size() < kRecordTexts) {
        ++m_shortRows;
        return;
    }

    std::uint16_t mask = row.mask;
    std::uint16_t icon = row.icon;
    TypeMaskAndIcon(typeName, mask, icon);
    const std::string notes = texts[kRecordTexts - 1];
    const bool noDate = texts[1 + CRecord::kDateModifiedValue].empty();
    auto lock = m_wallet.LockItems();
    CRecord* record =
        m_wallet.MergeImportedItems(texts, mask, row.labels, row.category, typeName, icon, notes, false, &m_names);
    const SPendingFile file = SettleRecord(record, noDate, row);
    lock.unlock();
    FinishRecord(record, file, imported);
}

void CImportMerger::TypeMaskAndIcon(const QString& typeName, std::uint16_t& mask, std::uint16_t& icon)
{
    // A vKX line carries its own; a CSV line takes its type's.
    if (IsVkxKind(m_kind))
        return;
    auto lock = m_wallet.LockItems();
    const auto* type = static_cast<const CTypeItem*>(m_names.FindByName(m_wallet.GetTypesList(), typeName));
    mask = type ? static_cast<std::uint16_t>(type->GetMask()) : 0;
    if (icon == 0)
        icon = type ? static_cast<std::uint16_t>(type->GetIconID()) : vkx::kUnfiledIcon;
}

CImportMerger::SPendingFile CImportMerger::SettleRecord(CRecord* record, bool noDate, const ImportLine& row)
{
    if (!record)
        return {};
    // Dates take the wallet's one form, also a text that reads as no date;
    // a record without one stays without one.
    if (noDate)
        record->SetValue(CRecord::kDateModifiedValue, UserBytes(std::string_view()));
    if (m_kind == fmtVkx4)
        return TakeAttachment(*record, row.custom);
    return {};
}

void CImportMerger::FinishRecord(CRecord* record, const SPendingFile& file, std::vector<CRecord*>& imported)
{
    if (!record)
        return;
    if (!file.fileId.isEmpty()) {
        const QString source = SourceAttachment(file.fileId);
        const QString target = CAttachmentCipher::GetFilesFolder();
        // Without a stored file the record keeps its name and key.
        if (!source.isEmpty() && !target.isEmpty() && QDir().mkpath(target))
            platform::CopyFileAtomically(QFile::encodeName(source).toStdString(),
                                         QFile::encodeName(CombinePath(target, file.targetName)).toStdString());
    }
    imported.push_back(record);
}

// A vKX record line is its values, then the notes; a CSV export line starts
// with the type name. MergeRecordRow reads them so; the texts of a line that
// ends early read as empty.
void CImportMerger::PrepareRow(EImportFormat kind, const ImportLine& row, const CBlowfish& cipher, SPreparedRow& out)
{
    out.record.reset();
    const std::size_t first = IsVkxKind(kind) ? 0 : 1;
    if (row.isTypeLine || !row.hasContent || row.values.size() < first + 1)
        return;
    const auto text = [&](std::size_t i) -> const std::string& {
        return first + i < row.values.size() ? row.values[first + i] : kNoText;
    };
    const std::size_t values = std::min<std::size_t>(vkx::kValueCount, row.values.size() - first);
    out.record = CDatabaseObj::SealImportedTexts(cipher, std::span(row.values).subspan(first, values), row.labels,
                                                 text(vkx::kValueCount));
    out.noDate = text(CRecord::kDateModifiedValue).empty();
}

void CImportMerger::MergePreparedRow(ImportLine& row, SPreparedRow& prepared, std::vector<CRecord*>& imported)
{
    if (!row.hasContent || row.isTypeLine) {
        prepared.record.reset();
        MergeRow(row, imported);
        return;
    }
    // The type name a vKX row is given counts among its texts.
    if (row.values.size() + (IsVkxKind(m_kind) ? 1 : 0) < kRecordTexts) {
        prepared.record.reset();
        ++m_shortRows;
        return;
    }
    // A row not sealed ahead goes the one-row way.
    if (!prepared.record) {
        prepared.record.reset();
        MergeRecordRow(row, imported);
        return;
    }
    const QString typeName = IsVkxKind(m_kind) ? m_typeName : FromUtf8(row.values.front()).left(m_typeNameLength);
    std::uint16_t mask = row.mask;
    std::uint16_t icon = row.icon;
    TypeMaskAndIcon(typeName, mask, icon);
    auto lock = m_wallet.LockItems();
    CRecord* record = m_wallet.AddImportedRecord(std::move(prepared.record), ToUtf8(typeName), mask, row.labels,
                                                 row.category, typeName, icon, false, &m_names);
    const SPendingFile file = SettleRecord(record, prepared.noDate, row);
    lock.unlock();
    FinishRecord(record, file, imported);
}

CImportMerger::SPendingFile CImportMerger::TakeAttachment(CRecord& record, const std::vector<std::string>& attachment)
{
    if (m_sourceFiles.isEmpty() || attachment.size() != static_cast<std::size_t>(vkx::kAttachmentTexts))
        return {};
    for (const std::string& text : attachment) {
        if (text.empty())
            return {};
    }
    record.SetAttachmentName(UserBytes(std::string_view(attachment[0])));
    record.SetAttachmentKey(UserBytes(std::string_view(attachment[1])));
    if (!IsPlainHex(attachment[2]))
        return {};
    return {QString::fromLatin1(attachment[2].c_str()), record.GetAttachmentFileName()};
}

QString CImportMerger::SourceAttachment(const QString& fileId)
{
    if (!m_listedSource) {
        m_listedSource = true;
        const QDir folder(m_sourceFiles);
        for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden))
            m_sourceByUpperName.insert(file.fileName().toUpper(), file.filePath());
    }
    return m_sourceByUpperName.value(fileId.toUpper() + QStringLiteral(".ZFA"));
}

#include "exchange/VkxWriter.h"

#include <QDir>
#include <algorithm>
#include <chrono>
#include <thread>
#include <QFile>
#include <QFileInfo>
#include <iterator>

#include "core/AttachmentCipher.h"
#include "core/Blowfish.h"
#include "core/CategoryItem.h"
#include "core/CategoryList.h"
#include "core/DatabaseCipher.h"
#include "core/DatabaseObj.h"
#include "core/ItemChanges.h"
#include "core/PathHelpers.h"
#include "core/Record.h"
#include "core/TextArena.h"
#include "core/TypeItem.h"
#include "core/TypesList.h"
#include "core/Utilities.h"
#include "exchange/ImportUi.h"
#include "exchange/VkxArchive.h"
#include "exchange/VkxFields.h"
#include "exchange/VkxFormat.h"
#include "exchange/VkxLines.h"
#include "platform/AtomicFile.h"
#include "platform/FileTree.h"
#include "platform/zip/ZipWriter.h"

#include <sys/mman.h>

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

// flush: the file is on the disk when this returns (not for a staged file,
// which is read back into its archive and removed).
bool WriteWholeFile(const QString& path, const std::string& content, bool flush = true)
{
    platform::AtomicFile out(Native(path));
    if (!out.IsOpen()) {
        ShowExchangeMessage(kMsgFailedToCreateVkx);
        return false;
    }
    return out.Write(content.data(), content.size()) && out.Commit(flush);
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
    if (added && !uid.IsNull() && !m_namesFixed) {
        if (const auto* type = static_cast<const CTypeItem*>(m_types->FindByUID(uid))) {
            entry.found = true;
            entry.texts.push_back(TextOf(type->GetName()));
            for (int i = 0; i < CTypeItem::kFieldCount; ++i)
                entry.texts.push_back(TextOf(type->GetFieldLabel(i)));
            entry.mask = static_cast<std::uint16_t>(type->GetMask());
            entry.icon = static_cast<std::uint16_t>(type->GetIconID());
        }
    }
    return entry;
}

const std::string& CVkxWriter::CategoryNameOf(const CUID& uid)
{
    auto [it, added] = m_categoryCache.try_emplace(uid);
    if (added && !uid.IsNull() && !m_namesFixed) {
        if (const auto* category = static_cast<const CCategoryItem*>(m_categories->FindByUID(uid)))
            it->second = TextOf(category->GetName());
    }
    return it->second;
}

std::string CVkxWriter::TextOf(const UserBytes& text) const
{
    if (text.IsEmpty())
        return {};
    if (!m_textKey)
        return text.GetText();
    return m_textKey->DecryptText(text.Data(), static_cast<std::size_t>(text.Length()));
}

std::unique_ptr<CVkxWriter::SSnapshot> CVkxWriter::TakeSnapshot(CDatabaseObj& wallet, std::size_t recordsPerHold,
                                                                 const std::function<void()>& betweenHolds)
{
    recordsPerHold = std::max<std::size_t>(recordsPerHold, 1);
    auto snapshot = std::make_unique<SSnapshot>();
    // The copies' room is made, and its pages made present, before the lock
    // is taken: only the copying itself holds it.
    std::size_t room = 0;
    {
        const auto lock = wallet.LockItems();
        room = static_cast<std::size_t>(wallet.GetRecordList().GetCount());
    }
    room += room / 64 + 64;
    snapshot->records.reserve(room);
    if (room > 1024) {
        const auto begin = reinterpret_cast<std::uintptr_t>(snapshot->records.data());
        const std::uintptr_t page = 4096;
        const std::uintptr_t from = (begin + page - 1) & ~(page - 1);
        const std::uintptr_t to = (begin + room * sizeof(CRecord)) & ~(page - 1);
#ifdef MADV_POPULATE_WRITE
        if (to > from)
            ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
    }
    // The copies' longer texts come from large blocks, not a heap block each.
    CTextArena arena;
    const CTextArena::CUse use(arena);

    // The records are copied a stretch per hold of the item lock, so that a
    // key's search waits for one stretch at most. A change between two holds
    // that a copy must not straddle (a record added, removed, reordered,
    // deleted, moved to another type or category, re-stamped; the texts
    // re-encrypted under a new password) moves the items' change mark or
    // the wallet's key, and the copy begins again; after a few such turns
    // the whole copy is made in one hold.
    constexpr int kTurns = 4;
    for (int turn = 0;; ++turn) {
        const bool oneHold = turn == kTurns;
        snapshot->records.clear();
        std::uint64_t mark = 0;
        std::size_t next = 0;
        bool straddled = false;
        for (bool first = true;; first = false) {
            {
                const auto lock = wallet.LockItems();
                if (first) {
                    mark = vk::ItemsChangeMark();
                    snapshot->textKey = GetDatabaseCipher();
                    snapshot->password = wallet.GetPassword();
                    // Types and categories are few: their names are read
                    // now, so that the write never reads the lists.
                    CVkxWriter names(wallet.GetTypesList(), wallet.GetCategoryList());
                    names.m_textKey = snapshot->textKey;
                    const CTypesList& types = wallet.GetTypesList();
                    for (int i = 0, n = types.GetCount(); i < n; ++i)
                        if (const CBaseItem* type = types.GetAt(i))
                            names.TypeOf(type->GetUID());
                    const CCategoryList& categories = wallet.GetCategoryList();
                    for (int i = 0, n = categories.GetCount(); i < n; ++i)
                        if (const CBaseItem* category = categories.GetAt(i))
                            names.CategoryNameOf(category->GetUID());
                    snapshot->types = std::move(names.m_typeCache);
                    snapshot->categories = std::move(names.m_categoryCache);
                } else if (vk::ItemsChangeMark() != mark || GetDatabaseCipher() != snapshot->textKey) {
                    straddled = true;
                    break;
                }
                const CRecordList& list = wallet.GetRecordList();
                const std::size_t count = static_cast<std::size_t>(list.GetCount());
                const std::size_t end = oneHold ? count : std::min(count, next + recordsPerHold);
                for (; next < end; ++next) {
                    const auto* record = static_cast<const CRecord*>(list.GetAt(static_cast<int>(next)));
                    if (record && !record->IsDeleted())
                        snapshot->records.push_back(*record);
                }
                if (next >= count)
                    return snapshot;
            }
            if (betweenHolds)
                betweenHolds();
            // The lock is not fair: without a pause this thread takes it
            // again before a waiting key's search wakes up.
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        if (!straddled)
            break;
    }
    return snapshot;
}

bool CVkxWriter::WriteSnapshot(const SSnapshot& snapshot, QString& path, const CBlowfish* key)
{
    m_wallet.reset();
    m_namesFixed = true;
    m_typeCache = snapshot.types;
    m_categoryCache = snapshot.categories;
    m_textKey = snapshot.textKey;
    m_lastType = CUID();
    m_cutTexts.clear();

    // The records' attached files go into the archive before the vKX file,
    // so they are known first; their names need no text decrypted.
    std::vector<QString> attachmentNames;
    for (const CRecord& record : snapshot.records) {
        if (record.HasAttachment()) {
            QString fileId = record.GetAttachmentFileName();
            RemoveFileExtension(fileId);
            attachmentNames.push_back(fileId);
        }
    }
    CStagingFolder staging(path);
    if (!staging.IsValid()) {
        ShowExchangeMessage(kMsgFailedToCreateVkx);
        return false;
    }
    const QString work = CombinePath(staging.Path(), GetFileNameOfPath(path));
    if (platform::MakeFolders(Native(work)) != 0 || !CopyAttachments(fmtVkx4, attachmentNames, work))
        return false;

    // The text goes into the archive a piece at a time as it is made: no
    // copy of the whole text in memory or on the disk. A piece stays small
    // enough to stay in the processor's caches.
    constexpr std::size_t kPiece = 256 * 1024;
    std::size_t next = 0;
    bool headerWritten = false;
    std::vector<QString> named;
    const auto produce = [&](std::string& chunk) {
        if (!headerWritten) {
            WriteVkxHeader(fmtVkx4, chunk, key);
            headerWritten = true;
        }
        while (next < snapshot.records.size() && chunk.size() < kPiece) {
            const CRecord& record = snapshot.records[next++];
            if (record.IsDeleted())
                continue;
            WriteTypeLineIfNeeded(chunk, fmtVkx4, key, record.GetTypeUID());
            WriteRecordLine(chunk, named, fmtVkx4, key, record, true);
            named.clear();
        }
        return true;
    };
    std::vector<const CRecord*> all;
    all.reserve(snapshot.records.size());
    for (const CRecord& record : snapshot.records)
        all.push_back(&record);
    // Backups are written often: packed at deflate's fastest level.
    const QString zipPath = path + QStringLiteral(".zip");
    if (!ZipVkxFolder(work, zipPath, vkzip::kFastestLevel, produce, EstimateSize(all, key)))
        return false;
    path = zipPath;
    return true;
}

bool CVkxWriter::WriteFile(const std::vector<const CRecord*>& records, bool vkx, QString& path, const CBlowfish* key)
{
    const EImportFormat kind = vkx ? fmtVkx4 : fmtExportFile;
    if (!vkx)
        key = nullptr;  // the CSV export is never protected
    m_lastType = CUID();
    m_namesFixed = false;
    m_textKey.reset();
    m_cutTexts.clear();
    m_typeCache.clear();
    m_categoryCache.clear();

    std::string content;
    std::vector<QString> attachmentNames;
    {
        // The wallet's items stay as they are while the text is made.
        std::unique_lock<std::recursive_mutex> lock;
        if (m_wallet)
            lock = m_wallet->LockItems();
        if (!m_textKey)
            m_textKey = GetDatabaseCipher();
        content.reserve(EstimateSize(records, key));
        WriteVkxHeader(kind, content, key);
        WriteRecords(content, records, attachmentNames, key, vkx);
    }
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
    if (type.found && !std::all_of(type.texts.begin(), type.texts.end(), [key](const std::string& text) {
            return FitsVkxField(text, key != nullptr);
        })) {
        std::vector<std::string> texts = type.texts;
        const QString owner = QStringLiteral("Type \"%1\"").arg(
            QString::fromUtf8(texts.front().data(),
                              static_cast<qsizetype>(std::min<std::size_t>(texts.front().size(), 4096)))
                .simplified()
                .left(60));
        for (std::size_t i = 0; i < texts.size(); ++i)
            Fit(texts[i], key, owner, i == 0 ? QStringLiteral("name") : QStringLiteral("label %1").arg(i));
        WriteVkxTypeLine(out, kind, key, texts, type.mask, type.icon);
    } else if (type.found)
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
        texts.push_back(TextOf(record.GetValue(i)));
    texts.push_back(TextOf(record.GetNotes()));

    // The record's effective mask, labels and icon: its own when it has its
    // own labels, else its type's; a record without type has only its own.
    std::vector<std::string> labels;
    const std::string* encodedLabels = nullptr;
    std::uint16_t mask = 0;
    std::uint16_t icon = 0;
    if (record.IsCustom() || !type.found) {
        for (int i = 0; i < CRecord::kValueCount; ++i)
            labels.push_back(TextOf(record.GetOwnLabel(i)));
        if (record.IsCustom()) {
            mask = static_cast<std::uint16_t>(record.GetMask(true));
            icon = static_cast<std::uint16_t>(record.GetIconID(true));
        }
    } else {
        // A vKX line takes its type's labels as encoded once per type.
        if (kind == fmtVkx4) {
            if (!type.labelsEncoded || type.labelsKey != key) {
                // A label too long for the file is cut as its type line
                // has it, which names it.
                std::vector<std::string> typeLabels(type.texts.begin() + 1, type.texts.end());
                for (std::string& label : typeLabels)
                    CutToFit(label, key != nullptr);
                type.encodedLabels = EncodeVkxLabels(key, typeLabels);
                type.labelsEncoded = true;
                type.labelsKey = key;
            }
            encodedLabels = &type.encodedLabels;
        } else {
            labels.assign(type.texts.begin() + 1, type.texts.end());
        }
        mask = type.mask;
        icon = type.icon;
    }

    std::vector<std::string> custom;
    if (kind == fmtVkx4) {
        if (record.HasAttachment()) {
            QString fileId = record.GetAttachmentFileName();
            RemoveFileExtension(fileId);
            custom = {TextOf(record.GetAttachmentName()), TextOf(record.GetAttachmentKey()),
                      fileId.toStdString()};
            attachmentNames.push_back(fileId);
        } else {
            custom.assign(vkx::kAttachmentTexts, std::string());
        }
    }
    const std::string* category = &CategoryNameOf(record.GetCategoryUID());
    // A CSV row of empty fields only (no texts, a type without a name, no
    // category) reads as a spreadsheet's empty row, no record: it names its
    // category "Unfiled", which reads back as none, so the record comes back.
    static const std::string unfiled(vkx::kUnfiledName);
    if (kind == fmtExportFile && category->empty() &&
        std::all_of(texts.begin(), texts.end(), [](const std::string& text) { return text.empty(); }))
        category = &unfiled;
    std::string cutCategory;
    const auto fits = [key](const std::string& text) { return FitsVkxField(text, key != nullptr); };
    // The CSV export writes no labels.
    const bool labelsWritten = kind == fmtVkx4;
    if (!std::all_of(texts.begin(), texts.end(), fits) ||
        (labelsWritten && !std::all_of(labels.begin(), labels.end(), fits)) ||
        !std::all_of(custom.begin(), custom.end(), fits) || !fits(*category)) {
        // Rare: the names are made only for a record that has a text to cut.
        const std::size_t first = kind == fmtExportFile ? 1 : 0;  // the CSV's type name comes first
        const QString owner = RecordName(texts[first + CRecord::kTitleValue], mask, type);
        if (first)
            Fit(texts[0], key, owner, QStringLiteral("type name"));
        for (std::size_t i = first; i < texts.size(); ++i) {
            const std::size_t value = i - first;
            const std::string* label = value < labels.size()                   ? &labels[value]
                                       : type.found && value + 1 < type.texts.size() ? &type.texts[value + 1]
                                                                                     : nullptr;
            const QString name = label ? QString::fromUtf8(label->data(), static_cast<qsizetype>(
                                                                              std::min<std::size_t>(label->size(), 200)))
                                               .simplified()
                                         : QString();
            Fit(texts[i], key, owner,
                value == static_cast<std::size_t>(CRecord::kValueCount) ? QStringLiteral("Notes")
                : name.isEmpty()                                        ? QStringLiteral("field %1").arg(value + 1)
                                                                        : name.left(60));
        }
        if (labelsWritten)
            for (std::size_t i = 0; i < labels.size(); ++i)
                Fit(labels[i], key, owner, QStringLiteral("label %1").arg(i + 1));
        const QString attachment[] = {QStringLiteral("attachment name"), QStringLiteral("attachment key"),
                                      QStringLiteral("attachment file")};
        for (std::size_t i = 0; i < custom.size() && i < std::size(attachment); ++i)
            Fit(custom[i], key, owner, attachment[i]);
        if (!fits(*category)) {
            cutCategory = *category;
            Fit(cutCategory, key, owner, QStringLiteral("category"));
            category = &cutCategory;
        }
    }
    if (encodedLabels)
        WriteVkxRecordLineWithLabels(out, key, texts, mask, *encodedLabels, *category, custom, icon);
    else
        WriteVkxRecordLine(out, kind, key, texts, mask, labels, *category, custom, icon);
}

bool CVkxWriter::CutToFit(std::string& text, bool encrypted)
{
    const std::size_t fits = FittingVkxLength(text, encrypted);
    if (fits >= std::min(text.size(), text.find('\0')))
        return false;
    text.resize(fits);
    return true;
}

void CVkxWriter::Fit(std::string& text, const CBlowfish* key, const QString& owner, const QString& what)
{
    if (!CutToFit(text, key != nullptr))
        return;
    const QString line = owner + QStringLiteral(": ") + what;
    if (!m_cutTexts.contains(line))
        m_cutTexts << line;
}

QString CVkxWriter::RecordName(const std::string& title, std::uint16_t mask, const TypeTexts& type)
{
    // A hidden title stays hidden; a long one is shortened for the message.
    QString shown = (mask & (1u << CRecord::kTitleValue))
                        ? QStringLiteral("****")
                        : QString::fromUtf8(title.data(), static_cast<qsizetype>(std::min<std::size_t>(
                                                              title.size(), 4096)))
                              .simplified();
    if (shown.size() > 60)
        shown = shown.left(59) + QChar(0x2026);
    QString name = shown.isEmpty() ? QStringLiteral("A record without title") : QStringLiteral("\"%1\"").arg(shown);
    if (type.found && !type.texts.front().empty())
        name += QStringLiteral(" (%1)").arg(
            QString::fromUtf8(type.texts.front().data(),
                              static_cast<qsizetype>(std::min<std::size_t>(type.texts.front().size(), 4096)))
                .simplified()
                .left(60));
    return name;
}

QString CVkxWriter::CutTextsMessage(const QStringList& cutTexts)
{
    if (cutTexts.isEmpty())
        return QString();
    constexpr int kShown = 10;
    QStringList lines = cutTexts.mid(0, kShown);
    if (cutTexts.size() > kShown)
        lines << QStringLiteral("and %1 more").arg(cutTexts.size() - kShown);
    return QStringLiteral("These texts are longer than a file holds of one text (1 MiB) and were written cut to "
                          "that length:\n\n") +
           lines.join(u'\n');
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
    if (!WriteWholeFile(CombinePath(workFolder, GetFileNameOfPath(path)), content, false))
        return false;
    const QString zipPath = path + QStringLiteral(".zip");
    if (!CUtilities::GetInstance()->CreateZipWithAttachments(workFolder, zipPath))
        return false;
    path = zipPath;
    return true;
}

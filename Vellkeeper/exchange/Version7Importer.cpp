#include "exchange/Version7Importer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "core/CategoryItem.h"
#include "core/DatabaseObj.h"
#include "core/FolderHelpers.h"
#include "core/Record.h"
#include "core/RecordLayout.h"
#include "core/TypeItem.h"
#include "core/UnfiledName.h"
#include "legacydb/CategoryItem.h"
#include "legacydb/Cipher.h"
#include "legacydb/DatabaseObj7.h"
#include "legacydb/Record.h"
#include "legacydb/TypeItem.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/KnownFolders.h"
#include "platform/TextCodec.h"

namespace {

QString FromAnsi(const std::string& text)
{
    return QString::fromStdU16String(platform::AnsiToWide(text));
}

CUID ToUid(const VKDB7::CUID& uid)
{
    return CUID::FromBytes(uid.GetBytes());
}

// Synced when the old item needed no sync or was marked cloud-synced.
void CopyBase(const VKDB7::CBaseItem& from, CBaseItem& to)
{
    to.SetSynced(!from.NeedsSync() || from.getCloudSync());
    to.SetDeleted(from.IsDeleted());
    to.SetTimeStamp(static_cast<std::int32_t>(from.getTimeStamp()));
}

// The reference a record's own labels, mask and icon are compared with.
bool DiffersFromType(const CRecord& record, const QStringList& labels, const CTypeItem& type)
{
    for (int i = 0; i < 9; ++i) {
        if (labels.value(i) != type.GetFieldLabelText(i))
            return true;
    }
    return record.GetMask(true) != type.GetMask() || record.GetIconID(true) != type.GetIconID();
}

// The id the record keeps, or a new one: ids name the attachment files and
// are unique in 1 to 0x7FFFFFFF, and old ones (seconds since 1904) are not.
std::int32_t MigratedRecordId(std::uint32_t oldId, const CRecordList& records)
{
    const auto id = static_cast<std::int32_t>(oldId);
    if (oldId == 0 || oldId > 0x7FFFFFFFu || records.IsRecordIDInUse(id))
        return records.NewRecordID();
    return id;
}

// The key schedule made from the master password lives only as long as the
// import.
struct LegacyKeyWipe {
    LegacyKeyWipe() = default;
    LegacyKeyWipe(const LegacyKeyWipe&) = delete;
    LegacyKeyWipe& operator=(const LegacyKeyWipe&) = delete;
    ~LegacyKeyWipe() { VKDB7::SetLegacyCipherKey(nullptr); }
};

// "1a2b.zfa" in any case, without or with leading zeros: the record id it names.
bool ParseAttachmentFileName(const QFileInfo& file, std::uint32_t& recordId)
{
    const QString stem = file.completeBaseName();
    if (file.suffix().compare(QStringLiteral("zfa"), Qt::CaseInsensitive) != 0 || stem.isEmpty() || stem.size() > 8)
        return false;
    for (QChar c : stem) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return false;
    }
    bool ok = false;
    recordId = stem.toUInt(&ok, 16);
    return ok;
}

} // namespace

std::string CVersion7Importer::LegacyPreferencesFile()
{
    const std::string documents = platform::DocumentsFolder();
    if (documents.empty())
        return {};
    return documents + "/Merrowfell/Vellkeep/Preferences/Preferences.ini";
}

QString CVersion7Importer::GetLegacyCurrentUser() const
{
    const std::string file = LegacyPreferencesFile();
    if (file.empty())
        return {};
    return QString::fromStdString(platform::IniFile(file).GetString("Preferences iPhone", "Current User", ""));
}

QString CVersion7Importer::GetLegacyUserDirectory() const
{
    const std::string file = LegacyPreferencesFile();
    if (file.empty())
        return {};
    const std::string user = GetLegacyCurrentUser().toStdString();
    return QString::fromStdString(
        platform::IniFile(file).GetString("User-iPhone-" + user + "-" + user, "User Directory", ""));
}

bool CVersion7Importer::ImportVersion7Data(const std::string& password, CDatabaseObj* target)
{
    m_migrated.clear();
    LegacyKeyWipe wipeKey;
    auto legacy = std::make_unique<VKDB7::CDatabaseObj7>();
    VKDB7::CRecordList* oldRecords = nullptr;
    VKDB7::CTypesList* oldTypes = nullptr;
    VKDB7::CCategoryList* oldCategories = nullptr;
    if (!legacy->ReadVersion7Data(password.c_str(), oldRecords, oldTypes, oldCategories))
        return false;
    if (oldRecords->GetCount() == 0 && oldTypes->GetCount() == 0 && oldCategories->GetCount() == 0)
        return true; // nothing to bring over: nothing is written

    std::shared_ptr<CDatabaseObj> owner;
    if (!target) {
        owner = CDatabaseObj::GetInstance();
        target = owner.get();
    }
    // The items are added to what the wallet already holds, so it must hold
    // all of it before it is saved whole.
    if (!target->IsLoaded() && target->OpenDatabase(1) != 0)
        return false;

    auto lock = target->LockItems();
    // What the migration adds, to take out again when it cannot be saved: a
    // later whole save would write it, and a second try would add it twice.
    std::unordered_set<const CBaseItem*> added;
    // A live category or type named "Unfiled" (any letter case) the wallet
    // does not hold comes over as none: the name stands for none, the
    // dialogs refuse it and the cloud sync leaves it out. Its records are
    // under no category, keeping such a type's labels, mask and icon as
    // their own.
    std::unordered_set<CUID, CUIDHash> unfiledCategories;
    std::unordered_map<CUID, std::unique_ptr<CTypeItem>, CUIDHash> unfiledTypes;
    for (int i = 0; i < oldCategories->GetCount(); ++i) {
        const auto* old = dynamic_cast<const VKDB7::CCategoryItem*>(oldCategories->GetAt(i));
        if (!old)
            continue;
        if (!old->GetUniqueID().IsNull() && target->GetCategoryList().FindByUID(ToUid(old->GetUniqueID())))
            continue;
        auto category = std::make_unique<CCategoryItem>();
        category->SetUID(ToUid(old->GetUniqueID()));
        category->SetNameText(FromAnsi(old->GetName()));
        CopyBase(*old, *category);
        if (!category->IsDeleted() && vk::IsUnfiledName(category->GetNameText())) {
            if (!category->GetUID().IsNull())
                unfiledCategories.insert(category->GetUID());
            continue;
        }
        added.insert(category.get());
        target->GetCategoryList().AddItem(category.release());
    }
    for (int i = 0; i < oldTypes->GetCount(); ++i) {
        const auto* old = dynamic_cast<const VKDB7::CTypeItem*>(oldTypes->GetAt(i));
        if (!old)
            continue;
        if (!old->GetUniqueID().IsNull() && target->GetTypesList().FindByUID(ToUid(old->GetUniqueID())))
            continue;
        auto type = std::make_unique<CTypeItem>();
        type->SetUID(ToUid(old->GetUniqueID()));
        type->SetNameText(FromAnsi(old->GetName()));
        type->SetIconID(old->GetIconIndex());
        type->SetMask(old->GetMaskBits());
        for (int f = 0; f < CTypeItem::kFieldCount; ++f)
            type->SetFieldLabelText(f, FromAnsi(old->GetLabel(f)));
        CopyBase(*old, *type);
        if (!type->IsDeleted() && vk::IsUnfiledName(type->GetNameText())) {
            const CUID uid = type->GetUID();
            if (!uid.IsNull())
                unfiledTypes.emplace(uid, std::move(type));
            continue;
        }
        added.insert(type.get());
        target->GetTypesList().AddItem(type.release());
    }

    CTypeItem defaultType;
    defaultType.SetIconID(24);
    defaultType.SetMask(0);
    defaultType.SetDefaultLabels();

    for (int i = 0; i < oldRecords->GetCount(); ++i) {
        const auto* old = dynamic_cast<const VKDB7::CRecord*>(oldRecords->GetAt(i));
        if (!old)
            continue;
        const CUID uid = ToUid(old->GetPKID());
        if (!uid.IsNull() && target->GetRecordList().FindByUID(uid))
            continue;
        auto record = std::make_unique<CRecord>();
        // A record without an identifier gets one here, as anything added to
        // a list does: the file must hold the identifier the record is known
        // by, or every load would give it another.
        record->SetUID(uid.IsNull() ? CUID::New() : uid);
        record->SetDUID(MigratedRecordId(old->GetRecordID(), target->GetRecordList()));
        const CUID categoryUid = ToUid(old->GetCategoryID());
        record->SetCategoryUID(unfiledCategories.count(categoryUid) ? CUID() : categoryUid);
        const CUID typeUid = ToUid(old->GetTypeID());
        record->SetTypeUID(typeUid);
        for (int v = 0; v < CRecord::kValueCount; ++v)
            record->SetValueText(v, FromAnsi(old->GetField(v, false)));

        const auto unfiled = unfiledTypes.find(typeUid);
        CTypeItem* type = nullptr;
        if (unfiled != unfiledTypes.end())
            type = unfiled->second.get();
        else if (!typeUid.IsNull())
            type = dynamic_cast<CTypeItem*>(target->GetTypesList().FindByUID(typeUid));
        QStringList labels;
        for (int f = 0; f < CTypeItem::kFieldCount; ++f) {
            QString label = FromAnsi(old->GetFieldLabelA(f));
            if (label.isEmpty())
                label = type ? type->GetFieldLabelText(f) : QStringLiteral("Field %1").arg(f);
            labels << label;
        }
        record->SetFieldLabels(labels);
        record->SetIconID(old->GetIconIndex());
        record->SetMask(old->GetMaskBits());
        record->SetCustom(DiffersFromType(*record, labels, type ? *type : defaultType) ? 1 : 0);

        // The stored name is shown to the user: it comes over as text. The
        // key is the file's cipher key: its bytes must stay exactly as they are.
        const std::string& oldKey = old->GetAttachedFileEncryptionKey();
        if (!old->GetAttachedFileName().empty() || !oldKey.empty()) {
            UserBytes name;
            name.SetWideText(FromAnsi(old->GetAttachedFileName()));
            record->SetAttachmentName(name);
            UserBytes key;
            key.SetText(oldKey);
            record->SetAttachmentKey(key);
        }
        record->SetNotesText(FromAnsi(old->GetNote()));
        CopyBase(*old, *record);
        record->SetLocal(old->IsLocalOnly());
        record->SetViewCount(static_cast<std::int32_t>(old->GetViewCount()));
        if (unfiled != unfiledTypes.end())
            vk::LeaveType(*record, type);
        else if (type)
            record->SetTypeLink(type);
        target->LinkRecordCategory(record.get());
        m_migrated.push_back({old->GetRecordID(), record->GetAttachmentFileName()});
        added.insert(record.get());
        target->GetRecordList().InsertSorted(record.release());
    }
    if (!target->Save()) {
        // The wallet in memory is the one in the file again. No attachment
        // file was copied yet.
        m_migrated.clear();
        const auto wasAdded = [&added](const CBaseItem& item) { return added.count(&item) != 0; };
        target->GetRecordList().DeleteIf(wasAdded);
        target->GetTypesList().DeleteIf(wasAdded);
        target->GetCategoryList().DeleteIf(wasAdded);
        return false;
    }
    return true;
}

void CVersion7Importer::CopyAttachmentFiles(const QString& from, const QString& to) const
{
    CreateFolderPath(to);
    std::map<std::uint32_t, QString> oldFiles;
    for (const QFileInfo& file : QDir(from).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        std::uint32_t recordId = 0;
        if (ParseAttachmentFileName(file, recordId))
            oldFiles.emplace(recordId, file.filePath());
    }
    for (const MigratedRecord& record : m_migrated) {
        const auto found = oldFiles.find(record.oldRecordId);
        if (found == oldFiles.end())
            continue;
        // The copy is the user's alone, whatever mode the old file had.
        const QString target = to + u'/' + record.attachmentFileName;
        platform::CopyFileAtomically(QFile::encodeName(found->second).toStdString(),
                                     QFile::encodeName(target).toStdString());
    }
}

/*
 * Keeps a copy of the data folder through a restore so that the restore can be undone, and works
 * out what it changed. The calls have an order: Take before the restore, NoteWritten once the
 * wallet is written, then PutBack to return to the old data. PutBack compares the wallet file's
 * stamp with the noted one before it overwrites anything. The summary is separate: one census from
 * before and one from after go to CountRestore.
 */
#include "shell/RestoreWayBack.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "core/AppPrefMgr.h"
#include "core/DataFolderPutBack.h"
#include "core/DatabaseObj.h"
#include "core/CategoryList.h"
#include "core/RecordList.h"
#include "core/TypesList.h"
#include "devicesync/SyncController.h"
#include "platform/PrivateTemp.h"

namespace vk {

namespace {

constexpr const char* kWayBackPrefix = "RestoreWayBack";

// The caller holds the item lock during the walk. An item without a name is entered with an empty
// one, so it still counts.
template <typename List> void LiveNames(const List& list, std::unordered_map<CUID, QString, CUIDHash>& names)
{
    for (int i = 0; i < list.GetCount(); ++i)
        if (const CBaseItem* item = list.GetAt(i); item && !item->IsDeleted()) {
            const UserBytes* name = item->GetNameBytes();
            names.emplace(item->GetUID(), name ? name->GetWideText() : QString());
        }
}

QStringList OnlyIn(const std::unordered_map<CUID, QString, CUIDHash>& some,
                   const std::unordered_map<CUID, QString, CUIDHash>& other)
{
    QStringList names;
    for (const auto& [uid, name] : some)
        if (!other.count(uid))
            names << name;
    names.sort(Qt::CaseInsensitive);
    return names;
}

} // namespace

SWalletCensus TakeWalletCensus(CDatabaseObj& wallet)
{
    SWalletCensus census;
    // Held until the return, so records, types and categories all come from the same moment.
    const auto lock = wallet.LockItems();
    const CRecordList& records = wallet.GetRecordList();
    for (int i = 0; i < records.GetCount(); ++i)
        if (const CBaseItem* record = records.GetAt(i); record && !record->IsDeleted())
            census.records.emplace(record->GetUID(), record->GetTimeStamp());
    LiveNames(wallet.GetTypesList(), census.types);
    LiveNames(wallet.GetCategoryList(), census.categories);
    return census;
}

// Stamps A=5, B=7, C=9 before and A=5, B=8, D=1 after give 3 before, 1 kept (A), 2 restored (B and
// D) and 1 removed (C). Only equality is tested, so an older stamp counts as restored too.
CSyncConfirmationDlg::SRestoreCounts CountRestore(const SWalletCensus& before, const SWalletCensus& after)
{
    CSyncConfirmationDlg::SRestoreCounts counts;
    counts.recordsBefore = static_cast<int>(before.records.size());
    for (const auto& [uid, stamp] : after.records) {
        const auto it = before.records.find(uid);
        if (it != before.records.end() && it->second == stamp)
            ++counts.recordsKept;
        else
            ++counts.recordsRestored;
    }
    for (const auto& entry : before.records)
        if (!after.records.count(entry.first))
            ++counts.recordsRemoved;
    counts.typesAdded = OnlyIn(after.types, before.types);
    counts.typesRemoved = OnlyIn(before.types, after.types);
    counts.categoriesAdded = OnlyIn(after.categories, before.categories);
    counts.categoriesRemoved = OnlyIn(before.categories, after.categories);
    return counts;
}

void RemoveLeftBehindWayBacks()
{
    CAppPrefMgr::GetInstance()->RemoveStaleOperationFolders(kWayBackPrefix);
}

CRestoreWayBack::CRestoreWayBack() = default;
// Defined here because the header only declares PrivateTempDir, and unique_ptr needs the complete
// type to delete it.
CRestoreWayBack::~CRestoreWayBack() = default;

bool CRestoreWayBack::Take()
{
    auto folder = std::make_unique<platform::PrivateTempDir>(
        CAppPrefMgr::GetInstance()->MakeOperationTempFolder(kWayBackPrefix));
    if (!folder->IsValid() ||
        !CSyncController::BackupDataFolder(QFile::decodeName(folder->Path().c_str()) + QStringLiteral("/data")))
        return false;
    // Kept only once the copy is complete; after a failure the new folder object goes with this
    // call.
    m_folder = std::move(folder);
    return true;
}

void CRestoreWayBack::NoteWritten()
{
    // If the wallet file cannot be read, no stamp is kept and PutBack answers Failed.
    m_written = StampOfWallet();
}

std::optional<CRestoreWayBack::SStamp> CRestoreWayBack::StampOfWallet()
{
    const QString path = CDatabaseObj::GetInstance()->GetPath();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    SStamp stamp;
    stamp.size = file.size();
    stamp.changed = QFileInfo(path).lastModified().toMSecsSinceEpoch();
    // A file shorter than 28 bytes gives no stamp at all, rather than one with a half-filled
    // counter.
    if (!file.seek(24) || file.read(stamp.counter.data(), 4) != 4)
        return std::nullopt;
    return stamp;
}

CRestoreWayBack::EResult CRestoreWayBack::PutBack()
{
    if (!m_folder || !m_written)
        return EResult::Failed;
    // A wallet file that cannot be read now has no stamp, which also differs from the noted one
    // and gives ChangedAfter.
    if (StampOfWallet() != m_written)
        return EResult::ChangedAfter;
    if (!PutBackDataFolder(QFile::decodeName(m_folder->Path().c_str()) + QStringLiteral("/data"),
                           CAppPrefMgr::GetInstance()->GetDataFolder()))
        return EResult::Failed;
    // The copy is used up, so a second call answers Failed. After the other results it is kept and
    // PutBack can be tried again.
    m_folder.reset();
    return EResult::Restored;
}

}  // namespace vk

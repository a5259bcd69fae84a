#include "shell/RestoreWayBack.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include "core/AppPrefMgr.h"
#include "core/DataFolderPutBack.h"
#include "core/DatabaseObj.h"
#include "core/RecordList.h"
#include "devicesync/SyncController.h"
#include "platform/PrivateTemp.h"

namespace vk {

RecordStamps LiveRecordStamps(CDatabaseObj& wallet)
{
    RecordStamps stamps;
    const auto lock = wallet.LockItems();
    const CRecordList& records = wallet.GetRecordList();
    for (int i = 0; i < records.GetCount(); ++i)
        if (const CBaseItem* record = records.GetAt(i); record && !record->IsDeleted())
            stamps.emplace(record->GetUID(), record->GetTimeStamp());
    return stamps;
}

msg::SSyncCounts CountRecordChanges(const RecordStamps& before, const RecordStamps& after)
{
    msg::SSyncCounts counts;
    for (const auto& [uid, stamp] : after) {
        const auto it = before.find(uid);
        if (it == before.end())
            ++counts.added;
        else if (it->second != stamp)
            ++counts.modified;
    }
    for (const auto& entry : before)
        if (!after.count(entry.first))
            ++counts.deleted;
    return counts;
}

CRestoreWayBack::CRestoreWayBack() = default;
CRestoreWayBack::~CRestoreWayBack() = default;

bool CRestoreWayBack::Take()
{
    auto folder = std::make_unique<platform::PrivateTempDir>(
        CAppPrefMgr::GetInstance()->MakeOperationTempFolder("RestoreWayBack"));
    if (!folder->IsValid() ||
        !CSyncController::BackupDataFolder(QFile::decodeName(folder->Path().c_str()) + QStringLiteral("/data")))
        return false;
    m_folder = std::move(folder);
    return true;
}

void CRestoreWayBack::NoteWritten()
{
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
    if (!file.seek(24) || file.read(stamp.counter.data(), 4) != 4)
        return std::nullopt;
    return stamp;
}

CRestoreWayBack::EResult CRestoreWayBack::PutBack()
{
    if (!m_folder || !m_written)
        return EResult::Failed;
    if (StampOfWallet() != m_written)
        return EResult::ChangedAfter;
    if (!PutBackDataFolder(QFile::decodeName(m_folder->Path().c_str()) + QStringLiteral("/data"),
                           CAppPrefMgr::GetInstance()->GetDataFolder()))
        return EResult::Failed;
    m_folder.reset();
    return EResult::Restored;
}

}  // namespace vk

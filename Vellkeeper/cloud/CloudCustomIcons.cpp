// Custom icons deleted on this desktop: the service is told at once, and
// when that fails, at the next upload. Icons made here that meet the
// service's picture of their number move to another.
#include "cloud/CloudManager.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "core/IconIds.h"
#include "core/INIAppPrefs.h"
#include "core/Log.h"
#include "core/Record.h"
#include "core/TypeItem.h"

namespace {

std::shared_ptr<CINIAppPrefs> Prefs() { return CAppPrefMgr::GetInstance()->GetPrefs(); }

QString IconFile(const QString& folder, std::uint32_t number)
{
    return folder + u'/' + QString::number(number) + QStringLiteral(".png");
}

bool SameBytes(const QString& a, const QString& b)
{
    QFile one(a), other(b);
    return one.size() == other.size() && one.open(QIODevice::ReadOnly) && other.open(QIODevice::ReadOnly) &&
           one.readAll() == other.readAll();
}

// A copy that replaces what the target held.
bool CopyOver(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

bool StoreOwed(const std::set<std::uint32_t>& ids)
{
    QStringList parts;
    for (std::uint32_t id : ids)
        parts << QString::number(id);
    return Prefs()->SetOwedIconDeletions(parts.join(u','));
}

} // namespace

bool CCloudManager::DeleteCustomIcon(std::uint32_t iconId)
{
    const SExchange exchange =
        Send("deleteCustomIcon.php", "?iconid=" + std::to_string(iconId), std::string(), ECookie::Last, false);
    return exchange.result > 0;
}

std::set<std::uint32_t> CCloudManager::OwedIconDeletions()
{
    std::set<std::uint32_t> ids;
    for (const QString& part : Prefs()->GetOwedIconDeletions().split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const uint id = part.trimmed().toUInt(&ok);
        if (ok)
            ids.insert(id);
    }
    return ids;
}

bool CCloudManager::DeleteCustomIconOrOwe(std::uint32_t iconId)
{
    if (DeleteCustomIcon(iconId))
        return true;
    std::set<std::uint32_t> owed = OwedIconDeletions();
    owed.insert(iconId);
    if (!StoreOwed(owed))
        WriteLog("The deletion of a custom icon could not be kept for the next sync");
    return false;
}

void CCloudManager::SendOwedIconDeletions()
{
    const std::set<std::uint32_t> owed = OwedIconDeletions();
    if (owed.empty())
        return;
    std::set<std::uint32_t> left;
    for (std::uint32_t id : owed)
        if (!DeleteCustomIcon(id))
            left.insert(id);
    StoreOwed(left);
}

bool CCloudManager::MoveOwnIconOffNumber(std::uint32_t number, const QString& staged,
                                         const std::set<std::uint32_t>& incoming)
{
    // Every computer numbers its new icons from the first number free in its
    // own Icons folder, so two that each made one between syncs give them
    // the same number; the one the service took first comes here now.
    const QString icons = CAppPrefMgr::GetInstance()->GetIconsFolder();
    const QString waitingFolder = icons + QStringLiteral("/SyncIcons");
    const QString waiting = IconFile(waitingFolder, number);
    if (!QFileInfo::exists(waiting))
        return true;  // no icon of this number waits to go up: the service's is the one
    const QString inUse = IconFile(icons, number);
    const bool hasInUse = QFileInfo::exists(inUse);
    if (SameBytes(hasInUse ? inUse : waiting, staged))
        return true;  // this computer's own icon, come back
    std::uint32_t free = vk::kFirstUserIconId;
    while (incoming.count(free) || QFileInfo::exists(IconFile(icons, free)) ||
           QFileInfo::exists(IconFile(waitingFolder, free)))
        ++free;
    // The files first, then the items: a process ending in between leaves
    // the icon made here under both numbers, and the next download moves
    // whatever still shows the old one.
    if ((hasInUse && !CopyOver(inUse, IconFile(icons, free))) || !CopyOver(waiting, IconFile(waitingFolder, free))) {
        QFile::remove(IconFile(icons, free));
        QFile::remove(IconFile(waitingFolder, free));
        WriteLog("A custom icon made here could not take another number: the cloud service's icon of its number "
                 "waits");
        return false;
    }
    const auto wallet = CDatabaseObj::GetInstance();
    const auto changes = wallet->LockChanges();
    const auto lock = wallet->LockItems();
    const auto now = static_cast<std::int32_t>(std::time(nullptr));
    bool written = true;
    const CTypesList& types = wallet->GetTypesList();
    for (int i = 0; i < types.GetCount(); ++i) {
        auto* type = static_cast<CTypeItem*>(types.GetAt(i));
        if (type->GetIconID() != static_cast<std::int32_t>(number))
            continue;
        CTypeItem copy(*type);
        copy.SetIconID(static_cast<std::int32_t>(free));
        copy.SetSynced(false);
        copy.SetTimeStamp(std::max(now, type->GetTimeStamp() + 1));
        if (wallet->UpdateType(&copy)) {
            type->SetIconID(copy.GetIconID());
            type->SetSynced(false);
            type->SetTimeStamp(copy.GetTimeStamp());
        } else {
            written = false;
        }
    }
    std::vector<std::unique_ptr<CRecord>> copies;
    std::vector<CRecord*> rows, records;
    const CRecordList& list = wallet->GetRecordList();
    for (int i = 0; i < list.GetCount(); ++i) {
        auto* record = static_cast<CRecord*>(list.GetAt(i));
        if (!record->IsCustom() || record->GetIconID(true) != static_cast<std::int32_t>(number))
            continue;
        copies.push_back(std::make_unique<CRecord>(*record));
        copies.back()->SetIconID(static_cast<std::int32_t>(free));
        copies.back()->SetSynced(false);
        copies.back()->SetTimeStamp(std::max(now, record->GetTimeStamp() + 1));
        rows.push_back(copies.back().get());
        records.push_back(record);
    }
    if (!rows.empty()) {
        if (wallet->UpdateRecords(rows)) {
            for (std::size_t i = 0; i < records.size(); ++i) {
                records[i]->SetIconID(static_cast<std::int32_t>(free));
                records[i]->SetSynced(false);
                records[i]->SetTimeStamp(rows[i]->GetTimeStamp());
            }
        } else {
            written = false;
        }
    }
    if (!written) {
        WriteLog("The items showing a custom icon made here could not take its new number: the cloud service's "
                 "icon of its number waits");
        return false;
    }
    QFile::remove(waiting);
    return true;
}

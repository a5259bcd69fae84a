// Custom icons deleted on this desktop: the service is told at once, and
// when that fails, at the next upload.
#include "cloud/CloudManager.h"

#include <QStringList>

#include "core/AppPrefMgr.h"
#include "core/INIAppPrefs.h"
#include "core/Log.h"

namespace {

std::shared_ptr<CINIAppPrefs> Prefs() { return CAppPrefMgr::GetInstance()->GetPrefs(); }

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

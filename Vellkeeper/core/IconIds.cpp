#include "core/IconIds.h"

#include <QFileInfo>

#include "core/AppPrefMgr.h"

namespace vk {

QString IconFileName(int id) { return QString::number(id) + QStringLiteral(".png"); }

bool IsUsableIconId(int id)
{
    if (IsBuiltInIconId(id))
        return true;
    if (id < kBuiltInIconCount)
        return false;
    // A look-up makes no folder: without one there is no icon file either.
    return QFileInfo(CAppPrefMgr::GetInstance()->IconsFolderPath() + u'/' + IconFileName(id)).isFile();
}

int ClampIconId(int id, int fallback) { return IsUsableIconId(id) ? id : fallback; }

} // namespace vk

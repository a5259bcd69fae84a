#pragma once

#include <QString>

namespace vk {

// The name that stands for no category or type, in any letter case: the
// dialogs refuse it, the cloud sync keeps no identifier for it, and a
// handheld's item so named files its records under none.
inline bool IsUnfiledName(const QString& name)
{
    return name.compare(QStringLiteral("Unfiled"), Qt::CaseInsensitive) == 0;
}

} // namespace vk

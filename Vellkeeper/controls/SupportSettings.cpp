/*
 * Wraps two build-time string macros as a QUrl and a QString.
 */
#include "controls/SupportSettings.h"

namespace vk {

QUrl SupportPageUrl() { return QUrl(QStringLiteral(VK_SUPPORT_URL)); }

QString SupportEmail() { return QStringLiteral(VK_SUPPORT_EMAIL); }

} // namespace vk

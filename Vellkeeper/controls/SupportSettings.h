// Where users are sent for help: the support web page (about box, the
// navigation pane's "Help Center") and the support e-mail address. Both are
// deployment settings fixed at build time.
#pragma once

#include <QString>
#include <QUrl>

namespace vk {

QUrl SupportPageUrl();
QString SupportEmail();

} // namespace vk

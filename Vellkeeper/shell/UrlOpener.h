// Opening an address in the user's browser or mail program. Everything that
// opens a link goes through here, so tests can watch instead of launching.
#pragma once

#include <QUrl>

#include <functional>

namespace vk {

using UrlOpener = std::function<bool(const QUrl&)>;

// Opens `url` with the desktop's handler (or the installed opener).
bool OpenUrl(const QUrl& url);
// Replaces the opener; an empty function restores the desktop's. Returns the
// previous one.
UrlOpener SetUrlOpener(UrlOpener opener);

} // namespace vk

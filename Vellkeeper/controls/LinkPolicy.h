// Which links found in record text may be opened: only web pages and mail
// addresses. A record's text comes from anywhere (imports, shares, sync), so
// a link to a local file or another handler is shown but never opened.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vk {

// The address to open for a link text ("www." gets "http://"), or nothing
// when the link is not http, https or mailto.
std::optional<QUrl> SafeLinkUrl(const QString& linkText);

} // namespace vk

// Which addresses a web login may open, and whether a loaded page still
// belongs to the site the record names. A record's address comes from
// imports, shares and sync, so anything but a web page is refused.
#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vk {

// The address to open ("example.com" gets "https://"), or nothing when it is
// not an http or https address with a host.
std::optional<QUrl> LoginPageUrl(const QString& address);

// The port `url` names, or -1 for its scheme's own (80 for http, 443 for
// https), so that "https://host/" and "https://host:443/" are one site and
// an http address on its scheme's port moves to https on that one's.
int SitePort(const QUrl& url);

// True when `page` is on the site `wanted` names: the same host, or the
// host with or without a leading "www.", on the same port, over the same
// scheme or over https where `wanted` is http.
bool IsSameSite(const QUrl& wanted, const QUrl& page);

} // namespace vk

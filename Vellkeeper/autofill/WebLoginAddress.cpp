#include "autofill/WebLoginAddress.h"

namespace vk {

std::optional<QUrl> LoginPageUrl(const QString& address)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // A text with a scheme keeps it, so "javascript:" or "file:" cannot
    // turn into a web address.
    QUrl url = QUrl::fromUserInput(text);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    // A bare host name is opened over https: the login goes over http, where
    // anyone on the way can read it, only when the record itself says so.
    if (scheme == QLatin1String("http") && !text.startsWith(QLatin1String("http:"), Qt::CaseInsensitive))
        url.setScheme(QStringLiteral("https"));
    return url;
}

int SitePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const int own = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    const int port = url.port(own);
    return port == own ? -1 : port;
}

bool IsSameSite(const QUrl& wanted, const QUrl& page)
{
    if (!page.isValid() || page.host().isEmpty())
        return false;
    // Sites move a bare address to https and to or from "www.": that is
    // still the record's site. A move back from https to http is not, nor
    // one to another port, which may be another server.
    const QString wantedScheme = wanted.scheme().toLower();
    const QString pageScheme = page.scheme().toLower();
    const bool schemeOk = pageScheme == wantedScheme ||
                          (wantedScheme == QLatin1String("http") && pageScheme == QLatin1String("https"));
    if (!schemeOk || SitePort(page) != SitePort(wanted))
        return false;
    auto bare = [](const QUrl& url) {
        QString host = url.host().toLower();
        if (host.startsWith(QLatin1String("www.")))
            host.remove(0, 4);
        return host;
    };
    const QString host = bare(page);
    return !host.isEmpty() && host == bare(wanted);
}

} // namespace vk

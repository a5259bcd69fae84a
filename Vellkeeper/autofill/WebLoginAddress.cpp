#include "autofill/WebLoginAddress.h"

namespace vk {

std::optional<QUrl> LoginPageUrl(const QString& address)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // A text with a scheme keeps it, so "javascript:" or "file:" cannot
    // turn into a web address; a bare host name is taken as http.
    const QUrl url = QUrl::fromUserInput(text);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    if (url.host().isEmpty())
        return std::nullopt;
    return url;
}

bool IsSameSite(const QUrl& wanted, const QUrl& page)
{
    if (!page.isValid() || page.host().isEmpty())
        return false;
    // Sites move a bare address to https and to or from "www.": that is
    // still the record's site. A move back from https to http is not.
    const QString wantedScheme = wanted.scheme().toLower();
    const QString pageScheme = page.scheme().toLower();
    const bool schemeOk = pageScheme == wantedScheme ||
                          (wantedScheme == QLatin1String("http") && pageScheme == QLatin1String("https"));
    if (!schemeOk)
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

/*
 * Turns link text into a URL that may be opened, or into nothing, by strict parsing and a check of
 * scheme and target.
 */
#include "controls/LinkPolicy.h"

namespace vk {

std::optional<QUrl> SafeLinkUrl(const QString& linkText)
{
    QString text = linkText.trimmed();
    if (text.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        text.prepend(QLatin1String("http://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (url.host().isEmpty())
            return std::nullopt;
        return url;
    }
    if (scheme == QLatin1String("mailto")) {
        if (url.path().isEmpty())
            return std::nullopt;
        return url;
    }
    return std::nullopt;
}

} // namespace vk

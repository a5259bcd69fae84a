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
    return wanted.scheme().compare(page.scheme(), Qt::CaseInsensitive) == 0 &&
           wanted.host().compare(page.host(), Qt::CaseInsensitive) == 0;
}

} // namespace vk

/*
 * Check() downloads the feed into a bounded buffer, has NewestRelease() pick the highest usable
 * version and compares that with the running one. Report() then turns the answer into a message.
 * Check() shows nothing and returns its answer by value, which lets it run on a worker while
 * Report() runs on the GUI thread. The feed address is shared state behind a mutex; Check() does
 * not read it but takes an address as an argument.
 */
#include "shell/UpdateCheck.h"

#include "core/GuiServices.h"
#include "core/Log.h"
#include "platform/HttpClient.h"
#include "res/Prompts.h"
#include "controls/LinkPolicy.h"

#include <QVersionNumber>
#include <QXmlStreamReader>
#include <mutex>

namespace {

constexpr std::size_t kMaxFeedBytes = 1 << 20;

std::mutex& FeedLock()
{
    static std::mutex lock;
    return lock;
}

// Returns a reference to the shared string, so the caller must hold FeedLock() for as long as it
// uses it.
QString& Feed()
{
    static QString address = QStringLiteral(VK_APPCAST_URL);
    return address;
}

// Versions compare number by number, so 2.9 is below 2.10. Text that does not start with a number
// gives a null version, and finishItem skips such an item.
QVersionNumber Version(const QString& text) { return QVersionNumber::fromString(text.trimmed()); }

// A release page is opened only over the web.
std::optional<QUrl> WebLink(const QString& text)
{
    auto url = vk::SafeLinkUrl(text);
    if (url && url->scheme() != QLatin1String("http") && url->scheme() != QLatin1String("https"))
        url.reset();
    return url;
}

} // namespace

QString CUpdateCheck::FeedAddress()
{
    std::lock_guard<std::mutex> guard(FeedLock());
    return Feed();
}

void CUpdateCheck::SetFeedAddress(const QString& address)
{
    std::lock_guard<std::mutex> guard(FeedLock());
    Feed() = address;
}

std::optional<CUpdateCheck::SRelease> CUpdateCheck::NewestRelease(const std::string& feed)
{
    // Each <item> gives its version as <sparkle:version> or as the
    // enclosure's sparkle:version attribute, and its page as <link> or the
    // enclosure's url.
    std::optional<SRelease> newest;
    QXmlStreamReader xml(QByteArray::fromStdString(feed));
    SRelease current;
    bool inItem = false;
    // An item without a readable version or a web link is passed over, so it cannot hide an older
    // release that can be opened.
    auto finishItem = [&] {
        const QVersionNumber version = Version(current.version);
        if (version.isNull() || !WebLink(current.link))
            return;
        // Feed order does not matter: 2.9, 2.10, 2.8 yields 2.10. Of two equal versions the first
        // one stays.
        if (!newest || Version(newest->version) < version)
            newest = current;
    };
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            if (name == QLatin1String("item")) {
                inItem = true;
                // Starts empty, so a field missing from this item is not filled by the one before
                // it.
                current = SRelease{};
            } else if (inItem && name == QLatin1String("enclosure")) {
                const auto attributes = xml.attributes();
                for (const auto& attribute : attributes) {
                    // name() leaves out the prefix, so sparkle:version matches. The attributes
                    // fill only empty fields, while the elements below overwrite them: an element
                    // wins wherever it stands in the item.
                    if (attribute.name() == QLatin1String("version") && current.version.isEmpty())
                        current.version = attribute.value().toString();
                    else if (attribute.name() == QLatin1String("url") && current.link.isEmpty())
                        current.link = attribute.value().toString();
                }
            } else if (inItem && name == QLatin1String("version")) {
                current.version = xml.readElementText();
            } else if (inItem && name == QLatin1String("link") && xml.namespaceUri().isEmpty()) {
                // The namespace test keeps out links of other vocabularies, such as atom:link.
                current.link = xml.readElementText().trimmed();
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("item")) {
            inItem = false;
            finishItem();
        }
    }
    // A malformed or cut-off feed is dropped whole, including the items already read, because a
    // newer release may stand in the part that was lost.
    if (xml.hasError())
        return std::nullopt;
    return newest;
}

CUpdateCheck::SAnswer CUpdateCheck::Check(const QString& feedAddress, const QString& runningVersion)
{
    // The result starts as Unreachable, which both early returns below rely on.
    SAnswer answer;
    std::string body;
    const auto result = platform::HttpGet(feedAddress.toStdString(), platform::HttpSettings{},
                                          [&body](const char* data, std::size_t size) {
                                              // A body of exactly 1,048,576 bytes is still
                                              // accepted: with 1,048,000 held, a piece of 576 fits
                                              // and one of 577 does not.
                                              if (body.size() + size > kMaxFeedBytes)
                                                  return false;
                                              body.append(data, size);
                                              return true;
                                          });
    if (result.outcome != platform::HttpOutcome::Completed || result.httpStatus != 200) {
        WriteLog("Update check: the update feed could not be read.");
        return answer;
    }
    const auto newest = NewestRelease(body);
    if (!newest) {
        WriteLog("Update check: the update feed names no release.");
        return answer;
    }
    answer.release = *newest;
    // A running version above the feed's newest also counts as Latest: 3.1 against 3.0 offers
    // nothing.
    answer.result = Version(runningVersion) < Version(newest->version) ? EResult::Newer : EResult::Latest;
    return answer;
}

void CUpdateCheck::Report(const SAnswer& answer, const QString& runningVersion)
{
    switch (answer.result) {
    case EResult::Unreachable:
        vk::ShowText(QStringLiteral("Vellkeep could not check for updates. Please try again later."),
                     EPromptButtons::Ok, EPromptIcon::Warning);
        break;
    case EResult::Latest:
        vk::ShowText(QStringLiteral("You are running the latest version of Vellkeep (%1).").arg(runningVersion),
                     EPromptButtons::Ok, EPromptIcon::Information);
        break;
    case EResult::Newer:
        if (vk::ShowText(QStringLiteral("Vellkeep %1 is available; you are running %2. Do you want to open its "
                                        "page?")
                             .arg(answer.release.version, runningVersion),
                         EPromptButtons::YesNo, EPromptIcon::Question) == kPromptYes) {
            // Report() accepts an answer from any caller, so the link is tested again here before
            // it is opened.
            const auto url = WebLink(answer.release.link);
            const auto gui = GetGuiServices();
            if (url && gui)
                gui->OpenWithShell(url->toString());
        }
        break;
    }
}

/*
 * Looks in a lower-cased copy of the text for every pairing of opener and tag name, and refuses at
 * the first hit.
 */
#include "core/SafeText.h"

namespace {

// Entries must be lower case, or they could never match the lower-cased text.
constexpr const char* kTags[] = {"applet",   "meta",   "xml",   "blink",   "link",   "div",    "p",
                                 "style",    "script", "embed", "img",     "object", "iframe", "frame",
                                 "frameset", "ilayer", "layer", "bgsound", "title",  "base"};
constexpr const char* kOpeners[] = {"&lt;", "<"};

} // namespace

bool IsSafeText(const QString& text)
{
    const QString lower = text.toLower();
    for (const char* tag : kTags) {
        for (const char* opener : kOpeners) {
            if (lower.contains(QLatin1String(opener) + QLatin1String(tag)))
                return false;
        }
    }
    return true;
}

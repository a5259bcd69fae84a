/*
 * Small helpers that keep no state; some hand the work to the platform layer or the GUI services,
 * the others answer directly.
 */
#include "core/SystemHelpers.h"

#include "core/GuiServices.h"
#include "platform/NetworkInfo.h"

QString GetLocalIPAddress()
{
    return QString::fromStdString(platform::LocalIPv4Address());
}

bool IsWindowsXP()
{
    return false;
}

void OpenWithShell(const QString& fileOrAddress)
{
    // Without GUI services the request is silently dropped.
    if (const auto gui = GetGuiServices())
        gui->OpenWithShell(fileOrAddress);
}

bool ContainsWord(const QString& text, const QString& word, bool matchCase, bool wholeWord)
{
    const QString t = matchCase ? text : text.toLower();
    const QString w = matchCase ? word : word.toLower();
    if (!wholeWord)
        return t.contains(w);
    const auto isBreak = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    // Advances by one character, not by the word's length, so overlapping hits count: "a a" in "xa
    // a a" fails at 1 but matches at 3.
    for (qsizetype at = t.indexOf(w); at >= 0; at = t.indexOf(w, at + 1)) {
        const qsizetype end = at + w.size();
        if ((at == 0 || isBreak(t[at - 1])) && (end == t.size() || isBreak(t[end])))
            return true;
    }
    return false;
}

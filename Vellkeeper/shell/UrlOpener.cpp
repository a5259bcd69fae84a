/*
 * Sends an address to the installed opener or, when none is set, to the desktop.
 */
#include "shell/UrlOpener.h"

#include <QDesktopServices>

#include <mutex>

namespace vk {
namespace {

std::mutex g_mutex;
UrlOpener g_opener;

} // namespace

bool OpenUrl(const QUrl& url)
{
    UrlOpener opener;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        opener = g_opener;
    }
    // Called on a copy after the lock is released, so an opener may itself call SetUrlOpener()
    // without deadlock.
    if (opener)
        return opener(url);
    return QDesktopServices::openUrl(url);
}

UrlOpener SetUrlOpener(UrlOpener opener)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    UrlOpener previous = std::move(g_opener);
    g_opener = std::move(opener);
    return previous;
}

} // namespace vk

#include "controls/ProgramEnd.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <mutex>
#include <vector>

#include "core/DatabaseObj.h"

namespace {

std::atomic<bool> g_ending{false};
std::vector<std::function<void()>> g_hooks;
std::mutex g_asideLock;
bool g_asideRequested = false;
QString g_asidePassword;
std::function<void()> g_asideHandler;

} // namespace

namespace vk {

void EndProgramNow()
{
    g_ending = true;
    const auto hooks = g_hooks;
    for (const auto& hook : hooks)
        hook();
    // Hidden first so nothing is left on screen even where a window refuses
    // to close; then closed.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        window->hide();
        window->close();
    }
    CDatabaseObj::ReleaseInstance();
    QCoreApplication::exit(0);
}

bool IsProgramEnding()
{
    return g_ending;
}

void AddProgramEndHook(std::function<void()> hook)
{
    g_hooks.push_back(std::move(hook));
}

void RequestWalletAsideAtRestart(const QString& accountPassword)
{
    std::function<void()> handler;
    {
        std::lock_guard lock(g_asideLock);
        g_asideRequested = !accountPassword.isEmpty();
        g_asidePassword = accountPassword;
        handler = g_asideHandler;
    }
    if (handler && QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), handler);
}

void SetWalletAsideHandler(std::function<void()> handler)
{
    std::lock_guard lock(g_asideLock);
    g_asideHandler = std::move(handler);
}

bool WalletAsideRequested()
{
    std::lock_guard lock(g_asideLock);
    return g_asideRequested;
}

void CancelWalletAsideRequest()
{
    std::lock_guard lock(g_asideLock);
    g_asideRequested = false;
    g_asidePassword.fill(QChar(0));
    g_asidePassword.clear();
}

bool TakeWalletAsideRequest(QString& accountPassword)
{
    std::lock_guard lock(g_asideLock);
    if (!g_asideRequested)
        return false;
    accountPassword = g_asidePassword;
    g_asideRequested = false;
    g_asidePassword.fill(QChar(0));
    g_asidePassword.clear();
    return true;
}

void ResetProgramEnd()
{
    const bool ended = g_ending.exchange(false);
    g_hooks.clear();
    CancelWalletAsideRequest();
    // EndProgramNow's exit also left the application's quit flag set, and with
    // it every later event loop (a question's too) returns at once; a loop of
    // the application's own that ends at once clears it.
    if (ended && QCoreApplication::instance()) {
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
}

} // namespace vk

#include "controls/ProgramEnd.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <vector>

#include "core/DatabaseObj.h"

namespace {

std::atomic<bool> g_ending{false};
std::vector<std::function<void()>> g_hooks;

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

void ResetProgramEnd()
{
    const bool ended = g_ending.exchange(false);
    g_hooks.clear();
    // EndProgramNow's exit also left the application's quit flag set, and with
    // it every later event loop (a question's too) returns at once; a loop of
    // the application's own that ends at once clears it.
    if (ended && QCoreApplication::instance()) {
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
    }
}

} // namespace vk

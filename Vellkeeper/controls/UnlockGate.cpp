#include "controls/UnlockGate.h"

#include <QCoreApplication>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "controls/GuiCall.h"
#include "core/ProgramLock.h"

namespace {

// Touched on the user-interface thread only.
struct SGate
{
    bool locked = false;
    std::deque<std::function<void()>> waiting;
};

SGate& Gate()
{
    static SGate gate;
    return gate;
}

bool OnGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

// A worker's wait for one call.
struct SCall
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ran = false;

    void Finish(bool hasRun)
    {
        std::lock_guard<std::mutex> guard(mutex);
        ran = hasRun;
        finished = true;
        done.notify_all();
    }
};

// Runs what waited, one at a time: a window that is up may see the program
// lock again, and then the rest waits again.
void RunWaiting()
{
    SGate& gate = Gate();
    while (!gate.locked && !gate.waiting.empty()) {
        std::function<void()> next = std::move(gate.waiting.front());
        gate.waiting.pop_front();
        next();
    }
}

// Lets the worker go on when its call is dropped unrun.
struct SDropGuard
{
    std::shared_ptr<SCall> call;
    bool ran = false;
    ~SDropGuard()
    {
        if (!ran)
            call->Finish(false);
    }
};

} // namespace

namespace vk {

void SetInterfaceLocked(bool locked)
{
    Gate().locked = locked;
    // What the wallet's own code (and its worker threads) sees of the lock.
    vk::SetProgramLocked(locked);
    // After the code that unlocked has finished (the window is back).
    if (!locked && !Gate().waiting.empty())
        vk::PostToGui(QCoreApplication::instance(), &RunWaiting);
}

bool IsInterfaceLocked()
{
    return Gate().locked;
}

void RunWhenUnlocked(std::function<void()> show)
{
    if (!show)
        return;
    if (Gate().locked)
        Gate().waiting.push_back(std::move(show));
    else
        show();
}

bool CallWhenUnlocked(const std::function<void()>& show)
{
    if (OnGuiThread()) {
        show();
        return true;
    }
    auto call = std::make_shared<SCall>();
    {
        // Only the queued call holds the guard: when it is dropped unrun
        // (the program ends while locked, before or after the call reached
        // the interface thread), the worker goes on with its safe answer.
        auto guard = std::make_shared<SDropGuard>();
        guard->call = call;
        vk::PostToGui(QCoreApplication::instance(), [guard = std::move(guard), show]() mutable {
            RunWhenUnlocked([guard = std::move(guard), show] {
                guard->ran = true;
                show();
                guard->call->Finish(true);
            });
        });
    }
    std::unique_lock<std::mutex> lock(call->mutex);
    call->done.wait(lock, [&] { return call->finished; });
    return call->ran;
}

void DropWaitingForUnlock()
{
    // Each dropped call lets its worker go on unanswered.
    std::deque<std::function<void()>> dropped;
    dropped.swap(Gate().waiting);
    dropped.clear();
}

} // namespace vk

#include "controls/GuiCall.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {

struct SWaiter {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool ran = false;
};

struct SCall {
    QPointer<QObject> context;
    std::function<void()> run;
    std::shared_ptr<SWaiter> waiter; // set when the caller waits
};

std::mutex g_lock;
std::deque<SCall> g_calls;
bool g_dropAtEnd = false; // DropPending waits for the application's end

void Finish(SWaiter& waiter, bool ran)
{
    std::lock_guard<std::mutex> guard(waiter.lock);
    waiter.ran = ran;
    waiter.done = true;
    waiter.finished.notify_all();
}

// The application ends: Qt throws away the wake-ups it still holds, so the
// calls they stood for are dropped here unrun, their captures destroyed and
// their waiting callers told. Nothing then waits for a call that cannot come.
void DropPending()
{
    std::deque<SCall> dropped;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        dropped.swap(g_calls);
        g_dropAtEnd = false;
    }
    for (SCall& call : dropped) {
        call.run = nullptr;
        if (call.waiter)
            Finish(*call.waiter, false);
    }
}

// Lives on the interface thread; each wake-up runs the oldest call, so calls
// keep their place among the other events their threads posted.
class CGuiCallBox : public QObject {
    Q_OBJECT
public:
    Q_INVOKABLE void RunOne()
    {
        SCall call;
        {
            std::lock_guard<std::mutex> guard(g_lock);
            if (g_calls.empty())
                return;
            call = std::move(g_calls.front());
            g_calls.pop_front();
        }
        const bool live = !call.context.isNull();
        if (live)
            call.run();
        call.run = nullptr;
        if (call.waiter)
            Finish(*call.waiter, live);
    }
};

// Made while the program starts, on the thread that runs main() and later
// the interface, so no worker ever creates or first touches it.
CGuiCallBox* const g_box = new CGuiCallBox;

bool OnGuiThread(const QCoreApplication* app) { return QThread::currentThread() == app->thread(); }

void Queue(SCall call)
{
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_calls.push_back(std::move(call));
        if (!g_dropAtEnd) {
            qAddPostRoutine(&DropPending);
            g_dropAtEnd = true;
        }
    }
    QMetaObject::invokeMethod(g_box, "RunOne", Qt::QueuedConnection);
}

} // namespace

namespace vk {

void PostToGui(QObject* context, std::function<void()> f)
{
    if (!QCoreApplication::instance() || !context)
        return;
    Queue({context, std::move(f), nullptr});
}

bool CallOnGui(QObject* context, std::function<void()> f)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || !context)
        return false;
    if (OnGuiThread(app)) {
        f();
        return true;
    }
    auto waiter = std::make_shared<SWaiter>();
    Queue({context, std::move(f), waiter});
    std::unique_lock<std::mutex> guard(waiter->lock);
    waiter->finished.wait(guard, [&] { return waiter->done; });
    return waiter->ran;
}

} // namespace vk

#include "GuiCall.moc"

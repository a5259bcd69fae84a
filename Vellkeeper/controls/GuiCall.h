// Worker threads reach the interface thread through these two calls only.
// What a call carries crosses over under a lock of our own, and Qt's event
// queue merely wakes the interface thread to take it: ThreadSanitizer sees
// the hand-over, which Qt's own queue (futexes in an uninstrumented library)
// would hide from it.
#pragma once

#include <functional>

class QObject;

namespace vk {

// Queues `f` for the interface thread, behind what this thread queued
// before, also when called there. It is dropped (destroyed unrun) when
// `context` is destroyed before its turn, when there is no application, or
// when the application ends before its turn.
void PostToGui(QObject* context, std::function<void()> f);

// Runs `f` on the interface thread and returns once it has run; at once when
// called there. Answers false when it did not run: `context` destroyed before
// its turn, no application, or the application ended before its turn.
bool CallOnGui(QObject* context, std::function<void()> f);

} // namespace vk

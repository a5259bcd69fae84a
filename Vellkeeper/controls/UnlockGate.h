// While the program is locked nothing of it but the unlock sheet may show.
// Work that wants a window (a worker's question, a message, a progress
// window) goes through this gate: it runs on the user-interface thread at
// once, or right after the unlock.
#pragma once

#include <functional>

namespace vk {

// User-interface thread: the program is locked (the main frame sets it).
// Unlocking runs what waited, in order.
void SetInterfaceLocked(bool locked);
bool IsInterfaceLocked();

// User-interface thread: runs `show` now, or after the unlock.
void RunWhenUnlocked(std::function<void()> show);

// Any thread: runs `show` on the user-interface thread once the program is
// not locked, and waits for it. False when it did not run because the
// program ends while locked (the caller then takes its safe answer). On the
// user-interface thread itself it runs at once.
bool CallWhenUnlocked(const std::function<void()>& show);

// User-interface thread: the program ends while locked; whatever waits for
// the unlock is dropped and workers blocked in CallWhenUnlocked go on.
void DropWaitingForUnlock();

} // namespace vk

// Ending the program at once from anywhere on the user-interface thread (the
// wipe after too many wrong passwords, a blocked account): the registered
// stop hooks run (background workers are stopped and waited for), every
// window goes, the wallet leaves memory and the event loop is told to end.
#pragma once

#include <functional>

namespace vk {

void EndProgramNow();
// True once EndProgramNow ran in this process (start-up stops at once).
bool IsProgramEnding();
// A hook run first by EndProgramNow; the main window registers its workers.
void AddProgramEndHook(std::function<void()> hook);
// Tests: forget the ending state and the hooks.
void ResetProgramEnd();

} // namespace vk

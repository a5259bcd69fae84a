// Ending the program at once from anywhere on the user-interface thread (the
// wipe after too many wrong passwords, a blocked account): the registered
// stop hooks run (background workers are stopped and waited for), every
// window goes, the wallet leaves memory and the event loop is told to end.
#pragma once

#include <QString>

#include <functional>

namespace vk {

void EndProgramNow();
// True once EndProgramNow ran in this process (start-up stops at once).
bool IsProgramEnding();
// A hook run first by EndProgramNow; the main window registers its workers.
void AddProgramEndHook(std::function<void()> hook);
// Tests: forget the ending state and the hooks (and a set-aside request).
void ResetProgramEnd();

// The wallet of this computer can be set aside only while nothing has it
// open: a road inside the running program asks for it here, the main window
// closes, and the program's run sets the wallet aside and starts again. The
// account's password the new wallet takes is held in memory only.
// The program's handler (the main window's close) runs from the event loop
// after the request.
void RequestWalletAsideAtRestart(const QString& accountPassword);
void SetWalletAsideHandler(std::function<void()> handler);
bool WalletAsideRequested();
// The close was refused (an edit kept): the wallet stays where it is.
void CancelWalletAsideRequest();
// Hands the request over once, or answers false.
bool TakeWalletAsideRequest(QString& accountPassword);

} // namespace vk

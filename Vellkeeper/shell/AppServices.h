// Plugs the program's pieces into each other at start-up: the open wallet and
// the message boxes into the cloud client, the cloud client into the core's
// password change, and the desktop services and prompts into the core.
#pragma once

namespace vk {

// windowed: real message boxes and desktop services (tests keep their own
// prompts service and pass false).
void InstallAppServices(bool windowed);
void RemoveAppServices();

} // namespace vk

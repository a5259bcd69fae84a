// Keeps the master password and decrypted texts out of core dumps.
#pragma once

namespace platform {

// No core file for this process, and the process marked not dumpable, which
// also keeps other processes of the user from reading its memory through
// /proc or attaching to it. False when either could not be set.
bool DisableCoreDumps();

}  // namespace platform

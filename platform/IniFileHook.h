// A test's view of the INI files' writes: the hook is called on the writing
// thread with a file's path after each write of it went into place (any
// change: a value written, a key or section deleted), so a test can keep
// every state a process ended between two writes leaves. Null removes it.
#pragma once

#include <functional>
#include <string>

namespace platform {

void SetIniAfterWriteHook(std::function<void(const std::string& path)> hook);

}  // namespace platform

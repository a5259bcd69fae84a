// A test's view of the INI files' writes: the hook is called with a file's
// path after each write of it, so a test can keep every state a process
// ended between two writes leaves. Null removes it.
#pragma once

#include <functional>
#include <string>

namespace platform {

void SetIniAfterWriteHook(std::function<void(const std::string& path)> hook);

}  // namespace platform

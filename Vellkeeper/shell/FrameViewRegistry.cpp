#include "shell/FrameView.h"

#include <map>
#include <mutex>

namespace {

std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<int, SFrameViewEntry>& Registry()
{
    static std::map<int, SFrameViewEntry> views;
    return views;
}

} // namespace

void RegisterFrameView(int number, SFrameViewEntry entry)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry()[number] = std::move(entry);
}

void UnregisterFrameView(int number)
{
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry().erase(number);
}

const SFrameViewEntry* FindFrameView(int number)
{
    // Entries are only added at start-up and in tests; a pointer stays valid
    // until its number is registered again.
    std::lock_guard<std::mutex> guard(RegistryLock());
    const auto it = Registry().find(number);
    return it == Registry().end() ? nullptr : &it->second;
}

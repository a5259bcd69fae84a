/*
 * Keeps one process-wide flag, atomic so that threads can share it unlocked.
 */
#include "core/ProgramLock.h"

#include <atomic>

namespace {

std::atomic<bool> g_locked{false};

}  // namespace

namespace vk {

void SetProgramLocked(bool locked)
{
    g_locked = locked;
}

bool IsProgramLocked()
{
    return g_locked;
}

}  // namespace vk

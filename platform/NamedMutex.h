// A mutex known by name to every thread and process of the user: an in-process
// recursive mutex in front of an flock on a per-user lock file.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace platform {

// Guards whole-wallet loads and saves, in the program and in the legacy library.
inline constexpr const char* kDatabaseMutexName = "VellkeepDatabaseMutex";

class NamedMutex
{
public:
    // The lock file is "<name>.lock" in DefaultLockFolder().
    explicit NamedMutex(const std::string& name);
    // The lock file is "<name>.lock" in the given folder (which must exist).
    NamedMutex(const std::string& name, const std::string& lockFolder);
    ~NamedMutex();

    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Waits at most `timeout` for the mutex. The owning thread may lock again;
    // each Lock needs its Unlock. False on a time-out, for a name that is not a
    // plain file name, and when the lock file cannot be opened.
    bool Lock(std::chrono::milliseconds timeout);
    // Releases one Lock of the calling thread, which must hold the mutex.
    void Unlock();

    const std::string& Name() const { return m_name; }
    // Empty when the name is not usable.
    const std::string& LockFilePath() const { return m_lockPath; }

    // $XDG_RUNTIME_DIR when it is an absolute folder, else ~/.cache (made 0700
    // when missing); empty when neither can be had.
    static std::string DefaultLockFolder();

    struct State;

private:
    std::string m_name;
    std::string m_lockPath;
    std::shared_ptr<State> m_state;
};

// Holds a NamedMutex for a scope when the wait succeeded.
class NamedMutexLock
{
public:
    NamedMutexLock(NamedMutex& mutex, std::chrono::milliseconds timeout)
        : m_mutex(mutex), m_owns(mutex.Lock(timeout))
    {
    }
    ~NamedMutexLock()
    {
        if (m_owns)
            m_mutex.Unlock();
    }
    NamedMutexLock(const NamedMutexLock&) = delete;
    NamedMutexLock& operator=(const NamedMutexLock&) = delete;

    bool OwnsLock() const { return m_owns; }
    explicit operator bool() const { return m_owns; }

private:
    NamedMutex& m_mutex;
    bool m_owns;
};

}  // namespace platform

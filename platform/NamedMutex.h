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

    enum class EResult {
        Locked,
        TimedOut,
        // The lock file cannot be made or opened (its folder is missing or
        // cannot be written), or the name is not a plain file name: waiting
        // longer would not help.
        NoLockFile,
    };

    // Waits at most `timeout` for the mutex. The owning thread may lock again;
    // each successful lock needs its Unlock.
    EResult TryLockFor(std::chrono::milliseconds timeout);
    // TryLockFor answered Locked.
    bool Lock(std::chrono::milliseconds timeout) { return TryLockFor(timeout) == EResult::Locked; }
    // Releases one Lock of the calling thread, which must hold the mutex.
    void Unlock();

    const std::string& Name() const { return m_name; }
    // Empty when the name is not usable.
    const std::string& LockFilePath() const { return m_lockPath; }
    // Where the lock file is made; empty when no folder could be had.
    const std::string& LockFolder() const { return m_lockFolder; }

    // $XDG_RUNTIME_DIR when it is an absolute folder, else ~/.cache (made 0700
    // when missing); empty when neither can be had.
    static std::string DefaultLockFolder();

    struct State;

private:
    std::string m_name;
    std::string m_lockFolder;
    std::string m_lockPath;
    std::shared_ptr<State> m_state;
};

// Holds a NamedMutex for a scope when the wait succeeded.
class NamedMutexLock
{
public:
    NamedMutexLock(NamedMutex& mutex, std::chrono::milliseconds timeout)
        : m_mutex(mutex), m_result(mutex.TryLockFor(timeout)), m_owns(m_result == NamedMutex::EResult::Locked)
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
    NamedMutex::EResult Result() const { return m_result; }

private:
    NamedMutex& m_mutex;
    NamedMutex::EResult m_result;
    bool m_owns;
};

}  // namespace platform

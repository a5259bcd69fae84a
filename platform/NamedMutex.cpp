#include "platform/NamedMutex.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

// One per lock file in the process, shared by every NamedMutex of that name:
// flock conflicts between two descriptors of one process, so the process must
// hold the file lock once and count its own nested holds.
struct NamedMutex::State
{
    std::recursive_mutex threads;
    int depth = 0;  // guarded by `threads`
    int fd = -1;    // guarded by `threads`
};

namespace {

bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool IsFolder(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::shared_ptr<NamedMutex::State> StateFor(const std::string& lockPath)
{
    static std::mutex registryGuard;
    static std::map<std::string, std::shared_ptr<NamedMutex::State>> registry;
    std::lock_guard<std::mutex> guard(registryGuard);
    auto& slot = registry[lockPath];
    if (!slot)
        slot = std::make_shared<NamedMutex::State>();
    return slot;
}

// Takes the file lock before the deadline; false on time-out or error.
bool LockFile(int fd, std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return false;
        const auto now = steady_clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(5), deadline - now));
    }
}

// The in-process part, polled like the file lock: a timed wait on the mutex
// itself compiles to a lock call that ThreadSanitizer does not follow, which
// would hide every lock and unlock of it from the checks.
bool LockThreads(std::recursive_mutex& threads, std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    for (;;) {
        if (threads.try_lock())
            return true;
        const auto now = steady_clock::now();
        if (now >= deadline)
            return false;
        std::this_thread::sleep_for(std::min<steady_clock::duration>(milliseconds(1), deadline - now));
    }
}

}  // namespace

std::string NamedMutex::DefaultLockFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/' && IsFolder(runtime))
        return runtime;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return {};
    const std::string cache = std::string(home) + "/.cache";
    if (!IsFolder(cache) && mkdir(cache.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return cache;
}

NamedMutex::NamedMutex(const std::string& name) : NamedMutex(name, DefaultLockFolder()) {}

NamedMutex::NamedMutex(const std::string& name, const std::string& lockFolder)
    : m_name(name), m_lockFolder(lockFolder)
{
    if (IsPlainName(name) && !lockFolder.empty()) {
        m_lockPath = lockFolder;
        if (m_lockPath.back() != '/')
            m_lockPath += '/';
        m_lockPath += name + ".lock";
        m_state = StateFor(m_lockPath);
    }
}

NamedMutex::~NamedMutex() = default;

NamedMutex::EResult NamedMutex::TryLockFor(std::chrono::milliseconds timeout)
{
    if (!m_state)
        return EResult::NoLockFile;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!LockThreads(m_state->threads, deadline))
        return EResult::TimedOut;
    if (m_state->depth == 0) {
        const int fd = open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            // Not being able to open the lock file must never pass for owning the mutex.
            m_state->threads.unlock();
            return EResult::NoLockFile;
        }
        if (!LockFile(fd, deadline)) {
            close(fd);
            m_state->threads.unlock();
            return EResult::TimedOut;
        }
        m_state->fd = fd;
    }
    ++m_state->depth;
    return EResult::Locked;
}

void NamedMutex::Unlock()
{
    if (!m_state || m_state->depth == 0)
        return;
    if (--m_state->depth == 0) {
        flock(m_state->fd, LOCK_UN);
        close(m_state->fd);
        m_state->fd = -1;
    }
    m_state->threads.unlock();
}

}  // namespace platform

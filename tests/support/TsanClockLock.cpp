// Built into the test programs of the ThreadSanitizer build only.
//
// The standard library's timed mutexes wait through pthread_mutex_clocklock,
// which this toolchain's ThreadSanitizer does not intercept: a lock taken by
// try_lock_for was invisible to it, so it reported the unlock as the unlock of
// an unlocked mutex, and it could neither order what the lock ordered nor see
// a race under it. Here the wait goes through pthread_mutex_timedlock, which it
// does see, with the deadline moved to the real-time clock.
#include <pthread.h>
#include <time.h>

extern "C" int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const struct timespec* deadline)
{
    if (clock == CLOCK_REALTIME)
        return pthread_mutex_timedlock(mutex, deadline);
    constexpr long long kNs = 1'000'000'000LL;
    timespec now{};
    timespec real{};
    clock_gettime(clock, &now);
    clock_gettime(CLOCK_REALTIME, &real);
    long long left = (static_cast<long long>(deadline->tv_sec) - now.tv_sec) * kNs + (deadline->tv_nsec - now.tv_nsec);
    if (left < 0)
        left = 0;
    const long long at = static_cast<long long>(real.tv_sec) * kNs + real.tv_nsec + left;
    const timespec until{static_cast<time_t>(at / kNs), static_cast<long>(at % kNs)};
    return pthread_mutex_timedlock(mutex, &until);
}

/*
 * Fills buffers from getrandom, with /dev/urandom as the second choice, and turns 32-bit draws
 * into evenly spread numbers below a bound. Uniform holds the arithmetic for both public number
 * functions and takes the draw as a function pointer: TakeUnbuffered asks the system for each
 * draw, TakeBuffered serves from a buffer of the calling thread. As threads share no buffer,
 * taking from it needs no lock.
 */
#include "platform/SecureRandom.h"

#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

// Fallback for kernels without getrandom.
bool ReadUrandom(unsigned char* p, std::size_t n)
{
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            ::close(fd);
            return false;
        }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    ::close(fd);
    return true;
}

struct RandomBuffer
{
    unsigned char bytes[1024];
    std::size_t used = sizeof bytes;  // all taken: refill first
};

thread_local RandomBuffer t_buffer;

// Runs in the child, on the thread that forked: the only thread there.
void EmptyBufferInChild()
{
    std::memset(t_buffer.bytes, 0, sizeof t_buffer.bytes);
    t_buffer.used = sizeof t_buffer.bytes;
}

std::uint32_t TakeBuffered()
{
    static std::once_flag registered;
    // Handlers registered with pthread_atfork add up, so this is done once per process; without it
    // parent and child would hand out the same buffered numbers.
    std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, &EmptyBufferInChild); });
    RandomBuffer& b = t_buffer;
    // 1024 bytes give 256 draws of 4 bytes between refills.
    if (b.used + sizeof(std::uint32_t) > sizeof b.bytes) {
        SecureRandomBytes(b.bytes, sizeof b.bytes);
        b.used = 0;
    }
    std::uint32_t r = 0;
    std::memcpy(&r, b.bytes + b.used, sizeof r);
    std::memset(b.bytes + b.used, 0, sizeof r);
    b.used += sizeof r;
    return r;
}

std::uint32_t Uniform(std::uint32_t bound, std::uint32_t (*next)())
{
    if (bound < 2)
        return 0;
    // Values below 2^32 mod bound would make the low results more likely.
    const std::uint32_t threshold = static_cast<std::uint32_t>(-bound) % bound;
    // For a bound of 10, 2^32 mod 10 is 6: draws 0 to 5 are thrown away, and the 4294967290 values
    // left divide evenly among the ten results.
    for (;;) {
        const std::uint32_t r = next();
        if (r >= threshold)
            return r % bound;
    }
}

std::uint32_t TakeUnbuffered()
{
    std::uint32_t r = 0;
    SecureRandomBytes(&r, sizeof r);
    return r;
}

} // namespace

void SecureRandomBytes(void* buf, std::size_t n)
{
    auto* p = static_cast<unsigned char*>(buf);
    while (n > 0) {
        const ssize_t r = ::getrandom(p, n, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            // Picks up at the first byte not yet filled, since p and n have moved past what
            // getrandom gave.
            if (ReadUrandom(p, n))
                return;
            std::fputs("No usable random source; stopping.\n", stderr);
            std::abort();
        }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
}

std::uint32_t SecureRandomUniform(std::uint32_t bound)
{
    return Uniform(bound, &TakeUnbuffered);
}

std::uint32_t SecureRandomUniformBatched(std::uint32_t bound)
{
    return Uniform(bound, &TakeBuffered);
}

} // namespace platform

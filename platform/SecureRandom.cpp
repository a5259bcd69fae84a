#include "platform/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

} // namespace

void SecureRandomBytes(void* buf, std::size_t n)
{
    auto* p = static_cast<unsigned char*>(buf);
    while (n > 0) {
        const ssize_t r = ::getrandom(p, n, 0);
        if (r < 0) {
            if (errno == EINTR)
                continue;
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
    if (bound < 2)
        return 0;
    // Values below 2^32 mod bound would make the low results more likely.
    const std::uint32_t threshold = static_cast<std::uint32_t>(-bound) % bound;
    for (;;) {
        std::uint32_t r = 0;
        SecureRandomBytes(&r, sizeof r);
        if (r >= threshold)
            return r % bound;
    }
}

} // namespace platform

// Random bytes from the operating system's random source, for anything that
// must not be guessable (generated passwords, attachment keys, record ids).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Fills buf with n random bytes. Never returns without filling the buffer:
// a system without a working random source aborts rather than hand out
// predictable bytes.
void SecureRandomBytes(void* buf, std::size_t n);

// A number uniform in [0, bound), without modulo bias. A bound of 0 gives 0.
std::uint32_t SecureRandomUniform(std::uint32_t bound);

} // namespace platform

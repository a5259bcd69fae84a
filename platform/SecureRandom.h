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

// The same, drawn from a per-thread buffer of the same random source that is
// refilled one system call per few hundred numbers, for identifiers made in
// batches (a system call per number is slow). Bytes are cleared from the
// buffer as they are taken; a forked child starts with an empty buffer, so it
// never repeats its parent's numbers. Not for keys or passwords.
std::uint32_t SecureRandomUniformBatched(std::uint32_t bound);

} // namespace platform

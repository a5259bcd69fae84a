// The process-wide MT19937 generator. It is for what may be reproducible (the
// identifiers' counter start); secrets come from platform/SecureRandom.
// Every call is serialised by one lock, so threads may share it.
#pragma once

#include <cstdint>

void MersenneSeed(std::uint32_t seed);
std::uint32_t MersenneNext();
// Regenerates the state; seeds from the clock when never seeded.
void MersenneRefill();

// The network adapters' status as the machine part of identifiers is made
// from: one 600-byte block per adapter, in the layout of the classic adapter
// status reply (a 60-byte header whose first 6 bytes are the adapter's MAC
// address, followed by room for 30 name entries of 18 bytes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

inline constexpr std::size_t kAdapterStatusSize = 600;
using AdapterStatus = std::array<std::uint8_t, kAdapterStatusSize>;

// One block per non-loopback interface that has a non-zero hardware address,
// in the order the system lists them. Everything but the MAC address is zero,
// so the blocks (and the machine id made from them) are stable for one machine.
std::vector<AdapterStatus> AdapterStatusBlocks();

// The block for one MAC address; what AdapterStatusBlocks builds per adapter.
AdapterStatus MakeAdapterStatus(const std::uint8_t (&mac)[6]);

} // namespace platform

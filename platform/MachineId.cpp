/*
 * Lists the network interfaces and turns the hardware address of each suitable one into a
 * fixed-size block; a failed listing gives an empty vector.
 */
#include "platform/MachineId.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace platform {

AdapterStatus MakeAdapterStatus(const std::uint8_t (&mac)[6])
{
    // The braces zero the whole array, so the 594 bytes after the address do not vary between
    // runs.
    AdapterStatus block{};
    std::copy(std::begin(mac), std::end(mac), block.begin());
    return block;
}

std::vector<AdapterStatus> AdapterStatusBlocks()
{
    std::vector<AdapterStatus> blocks;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return blocks;
    for (const ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        // An interface can be listed several times, once per address; its AF_PACKET entry carries
        // the hardware address. ifa_addr may be null.
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_PACKET)
            continue;
        if (ifa->ifa_flags & IFF_LOOPBACK)
            continue;
        sockaddr_ll ll{};
        std::memcpy(&ll, ifa->ifa_addr, sizeof ll);
        if (ll.sll_halen != 6)
            continue;
        std::uint8_t mac[6];
        std::memcpy(mac, ll.sll_addr, 6);
        if (std::all_of(std::begin(mac), std::end(mac), [](std::uint8_t b) { return b == 0; }))
            continue;
        blocks.push_back(MakeAdapterStatus(mac));
    }
    ::freeifaddrs(list);
    return blocks;
}

} // namespace platform

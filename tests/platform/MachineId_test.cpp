/*
 * Checks that an adapter block starts with the six MAC bytes and is zero from there on, for a
 * made-up address and for the system's own adapters.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/MachineId.h"

TEST(MachineId, BlocksHoldOnlyTheMacAddress)
{
    const std::uint8_t mac[6] = {0x02, 0x42, 0xAC, 0x11, 0x00, 0x02};
    const auto block = platform::MakeAdapterStatus(mac);
    ASSERT_EQ(block.size(), 600u);
    EXPECT_TRUE(std::equal(std::begin(mac), std::end(mac), block.begin()));
    EXPECT_TRUE(std::all_of(block.begin() + 6, block.end(), [](std::uint8_t b) { return b == 0; }));

    // What the system lists: never loopback (all-zero MAC), same on every call.
    const auto blocks = platform::AdapterStatusBlocks();
    // A machine that lists no adapter passes, as the loop then has nothing to check.
    for (const auto& b : blocks) {
        EXPECT_FALSE(std::all_of(b.begin(), b.begin() + 6, [](std::uint8_t v) { return v == 0; }));
        EXPECT_TRUE(std::all_of(b.begin() + 6, b.end(), [](std::uint8_t v) { return v == 0; }));
    }
    EXPECT_EQ(platform::AdapterStatusBlocks(), blocks);
}

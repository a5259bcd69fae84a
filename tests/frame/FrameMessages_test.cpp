// The frame's private messages carry their values by value, each in the
// parameter the message table gives it.
#include "RecordsFrameFixture.h"

#include <thread>

using namespace frametest;

TEST(FrameMessages, SyncCountsTravelWholeInOneParameter)
{
    using vk::msg::SSyncCounts;
    constexpr std::uint32_t max = vk::msg::kMaxSyncCount;
    const struct
    {
        SSyncCounts sent;
        SSyncCounts read;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{3, 1, 2}, {3, 1, 2}},
        {{max, 0, max}, {max, 0, max}},
        {{max + 1, UINT32_MAX, 7}, {max, max, 7}},  // kept at the largest that fits
    };
    for (const auto& c : cases)
        EXPECT_TRUE(vk::msg::SyncCountsOf(vk::msg::SyncCountsParam(c.sent)) == c.read) << c.sent.added;
}

TEST_F(RecordsFrameTest, SyncFinishedTakesTheWalletChangeFromLParamNotTheCounts)
{
    CMainFrame& f = MakeFrame();
    const int shown = List()->Model()->rowCount();
    // A handheld sync wrote a record into the wallet behind the list's back.
    Add(logins, personal, QStringLiteral("From the handheld"), QString(), QStringLiteral("pw"), QString());

    // Counts but no change of the wallet: the list stays as it was, and the
    // sync's busy mark ends.
    f.SendFrameMessage(vk::msg::WM_SYNC_STARTED);
    ASSERT_TRUE(f.IsBusy());
    f.SendFrameMessage(vk::msg::WM_SYNC_FINISHED, vk::msg::SyncCountsParam({3, 1, 2}), 0);
    EXPECT_EQ(List()->Model()->rowCount(), shown);
    EXPECT_FALSE(f.IsBusy());

    // The wallet changed: the list shows it, whatever the counts say. Posted
    // from the sync's own thread, as the handheld sync does.
    f.SendFrameMessage(vk::msg::WM_SYNC_STARTED);
    std::thread sync([&f] { f.PostFrameMessage(vk::msg::WM_SYNC_FINISHED, vk::msg::SyncCountsParam({}), 1); });
    sync.join();
    QApplication::processEvents();
    EXPECT_EQ(List()->Model()->rowCount(), shown + 1);
    EXPECT_FALSE(f.IsBusy());
}

// Calls from workers into the interface thread. Under ThreadSanitizer
// (make tsan) these also check that what a call carries is handed over
// visibly: the worker's plain writes before a call, the call's plain writes
// before the waiting worker goes on.
#include "controls/GuiCall.h"

#include "support/QtTestApp.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(GuiCall, AWorkersCallsRunOnTheInterfaceThreadInOrderWithWhatTheyCarry)
{
    std::vector<std::string> seen; // touched on the interface thread only
    bool allOnGui = true;
    std::string answer; // written by a call, read by the worker after it
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i) {
            std::string text(200, static_cast<char>('a' + i % 26)); // plain heap data made here
            vk::PostToGui(qApp, [&, text] {
                allOnGui = allOnGui && vktest::OnGuiThread();
                seen.push_back(text);
            });
        }
        const bool ran = vk::CallOnGui(qApp, [&] {
            allOnGui = allOnGui && vktest::OnGuiThread();
            answer = "after " + std::to_string(seen.size());
        });
        EXPECT_TRUE(ran);
        EXPECT_EQ(answer, "after 20"); // the queued calls all ran first
        finished = true;
    });
    for (int i = 0; i < 1000 && !finished.load(); ++i)
        QTest::qWait(5);
    worker.join();
    ASSERT_EQ(seen.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(seen[i], std::string(200, static_cast<char>('a' + i % 26))) << i;
    EXPECT_TRUE(allOnGui);
}

TEST(GuiCall, OnTheInterfaceThreadPostWaitsItsTurnAndCallRunsAtOnce)
{
    std::vector<int> order;
    vk::PostToGui(qApp, [&] { order.push_back(1); });
    EXPECT_TRUE(vk::CallOnGui(qApp, [&] { order.push_back(2); }));
    EXPECT_EQ(order, std::vector<int>{2});
    QCoreApplication::processEvents();
    EXPECT_EQ(order, (std::vector<int>{2, 1}));
}

TEST(GuiCall, ACallWhoseContextIsGoneBeforeItsTurnIsDropped)
{
    auto* context = new QObject;
    std::vector<int> ran;
    // The interface thread handles no events until the worker has queued both.
    std::thread worker([&] {
        vk::PostToGui(context, [&] { ran.push_back(1); });
        vk::PostToGui(qApp, [&] { ran.push_back(2); });
    });
    worker.join();
    delete context;
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, std::vector<int>{2});
    EXPECT_FALSE(vk::CallOnGui(nullptr, [&] { ran.push_back(3); }));
    EXPECT_EQ(ran, std::vector<int>{2});
}

} // namespace

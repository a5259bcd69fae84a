// A worker's question while the program is locked: it waits for the unlock,
// runs on the interface thread, and its answer reaches the worker; when the
// program ends instead, the worker goes on unanswered. Under ThreadSanitizer
// (make tsan) the first test also checks that the question and its answer
// are handed over visibly.
#include "controls/GuiCall.h"
#include "controls/UnlockGate.h"

#include "support/QtTestApp.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(UnlockGate, WorkersQuestionsWaitForTheUnlockAndTheirAnswersReachTheWorkers)
{
    constexpr int kWorkers = 4;
    vk::SetInterfaceLocked(true);
    std::atomic<int> asking{0};
    std::atomic<int> finished{0};
    std::vector<std::string> seen;                  // the questions, as the interface thread saw them
    std::vector<std::string> answers(kWorkers);     // written by a question, read by its worker after it
    std::vector<std::string> replies(kWorkers);
    std::vector<int> ran(kWorkers, -1);
    bool allOnGui = true;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            ++asking;
            const std::string question(300, static_cast<char>('a' + w)); // plain heap data made here
            ran[w] = vk::CallWhenUnlocked([&, w] {
                allOnGui = allOnGui && vktest::OnGuiThread();
                seen.push_back(question);
                answers[w] = std::string(300, static_cast<char>('A' + w));
            }) ? 1 : 0;
            replies[w] = answers[w];
            ++finished;
        });
    }
    // The questions pile up while this thread handles no event, as when the
    // interface is busy; then it handles them, still locked.
    while (asking.load() < kWorkers)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QTest::qWait(100);
    EXPECT_EQ(finished.load(), 0) << "the questions must wait for the unlock";
    EXPECT_TRUE(seen.empty());

    vk::SetInterfaceLocked(false);
    for (int i = 0; i < 1000 && finished.load() < kWorkers; ++i)
        QTest::qWait(5);
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_TRUE(allOnGui);
    ASSERT_EQ(seen.size(), std::size_t(kWorkers));
    std::sort(seen.begin(), seen.end());
    for (int w = 0; w < kWorkers; ++w) {
        EXPECT_EQ(ran[w], 1) << w;
        EXPECT_EQ(seen[w], std::string(300, static_cast<char>('a' + w))) << w;
        EXPECT_EQ(replies[w], std::string(300, static_cast<char>('A' + w))) << w;
    }
}

// The program ends while locked, with a worker's question and a worker's
// waited call still queued for the interface thread: both workers go on,
// told their call did not run, and neither call runs. Runs in a child
// process of its own, since the application goes away.
void EndWhileLockedWithCallsQueued()
{
    vk::SetInterfaceLocked(true);
    std::atomic<int> questionRan{-1};
    std::atomic<int> callRan{-1};
    std::atomic<bool> anythingShown{false};
    std::thread asker([&] { questionRan = vk::CallWhenUnlocked([&] { anythingShown = true; }) ? 1 : 0; });
    std::thread caller([&] { callRan = vk::CallOnGui(qApp, [&] { anythingShown = true; }) ? 1 : 0; });
    // Both calls are queued; the interface thread handles no event before the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    delete QCoreApplication::instance();
    for (int i = 0; i < 1000 && (questionRan.load() < 0 || callRan.load() < 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (questionRan.load() < 0 || callRan.load() < 0) {
        std::fprintf(stderr, "a worker still waits: question %d, call %d\n", questionRan.load(), callRan.load());
        std::_Exit(2);
    }
    asker.join();
    caller.join();
    std::fprintf(stderr, "question %d, call %d, shown %d\n", questionRan.load(), callRan.load(),
                 int(anythingShown.load()));
    // Leaves at once: the test program's own application is gone.
    std::_Exit(questionRan.load() == 0 && callRan.load() == 0 && !anythingShown.load() ? 0 : 3);
}

TEST(UnlockGateDeathTest, TheProgramEndingWhileLockedLetsWaitingWorkersGoOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(EndWhileLockedWithCallsQueued(), testing::ExitedWithCode(0), "question 0, call 0, shown 0");
}

} // namespace

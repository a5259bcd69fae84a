#include "FrameFixture.h"

#include "shell/AnchorPane.h"

#include <QTest>
#include <atomic>
#include <thread>

using namespace frametest;

TEST_F(FrameTest, AutoLockIntervalFollowsTheThreeKeys)
{
    struct Case {
        const char* key09;
        const char* key10;
        const char* key14;
        int expectedMs;  // 0: auto-lock off
    };
    const Case cases[] = {
        {"0", "10", "999", 0},           // key14 999 and key09 off: no lock
        {"1", "10", "999", 10 * 60000},  // key09 on: key10 minutes
        {"0", "10", "5", 5 * 60000},     // key14 below 999 caps and switches on
        {"1", "3", "5", 3 * 60000},      // the smaller of the two
    };
    for (const Case& c : cases) {
        platform::IniFile ini(CAppPrefMgr::GetInstance()->GetPreferencesFile().toStdString());
        ini.WriteString("Preferences", "key09", c.key09);
        ini.WriteString("Preferences", "key10", c.key10);
        ini.WriteString("Preferences", "key14", c.key14);
        CMainFrame& f = MakeFrame();
        f.StartAutoLockTimer();
        EXPECT_EQ(timer->IsActive(), c.expectedMs != 0) << c.key09 << "/" << c.key10 << "/" << c.key14;
        if (c.expectedMs) {
            EXPECT_EQ(timer->IntervalMs(), c.expectedMs);
        }
        frame.reset();
    }
}

TEST_F(FrameTest, LockWaitsWhileBusyAndIsArmedAgainAfterUnlock)
{
    Prefs()->SetAutoLockMinutes(5);
    Prefs()->SetPlayLockSound(false);
    int sheets = 0;
    bool answer = true;
    bool frameVisibleDuringSheet = true;
    FrameHooks().runLockSheet = [&](QWidget* w) {
        ++sheets;
        frameVisibleDuringSheet = w->isVisible();
        return answer;
    };
    CMainFrame& f = MakeFrame();
    f.StartAutoLockTimer();
    ASSERT_TRUE(timer->IsActive());

    // Input restarts the timer with the full interval.
    const int before = timer->starts;
    QTest::mouseMove(f.NavigationPane(), QPoint(5, 5));
    QApplication::processEvents();
    EXPECT_GT(timer->starts, before);
    EXPECT_EQ(timer->IntervalMs(), 5 * 60000);

    // Busy: the lock waits in 10-second steps.
    f.SendFrameMessage(vk::msg::WM_SET_BUSY, 1);
    timer->Fire();
    EXPECT_EQ(sheets, 0);
    EXPECT_EQ(timer->IntervalMs(), CMainFrame::kShortLockRetryMs);
    f.SendFrameMessage(vk::msg::WM_SET_BUSY, 0);

    // Idle: it locks, hides the frame and any other window of the program.
    QWidget other;
    other.show();
    bool otherVisibleDuringSheet = true;
    FrameHooks().runLockSheet = [&](QWidget* w) {
        ++sheets;
        frameVisibleDuringSheet = w->isVisible();
        otherVisibleDuringSheet = other.isVisible();
        return answer;
    };
    timer->Fire();
    EXPECT_EQ(sheets, 1);
    EXPECT_FALSE(frameVisibleDuringSheet);
    EXPECT_FALSE(otherVisibleDuringSheet);
    // Unlocked: everything is back and the timer runs again at once.
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(other.isVisible());
    EXPECT_FALSE(f.IsLocked());
    EXPECT_TRUE(timer->IsActive());
    EXPECT_EQ(timer->IntervalMs(), 5 * 60000);
    EXPECT_GE(records.refreshes, 1);

    // Cancel on the sheet closes the program without asking to save.
    answer = false;
    records.allowLeave = false;
    timer->Fire();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(records.saveQuestions, 0);
}

TEST_F(FrameTest, BusyIsACounterAcrossInterleavedWork)
{
    Prefs()->SetAutoLockMinutes(5);
    int sheets = 0;
    FrameHooks().runLockSheet = [&](QWidget*) { return ++sheets, true; };
    CMainFrame& f = MakeFrame();

    // A handheld sync starts, an import runs and ends inside it (sent from
    // its worker), then the sync ends.
    f.SendFrameMessage(vk::msg::WM_SYNC_STARTED);
    std::atomic<bool> done{false};
    std::thread import([&f, &done] {
        f.SendFrameMessage(vk::msg::WM_SET_BUSY, 1);
        f.SendFrameMessage(vk::msg::WM_SET_BUSY, 0);
        done = true;
    });
    while (!done)
        QApplication::processEvents();
    import.join();
    EXPECT_TRUE(f.IsBusy()) << "the import's end must not clear the sync's busy state";

    f.StartAutoLockTimer();
    timer->Fire();
    EXPECT_EQ(sheets, 0);

    f.SendFrameMessage(vk::msg::WM_SYNC_FINISHED, 0);
    EXPECT_FALSE(f.IsBusy());
    // An unmatched end never goes below idle.
    f.SendFrameMessage(vk::msg::WM_SET_BUSY, 0);
    EXPECT_EQ(f.BusyCount(), 0);
    timer->Fire();
    EXPECT_EQ(sheets, 1);
}

// A main frame on a throw-away home with fresh preferences, offscreen, with
// a timer the test fires by hand and scripted prompts and lock sheet.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <memory>

#include "controls/ProgramEnd.h"
#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/INIAppPrefs.h"
#include "core/Utilities.h"
#include "res/Prompts.h"
#include "shell/FrameHooks.h"
#include "shell/FrameTimer.h"
#include "shell/FrameView.h"
#include "shell/MainFrame.h"
#include "support/LoopbackEndpoints.h"
#include "support/QtTestApp.h"
#include "support/TempHome.h"

namespace frametest {

// Time stands still until the test fires the timer.
class ScriptedTimer : public IFrameTimer {
public:
    // Schedules nothing: the callback and interval are kept for Fire(). Starting again replaces
    // the earlier callback, so just the latest one can fire, and `starts` counts restarts too.
    void Start(int milliseconds, std::function<void()> fire) override
    {
        m_interval = milliseconds;
        m_fire = std::move(fire);
        m_active = true;
        ++starts;
    }
    void Stop() override { m_active = false; }
    bool IsActive() const override { return m_active; }
    int IntervalMs() const override { return m_interval; }
    // A failed assertion returns from Fire() alone; the calling test goes on with the failure
    // recorded.
    void Fire()
    {
        ASSERT_TRUE(m_active) << "fired a stopped timer";
        // Cleared before the callback runs, so a callback that calls Start() again leaves the
        // timer active.
        m_active = false;
        // Runs a copy, because a callback that calls Start() assigns m_fire and would otherwise
        // destroy the function being executed.
        auto fire = m_fire;
        fire();
    }
    int starts = 0;

private:
    bool m_active = false;
    int m_interval = 0;
    std::function<void()> m_fire;
};

// A view that records what the frame asks of it.
struct ViewLog {
    std::vector<EFrameCommand> commands;
    int refreshes = 0;
    int saveQuestions = 0;
    // The answer PromptSaveChanges() gives; a test sets it to false to make the view refuse to be
    // left.
    bool allowLeave = true;
};

// Holds the log by reference, so the log must outlive the view, and its counts carry on when a
// view is built anew.
class RecordingView : public IFrameView {
public:
    // With twoPanes false the right pane stays null, and RightPane() returns that null.
    RecordingView(ViewLog& log, bool twoPanes, const QString& name)
        : m_log(log)
        , m_left(new QLabel(name + QStringLiteral(" list")))
        , m_right(twoPanes ? new QLabel(name + QStringLiteral(" details")) : nullptr)
    {
        m_left->setObjectName(name + QStringLiteral("Left"));
    }
    QWidget* LeftPane() override { return m_left; }
    QWidget* RightPane() override { return m_right; }
    bool PromptSaveChanges() override
    {
        ++m_log.saveQuestions;
        return m_log.allowLeave;
    }
    bool HandleCommand(EFrameCommand command) override
    {
        m_log.commands.push_back(command);
        return true;
    }
    void RefreshContents() override { ++m_log.refreshes; }

private:
    ViewLog& m_log;
    QWidget* m_left;
    QWidget* m_right;
};

class FrameTest : public testing::Test {
protected:
    void SetUp() override
    {
        CAppPrefMgr::Options options;
        options.isRemovable = [](const QString&) { return false; };
        CAppPrefMgr::SetInstance(std::make_shared<CAppPrefMgr>(options));
        // Reads `online` at each call, so a test can change it midway. The capture of `this` is
        // why TearDown() replaces the probe.
        CUtilities::SetConnectivityProbe([this] { return online; });
        FrameHooks() = SFrameHooks{};
        RegisterFrameView(kViewRecords, {[this](CMainFrame&, int) {
                                             return std::make_unique<RecordingView>(records, true,
                                                                                    QStringLiteral("Records"));
                                         },
                                         {}, QStringLiteral("  Add Record ")});
        // Stand-ins for the views the program registers at start-up; a test
        // of one registers the real view over its stand-in.
        for (const auto& [view, name] : {std::pair{kViewDashboard, QStringLiteral("Dashboard")},
                                         std::pair{kViewBackups, QStringLiteral("Backups")}}) {
            RegisterFrameView(view, {[this, name = name](CMainFrame&, int) {
                                         return std::make_unique<RecordingView>(others, false, name);
                                     },
                                     {}, QStringLiteral("  Add Record ")});
        }
    }
    void TearDown() override
    {
        // The frame goes first, while the preferences, hooks and probe it ran with are still in
        // place.
        frame.reset();
        // The factories registered in SetUp() capture this fixture, so they must not stay
        // registered after it.
        for (int view : {0, 1, 2, 3, 5})
            UnregisterFrameView(view);
        FrameHooks() = SFrameHooks{};
        CUtilities::SetConnectivityProbe({});
        CAppPrefMgr::SetInstance(nullptr);
        GetAppState()->m_bSharedRecordsWaiting = false;
        // A case that logs out ends the program; the next case starts it anew.
        vk::ResetProgramEnd();
    }

    std::shared_ptr<CINIAppPrefs> Prefs() { return CAppPrefMgr::GetInstance()->GetPrefs(); }

    // A second call builds the new frame before the assignment destroys the old one; references to
    // the earlier frame end there, and `timer` moves to the new timer.
    CMainFrame& MakeFrame()
    {
        frame = std::make_unique<CMainFrame>();
        frame->WiFiSyncHost().SetEndpoints(vktest::LoopbackWiFiEndpoints());
        auto scripted = std::make_unique<ScriptedTimer>();
        // Taken before the move, which leaves `scripted` null.
        timer = scripted.get();
        frame->SetAutoLockTimer(std::move(scripted));
        // EXPECT rather than ASSERT, because ASSERT needs a function returning void.
        EXPECT_TRUE(frame->LoadFrame());
        frame->resize(1100, 700);
        frame->show();
        QApplication::processEvents();
        return *frame;
    }

    // Declared first, so it is built before the other members and destroyed after them.
    vktest::TempHome home;
    bool online = false;
    ViewLog records;
    ViewLog others; // the stand-in views
    CScriptedPrompts prompts;
    std::unique_ptr<CMainFrame> frame;
    // Not owned; null until MakeFrame() hands the timer to the frame.
    ScriptedTimer* timer = nullptr;
};

} // namespace frametest

/*
 * Checks the start values and concurrent use of the application state, and how the stored sync
 * directions are read and reset. The state tests work on CAppState objects of their own, apart
 * from one check that GetAppState() gives the same result twice. The sync test puts CSyncModePrefs
 * and a preferences object over one INI file, where key16 holds the direction of the next sync and
 * key15 the default that a reset copies into it.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/AppPrefMgr.h"
#include "core/AppState.h"
#include "core/INIAppPrefs.h"
#include "core/SyncModePrefs.h"
#include "support/TempHome.h"

TEST(AppState, FreshProcessStartsStaleAndMasked)
{
    const CAppState state;
    EXPECT_TRUE(state.m_bDashboardStale);
    EXPECT_TRUE(state.m_bRefillFormCombos);
    EXPECT_FALSE(state.m_bShowAllPasswords);
    EXPECT_FALSE(state.m_bFieldUnmasked);
    EXPECT_FALSE(state.m_bSharedRecordsWaiting);
    EXPECT_FALSE(state.m_bRefreshCloudViews);
    EXPECT_FALSE(state.m_bDashboardLocalOnly);
    EXPECT_EQ(state.m_nPasswordTime, 0);
    EXPECT_EQ(state.m_nSyncTimeStamp, 0);
    EXPECT_TRUE(state.GetSessionCookie().empty());
    EXPECT_EQ(GetAppState(), GetAppState());
}

TEST(AppState, SessionCookieSurvivesConcurrentReplaceAndRead)
{
    CAppState state;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&state, t] {
            for (int i = 0; i < 2000; ++i) {
                // Long enough to live on the heap, so a torn copy would show.
                state.SetSessionCookie("PHPSESSID=" + std::string(64, static_cast<char>('a' + t)));
                const std::string c = state.GetSessionCookie();
                // The prefix has 10 characters and the filler 64, so a whole cookie has 74. Index
                // 10 is the first filler letter; a second letter after it would mean two threads'
                // values were mixed.
                ASSERT_EQ(c.size(), 74u);
                ASSERT_EQ(c.find_first_not_of(c[10], 10), std::string::npos);
            }
        });
    }
    for (auto& t : threads)
        t.join();
}

TEST(SyncModePrefs, NextDirectionIsOneShotAndResetsFromTheFile)
{
    vktest::TempHome home;
    const std::string path = home.Base() + "/Preferences.ini";
    auto prefs = std::make_shared<CINIAppPrefs>(QString::fromStdString(path));

    // Nothing stored: both directions synchronize.
    CSyncModePrefs fresh(prefs);
    EXPECT_EQ(fresh.GetNextSyncMode(), 2);
    EXPECT_EQ(fresh.GetDefaultSyncMode(), 2);

    vktest::WriteFile(path, "[Preferences]\nkey16=1\nkey15=2\n");
    CSyncModePrefs modes(prefs);
    EXPECT_EQ(modes.GetNextSyncMode(), 1);  // device overwrites desktop
    modes.ResetNextSyncMode();
    EXPECT_EQ(prefs->GetWiFiSyncMode(true), 2);

    // key15 changed by hand after start: the reset re-reads it.
    modes.SetNextSyncMode(0);
    vktest::WriteFile(path, "[Preferences]\nkey16=0\nkey15=1\n");
    // Memory and file both hold 0 for the next direction, and the default read at construction was
    // 2, so a result of 1 can only come from key15 in the file.
    modes.ResetNextSyncMode();
    EXPECT_EQ(prefs->GetWiFiSyncMode(true), 1);
    EXPECT_EQ(modes.GetDefaultSyncMode(), 2);  // as read at construction

    // key15 missing: the reset writes 2.
    vktest::WriteFile(path, "[Preferences]\nkey16=0\n");
    modes.ResetNextSyncMode();
    EXPECT_NE(vktest::ReadFile(path).find("key16=2"), std::string::npos);
}

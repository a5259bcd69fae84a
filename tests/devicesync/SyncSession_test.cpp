// Sessions, the session list and the notify list.
#include <gtest/gtest.h>

#include "HandheldFixture.h"
#include "devicesync/SyncNotifyList.h"
#include "devicesync/SyncSession.h"

using namespace handheldtest;

// The first session is still in use when the second is asked for, so the same address gives two.
// Remove goes by the session's pointer; going by address could take the wrong one.
TEST(SyncSessionList, RemoveTakesOnlyTheSessionGiven)
{
    CSyncSessionList list;
    // Both listeners talk to the same address at once: two sessions.
    const auto iPhone = list.Acquire("10.0.0.7");
    const auto android = list.Acquire("10.0.0.7");
    ASSERT_NE(iPhone, android);
    EXPECT_EQ(list.GetCount(), 2);
    list.Remove(iPhone.get());
    EXPECT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.FindByAddress("10.0.0.7"), android);
}

// Release frees the session for its address but keeps it in the list with its counts. The test
// holds its own pointer to it, so the equality below cannot come from a new object at reused
// memory.
TEST(SyncSessionList, ANewConnectionReusesTheFreeSessionOfItsAddress)
{
    CSyncSessionList list;
    const auto first = list.Acquire("10.0.0.7");
    first->Counts().added = 3;
    list.Release(first.get());
    const auto again = list.Acquire("10.0.0.7");
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->GetCounts().added, 3u);
    EXPECT_NE(list.Acquire("10.0.0.8"), first);
}

// The second Add of a target and the null one are ignored, which leaves two targets.
TEST(SyncNotifyList, AddsEachTargetOnceAndPostsStatusesByValue)
{
    CSyncNotifyList notify;
    RecordingTarget a, b;
    notify.Add(&a);
    notify.Add(&a);
    notify.Add(nullptr);
    notify.Add(&b);
    EXPECT_EQ(notify.GetCount(), 2);
    // Without a session the status still goes to the targets; with one, as below, it is stored in
    // the session too.
    notify.SetStatus(nullptr, SYNC_STATUS_COMPARING);
    CSyncSession session;
    notify.SetStatus(&session, SYNC_STATUS_WRITING_DESKTOP);
    EXPECT_EQ(session.GetStatus(), SYNC_STATUS_WRITING_DESKTOP);
    // This target leaves before the start message, so it ends with the two statuses, while the
    // other has three messages.
    notify.Remove(&b);
    notify.PostStarted();
    EXPECT_EQ(a.Statuses(), (std::vector<int>{SYNC_STATUS_COMPARING, SYNC_STATUS_WRITING_DESKTOP}));
    EXPECT_EQ(b.Messages().size(), 2u);
    EXPECT_EQ(a.Messages().size(), 3u);
}

TEST(SyncNotifyList, FinishedCarriesTheCountsNotTheSession)
{
    CSyncNotifyList notify;
    RecordingTarget target;
    notify.Add(&target);
    {
        auto session = std::make_unique<CSyncSession>("10.0.0.7");
        session->Counts() = {4, 5, 6};
        // Of the three flags the first and the last are true, and the expected lParam holds
        // exactly two bits; the false one in the middle adds none.
        notify.PostFinished(session->GetCounts(), true, false, true);
    }  // the session is gone before the receiver reads the message
    const auto messages = target.Messages();
    ASSERT_EQ(messages.size(), 1u);
    const auto& [message, wParam, lParam] = messages.front();
    EXPECT_EQ(message, vk::msg::WM_SYNC_FINISHED);
    EXPECT_EQ(vk::msg::SyncCountsOf(wParam), (vk::msg::SSyncCounts{4, 5, 6}));
    EXPECT_EQ(lParam, vk::msg::kSyncWalletChanged | vk::msg::kSyncCompleted);
}

class SyncSessionPaths : public HandheldSyncTest
{
};

TEST_F(SyncSessionPaths, EachConversationHasItsOwnPrivateFolder)
{
    CSyncSession a, b;
    // The cached getter makes nothing itself: it stays empty until GetDeviceDatabasePath has been
    // called on a session with a work folder.
    EXPECT_TRUE(a.GetDeviceDatabasePathCached().isEmpty());
    ASSERT_TRUE(a.BeginWorkFolder());
    ASSERT_TRUE(b.BeginWorkFolder());
    EXPECT_TRUE(a.GetBackupFolderCached().isEmpty());
    const QString path = a.GetDeviceDatabasePath();
    EXPECT_TRUE(path.endsWith("/VellkeepDataBase.db"));
    EXPECT_NE(path, b.GetDeviceDatabasePath());
    EXPECT_EQ(a.GetDeviceDatabasePathCached(), path);
    // The mask keeps the read bits of group and others, and neither may be set.
    EXPECT_EQ(QFileInfo(a.GetWorkFolder()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFileDevice::Permissions());
    // The path is kept before the folder is ended, so that its removal from the disk can be
    // checked afterwards.
    const QString folder = a.GetWorkFolder();
    a.EndWorkFolder();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(a.GetDeviceDatabasePathCached().isEmpty());
}

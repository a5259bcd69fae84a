// The frame's private messages carry their values by value, each in the
// parameter the message table gives it.
#include "RecordsFrameFixture.h"

#include "core/Record.h"
#include "views/FieldWnd.h"
#include "views/RecordDetailsForm.h"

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

TEST_F(RecordsFrameTest, SyncThatWroteTheWalletFileReloadsTheWallet)
{
    CMainFrame& f = MakeFrame();
    const int shown = List()->Model()->rowCount();
    const int held = wallet->GetRecordList().GetCount();
    // The handheld sync merges into a wallet object of its own and saves it.
    {
        CDatabaseObj sync(wallet->GetPath());
        ASSERT_EQ(sync.Load(), 0);
        auto* record = new CRecord();
        record->SetDUID(sync.GetRecordList().NewRecordID());
        record->SetValueText(0, QStringLiteral("Merged from the handheld"));
        ASSERT_TRUE(sync.AddRecord(record));
    }
    f.SendFrameMessage(vk::msg::WM_SYNC_STARTED);
    std::thread thread([&f] { f.PostFrameMessage(vk::msg::WM_SYNC_FINISHED, vk::msg::SyncCountsParam({1, 0, 0}), 1); });
    thread.join();
    QApplication::processEvents();
    EXPECT_EQ(wallet->GetRecordList().GetCount(), held + 1);
    EXPECT_EQ(List()->Model()->rowCount(), shown + 1);
}

TEST_F(RecordsFrameTest, RecordsStayReadOnlyWhileAHandheldSyncRuns)
{
    CMainFrame& f = MakeFrame();
    CRecordDetailsForm* form = f.RecordsView()->Form();
    const int held = wallet->GetRecordList().GetCount();
    const CUID first = wallet->GetRecordList().GetAt(0)->GetUID();
    const auto locals = [this] {
        int n = 0;
        for (int i = 0; i < wallet->GetRecordList().GetCount(); ++i)
            n += wallet->GetRecordList().GetAt(i)->IsLocal() ? 1 : 0;
        return n;
    };
    const int localBefore = locals();
    form->ShowRecord(first, false);
    f.SendFrameMessage(vk::msg::WM_SYNC_STARTED);
    EXPECT_TRUE(f.IsRecordsReadOnly());
    f.OnCommand(vk::cmd::ID_NEW_RECORD);
    EXPECT_FALSE(form->IsEditMode());
    emit form->Field(1)->ValueEdit()->fieldClicked(form->Field(1)->ValueEdit());
    EXPECT_FALSE(form->IsEditMode());
    f.OnDuplicateRecord();
    f.OnToggleMakeLocal();
    EXPECT_EQ(wallet->GetRecordList().GetCount(), held);
    EXPECT_EQ(locals(), localBefore);

    f.SendFrameMessage(vk::msg::WM_SYNC_FINISHED, vk::msg::SyncCountsParam({}), 0);
    EXPECT_FALSE(f.IsRecordsReadOnly());
    form->ShowRecord(first, false);
    emit form->Field(1)->ValueEdit()->fieldClicked(form->Field(1)->ValueEdit());
    EXPECT_TRUE(form->IsEditMode());
}

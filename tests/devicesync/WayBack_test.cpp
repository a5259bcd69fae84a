// The way back of a handheld sync: a one-way sync that replaces the desktop's
// records counts what it added, removed and changed, and its Restore puts
// them back; a later sync that changed nothing in the end, or no record,
// keeps the earlier sync's way back; a stop whose put-back cannot be made keeps the merge
// whole, says so, and keeps the way back.
#include "HandheldFixture.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "core/DataFolderPutBack.h"
#include "devicesync/AttachmentNames.h"
#include "devicesync/UndoneAttachments.h"

using namespace handheldtest;
using Kind = CHandheldSyncController::EKind;

namespace {

class WayBack : public HandheldSyncTest, public testing::WithParamInterface<Kind>
{
protected:
    void SetUp() override
    {
        HandheldSyncTest::SetUp();
        CHandheldSyncController::DropRestorePoint();
    }
    void TearDown() override
    {
        SetPutBackRenameForTests(nullptr);
        CHandheldSyncController::DropRestorePoint();
        HandheldSyncTest::TearDown();
    }

    // Twelve desktop records, 101 among them with an attachment; the
    // handheld holds 101 changed since and a record of its own.
    std::map<std::int32_t, std::string> MakeSides()
    {
        std::map<std::int32_t, std::string> titles;
        for (std::int32_t id = 101; id <= 112; ++id) {
            const std::string title = "desktop " + std::to_string(id);
            AddDesktopRecord(id, title, 1000, false, id == 101 ? "desktop file" : "");
            titles[id] = title;
        }
        auto hh = Handheld();
        auto changed = HandheldRecord(101, "changed on the handheld", 2000);
        changed.uid = HexId(101);
        hh.records.push_back(changed);
        hh.records.push_back(HandheldRecord(201, "handheld only", 1000));
        WriteHandheld(hh);
        return titles;
    }

    RunResult Sync(int mode, const vkpeer::HandheldScript& script = {}, bool failSave = false)
    {
        SetMode(mode);
        TestController controller(GetParam());
        controller.SetKeepRestorePoint(true);
        controller.failSave = failSave;
        return Run(controller, script, false, PeerKind(GetParam()));
    }
};

// "Device Overwrites Desktop": the desktop's records go, and the summary
// has what to show and a Restore that brings them back, attachment file
// and all.
TEST_P(WayBack, DeviceOverwritesDesktopCountsWhatItReplacedAndIsUndone)
{
    const auto before = MakeSides();
    const auto filesBefore = FilesIn(FilesFolder());
    const RunResult r = Sync(1);
    ASSERT_TRUE(r.completed);
    EXPECT_EQ(DesktopTitles(), (std::map<std::int32_t, std::string>{{101, "changed on the handheld"},
                                                                     {201, "handheld only"}}));
    // 201 added, 102 to 112 removed, 101 changed.
    EXPECT_EQ(r.counts, (vk::msg::SSyncCounts{1, 11, 1}));
    const auto origin = vk::msg::SyncOriginOf(r.flags);
    ASSERT_NE(origin.merge, 0u);
    EXPECT_EQ(CHandheldSyncController::RestoreSync(origin.merge), CHandheldSyncController::ERestoreResult::Restored);
    EXPECT_EQ(DesktopTitles(), before);
    EXPECT_EQ(FilesIn(FilesFolder()), filesBefore);
}

// A second sync that changed nothing in the end (the handheld stopped it
// at the merged file, or its save failed) leaves the first sync's Restore
// working.
TEST_P(WayBack, ALaterSyncThatChangedNothingKeepsTheEarlierWayBack)
{
    struct Case
    {
        const char* name;
        bool stopAtTheMergedFile;
        bool failSave;
    };
    const Case cases[] = {{"stopped at the merged file", true, false}, {"its save failed", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHandheldSyncController::DropRestorePoint();
        const auto before = DesktopTitles();
        auto hh = Handheld();
        hh.records.push_back(HandheldRecord(300 + static_cast<int>(&c - cases), "first sync's record", 1000));
        WriteHandheld(hh);
        const RunResult first = Sync(2);
        ASSERT_TRUE(first.completed);
        const auto merged = DesktopTitles();
        ASSERT_NE(merged, before);
        const std::uint32_t merge = vk::msg::SyncOriginOf(first.flags).merge;

        hh.records.push_back(HandheldRecord(400, "second sync's record", 1000));
        WriteHandheld(hh);
        vkpeer::HandheldScript script;
        script.stopOnDatabaseOffer = c.stopAtTheMergedFile;
        const RunResult second = Sync(2, script, c.failSave);
        EXPECT_FALSE(second.completed);
        EXPECT_EQ(DesktopTitles(), merged);
        EXPECT_EQ(CHandheldSyncController::RestoreSync(merge), CHandheldSyncController::ERestoreResult::Restored);
        EXPECT_EQ(DesktopTitles(), before);
    }
}

// A sync of another handheld after the first that changed no record of the
// desktop (an overwrite of that handheld, a two-way sync that brought
// nothing new, or only an icon the desktop holds byte for byte) leaves the
// first sync's Restore working, and its own Restore says there is nothing
// to undo. One that brought an icon with other bytes changed the desktop:
// the first sync's way back ends with it.
TEST_P(WayBack, ALaterSyncThatChangedNoRecordKeepsTheEarlierWayBack)
{
    using R = CHandheldSyncController::ERestoreResult;
    struct Case
    {
        const char* name;
        int mode;
        std::string icon;  // the other handheld's 1005.png; empty: none
        bool keeps;
    };
    WriteAll(IconsFolder() + "/1005.png", "the desktop's picture");
    const Case cases[] = {{"overwrite of the other handheld", 0, "", true},
                          {"two-way sync bringing nothing", 2, "", true},
                          {"two-way sync bringing an icon the desktop holds", 2, "the desktop's picture", true},
                          {"two-way sync bringing an icon with other bytes", 2, "another picture", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(&c - cases);
        CHandheldSyncController::DropRestorePoint();
        const auto before = DesktopTitles();
        auto hh = Handheld();
        hh.records.push_back(HandheldRecord(300 + n, "first sync's record", 1000));
        WriteHandheld(hh);
        const RunResult first = Sync(2);
        ASSERT_TRUE(first.completed);
        const auto merged = DesktopTitles();
        ASSERT_NE(merged, before);
        const std::uint32_t merge = vk::msg::SyncOriginOf(first.flags).merge;

        // The other handheld (an iPhone of its own wallet) holds nothing
        // the desktop lacks.
        const std::string otherPath = home.Base() + "/other-" + std::to_string(n) + ".db";
        auto otherWallet = Handheld();
        otherWallet.info->name = "other";
        WriteHandheld(otherWallet, otherPath);
        vkpeer::HandheldScript script;
        if (!c.icon.empty())
            script.icons = {{"1005.png", c.icon}};
        SetMode(c.mode);
        TestController controller(Kind::iPhone);
        controller.SetKeepRestorePoint(true);
        const RunResult second = Run(controller, script, false, vkpeer::EHandheldKind::iPhone, otherPath);
        ASSERT_TRUE(second.completed);
        EXPECT_TRUE(second.walletChanged);
        EXPECT_EQ(DesktopTitles(), merged);
        const std::uint32_t secondMerge = vk::msg::SyncOriginOf(second.flags).merge;
        if (!c.keeps) {
            EXPECT_EQ(CHandheldSyncController::RestoreSync(merge), R::NewerSync);
            EXPECT_EQ(CHandheldSyncController::RestoreSync(secondMerge), R::Restored);
            WriteAll(IconsFolder() + "/1005.png", "the desktop's picture");
            continue;
        }
        EXPECT_EQ(CHandheldSyncController::RestoreSync(secondMerge), R::NothingToUndo);
        EXPECT_EQ(DesktopTitles(), merged);
        EXPECT_EQ(CHandheldSyncController::RestoreSync(merge), R::Restored);
        EXPECT_EQ(DesktopTitles(), before);
        // Undone past it: the second sync's Restore no longer says the
        // records are as before it.
        EXPECT_EQ(CHandheldSyncController::RestoreSync(secondMerge), R::NewerSync);
    }
}

// A record a sync brought from the iPhone and that sync's Restore took off
// comes back at a later sync of either handheld with its file, though the
// handheld, which did not change it, sends none: the Restore set the file
// aside. A record whose key changed since gets no file of the old key.
TEST_P(WayBack, ARecordARestoreTookOffComesBackWithItsFile)
{
    auto hh = Handheld();
    hh.records.push_back(HandheldRecord(201, "photo", 1000, true));
    hh.records.push_back(HandheldRecord(202, "another photo", 1000, true));
    WriteHandheld(hh);
    SetMode(2);
    vkpeer::HandheldScript first;
    first.attachments = {{"c9.zfa", "the photo"}, {"ca.zfa", "another photo's file"}};
    TestController iPhone(Kind::iPhone);
    iPhone.SetKeepRestorePoint(true);
    const RunResult brought = Run(iPhone, first, false, vkpeer::EHandheldKind::iPhone);
    ASSERT_TRUE(brought.completed);
    ASSERT_EQ(ReadAll(FilesFolder() + "/C9.zfa"), "the photo");
    ASSERT_EQ(CHandheldSyncController::RestoreSync(vk::msg::SyncOriginOf(brought.flags).merge),
              CHandheldSyncController::ERestoreResult::Restored);
    ASSERT_EQ(ReadAll(FilesFolder() + "/C9.zfa"), "<missing>");

    auto back = Handheld();
    back.records.push_back(HandheldRecord(201, "photo", 1000, true));
    auto rekeyed = HandheldRecord(202, "another photo", 1000, true);
    rekeyed.attachmentKey = Enc("a new key");
    back.records.push_back(rekeyed);
    const std::string path = GetParam() == Kind::iPhone ? m_handheldPath : home.Base() + "/android.db";
    WriteHandheld(back, path);
    TestController controller(GetParam());
    const RunResult again = Run(controller, {}, false, PeerKind(GetParam()), path);
    ASSERT_TRUE(again.completed);
    EXPECT_EQ(DesktopTitles(), (std::map<std::int32_t, std::string>{{201, "photo"}, {202, "another photo"}}));
    EXPECT_EQ(ReadAll(FilesFolder() + "/C9.zfa"), "the photo");
    EXPECT_EQ(ReadAll(FilesFolder() + "/CA.zfa"), "<missing>");
    // What was set aside for the records the desktop holds again is gone.
    EXPECT_EQ(FilesIn(vk::CUndoneAttachments::Folder()), std::vector<std::string>{});
}

// An iPhone's "Device Overwrites Desktop" sends every file it holds, also
// the files of records it deleted long ago. The desktop takes none of
// those: an overwrite that changed no record of the desktop's leaves the
// earlier sync's Restore working, and its own has nothing to undo.
class iPhoneWayBack : public HandheldSyncTest
{
protected:
    void SetUp() override
    {
        HandheldSyncTest::SetUp();
        CHandheldSyncController::DropRestorePoint();
    }
    void TearDown() override
    {
        CHandheldSyncController::DropRestorePoint();
        HandheldSyncTest::TearDown();
    }
};

TEST_F(iPhoneWayBack, AnOverwriteSendingFilesOfRecordsItDoesNotHoldChangesNothing)
{
    using R = CHandheldSyncController::ERestoreResult;
    AddDesktopRecord(101, "desktop", 1000, false, "desktop file");
    auto hh = Handheld();
    hh.records.push_back(HandheldRecord(201, "handheld only", 1000));
    WriteHandheld(hh);
    SetMode(2);
    TestController first(Kind::iPhone);
    first.SetKeepRestorePoint(true);
    const RunResult brought = Run(first);
    ASSERT_TRUE(brought.completed);
    const auto before = DesktopTitles();
    const auto filesBefore = FilesIn(FilesFolder());

    // The iPhone now holds what the desktop holds, and a deleted record's
    // photo.
    SetMode(1);
    vkpeer::HandheldScript script;
    script.attachments = {{AttachmentWireName(301).toStdString(), "a deleted record's photo"},
                          {AttachmentWireName(101).toStdString(), "desktop file"}};
    TestController overwrite(Kind::iPhone);
    overwrite.SetKeepRestorePoint(true);
    const RunResult second = Run(overwrite, script);
    ASSERT_TRUE(second.completed);
    EXPECT_EQ(DesktopTitles(), before);
    EXPECT_EQ(FilesIn(FilesFolder()), filesBefore);
    EXPECT_EQ(CHandheldSyncController::RestoreSync(vk::msg::SyncOriginOf(second.flags).merge), R::NothingToUndo);
    EXPECT_EQ(CHandheldSyncController::RestoreSync(vk::msg::SyncOriginOf(brought.flags).merge), R::Restored);
    EXPECT_EQ(DesktopTitles(), (std::map<std::int32_t, std::string>{{101, "desktop"}}));
}

int g_walletRenames = 0;

// Every attempt to rename a file over the live wallet fails, as on a file
// that cannot be replaced.
int WalletStaysInPlace(const char* from, const char* to)
{
    const std::string target = to, wallet = std::string("/") + CDatabaseObj::kDatabaseFileName;
    if (target.size() >= wallet.size() && target.compare(target.size() - wallet.size(), wallet.size(), wallet) == 0) {
        ++g_walletRenames;
        errno = EPERM;
        return -1;
    }
    return ::rename(from, to);
}

// The handheld stops at the merged file and the copy cannot be put back:
// the merge stays whole (wallet and attachment files of one state), the
// frame hears that the put-back failed, and the way back is kept for the
// summary's Restore.
TEST_P(WayBack, AStopWhosePutBackFailsKeepsTheMergeWholeAndSaysSo)
{
    const auto before = MakeSides();
    const auto filesBefore = FilesIn(FilesFolder());
    g_walletRenames = 0;
    SetPutBackRenameForTests(WalletStaysInPlace);
    vkpeer::HandheldScript script;
    script.stopOnDatabaseOffer = true;
    const RunResult r = Sync(2, script);
    SetPutBackRenameForTests(nullptr);
    EXPECT_GT(g_walletRenames, 0);
    EXPECT_FALSE(r.completed);
    EXPECT_TRUE(vk::msg::PutBackFailed(r.flags));
    const auto merged = DesktopTitles();
    EXPECT_EQ(merged.count(201), 1u);
    EXPECT_TRUE(RecordsThatLostTheirFile(filesBefore).empty());
    // Nothing is left for a start to settle: the next start changes nothing.
    ASSERT_TRUE(FinishUnfinishedPutBack(CAppPrefMgr::GetInstance()->GetDataFolder()));
    EXPECT_EQ(DesktopTitles(), merged);
    // The way back works once the file can be replaced.
    EXPECT_EQ(CHandheldSyncController::RestoreSync(vk::msg::SyncOriginOf(r.flags).merge),
              CHandheldSyncController::ERestoreResult::Restored);
    EXPECT_EQ(DesktopTitles(), before);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, WayBack, testing::Values(Kind::iPhone, Kind::Android),
                         [](const testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param == Kind::iPhone ? "iPhone" : "Android");
                         });

}  // namespace

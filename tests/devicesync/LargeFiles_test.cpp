// Files as large as a phone's photos, in both directions, new and in place of
// a file both sides held; and what happens to one the desktop cannot take.
#include "HandheldFixture.h"

using namespace handheldtest;
using Kind = CHandheldSyncController::EKind;

namespace {

// Every byte value, in an order that differs from block to block.
std::string Photo(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : bytes) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return bytes;
}

constexpr std::size_t kPhotoSize = 6u << 20;

class LargeFiles : public HandheldSyncTest
{
protected:
    // A record both sides hold with a small attachment (108), the newer copy
    // on the side given.
    void RecordOnBoth(vkpeer::HandheldDbContents& hh, bool handheldNewer, const std::string& handheldKey)
    {
        AddDesktopRecord(108, "photo", handheldNewer ? 1000 : 2000, false, "old file");
        auto r = HandheldRecord(108, "photo", handheldNewer ? 2000 : 1000, true);
        r.attachmentKey = Enc(handheldKey);
        hh.records.push_back(r);
    }

    static std::string DesktopKeyOf(std::int32_t id)
    {
        CDatabaseObj wallet(WalletPath());
        EXPECT_EQ(wallet.Load(), 0);
        const CRecordList& records = wallet.GetRecordList();
        for (int i = 0; i < records.GetCount(); ++i)
            if (const auto* r = static_cast<const CRecord*>(records.GetAt(i)); r->GetDUID() == id)
                return r->GetAttachmentKey().GetText();
        return "<no record>";
    }
};

TEST_F(LargeFiles, AniPhonesPhotosAndIconsTravelWholeEachWayNewAndReplacing)
{
    const std::string fromHandheld = Photo(kPhotoSize, 1);
    const std::string fromDesktop = Photo(kPhotoSize + 4095, 2);
    const std::string replacing = Photo(kPhotoSize - 1, 3);
    const std::string iconIn = Photo(kPhotoSize, 4);
    const std::string iconOut = Photo(kPhotoSize, 5);
    auto hh = Handheld();
    // 201: new on the handheld; 108: the handheld's newer photo replaces
    // the desktop's file; 107: new on the desktop; 109: the desktop's newer
    // photo replaces the handheld's.
    hh.records.push_back(HandheldRecord(201, "handheld photo", 1000, true));
    RecordOnBoth(hh, true, "new key");
    AddDesktopRecord(107, "desktop photo", 1000, false, fromDesktop);
    AddDesktopRecord(109, "desktop newer", 2000, false, replacing);
    hh.records.push_back(HandheldRecord(109, "desktop newer", 1000, true));
    WriteHandheld(hh);
    WriteAll(IconsFolder() + "/1001.png", iconOut);
    vkpeer::HandheldScript script;
    script.attachments = {{"c9.zfa", fromHandheld}, {"6c.zfa", replacing}, {"6d.zfa", "handheld's old 109"}};
    script.icons = {{"1002.png", iconIn}};
    SetMode(2);
    TestController controller(Kind::iPhone);
    const RunResult r = Run(controller, script);

    EXPECT_TRUE(r.completed);
    EXPECT_TRUE(r.transcript.failureCodes.empty());
    EXPECT_TRUE(r.refusedFiles.empty());
    EXPECT_TRUE(ReadAll(FilesFolder() + "/C9.zfa") == fromHandheld);
    EXPECT_TRUE(ReadAll(FilesFolder() + "/6C.zfa") == replacing);
    EXPECT_EQ(DesktopKeyOf(108), "new key");
    EXPECT_TRUE(ReadAll(IconsFolder() + "/1002.png") == iconIn);
    // Sent back only under the key it belongs to: the photo that came.
    EXPECT_TRUE(r.transcript.files.count("6c.zfa") == 0 || r.transcript.files.at("6c.zfa") == replacing);
    EXPECT_TRUE(r.transcript.files.count("6b.zfa") && r.transcript.files.at("6b.zfa") == fromDesktop);
    EXPECT_TRUE(r.transcript.files.count("6d.zfa") && r.transcript.files.at("6d.zfa") == replacing);
    EXPECT_TRUE(r.transcript.icons.count("1001.png") && r.transcript.icons.at("1001.png") == iconOut);
}

// An Android handheld passes no attachment files: the desktop's photo stays
// with its record whatever the direction, and its icons go whole.
class LargeFilesByMode : public LargeFiles, public testing::WithParamInterface<int>
{
};

TEST_P(LargeFilesByMode, AnAndroidKeepsTheDesktopsPhotoAndTakesItsIconsWhole)
{
    {
        const int mode = GetParam();
        const std::string photo = Photo(kPhotoSize, 10 + static_cast<unsigned>(mode));
        const std::string icon = Photo(kPhotoSize, 20 + static_cast<unsigned>(mode));
        AddDesktopRecord(107, "desktop photo", 1000, false, photo);
        AddDesktopRecord(108, "photo", 1000, false, photo);
        auto hh = Handheld();
        // The handheld's newer copy of 108, its attachment as the desktop's.
        hh.records.push_back(HandheldRecord(108, "photo edited", 2000, true));
        hh.records.push_back(HandheldRecord(107, "desktop photo", 1000, true));
        WriteHandheld(hh);
        WriteAll(IconsFolder() + "/1001.png", icon);
        SetMode(mode);
        TestController controller(Kind::Android);
        const RunResult r = Run(controller, {}, false, vkpeer::EHandheldKind::Android);
        EXPECT_TRUE(r.completed);
        EXPECT_TRUE(ReadAll(FilesFolder() + "/6B.zfa") == photo);
        EXPECT_TRUE(ReadAll(FilesFolder() + "/6C.zfa") == photo);
        if (mode != 1) {
            EXPECT_TRUE(r.transcript.icons.count("1001.png") && r.transcript.icons.at("1001.png") == icon);
        }
    }
}

// A file over what the desktop takes fails the sync with a word to both
// sides: an attachment before anything is merged, an icon after.
struct RefusedCase
{
    bool icon;
    int mode;
};

class RefusedFiles : public LargeFiles, public testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedFiles, AFileTheDesktopCannotTakeFailsTheSyncWithAWordOnBothSides)
{
    {
        const RefusedCase k = GetParam();
        AddDesktopRecord(108, "photo", 1000, false, "old file");
        auto hh = Handheld();
        hh.records.push_back(HandheldRecord(201, "handheld photo", 1000, true));
        auto r108 = HandheldRecord(108, "photo", 2000, true);
        r108.attachmentKey = Enc("new key");
        hh.records.push_back(r108);
        WriteHandheld(hh);
        vkpeer::HandheldScript script;
        script.attachments = {{"c9.zfa", k.icon ? "small" : Photo(5000, 1)}, {"6c.zfa", "new file"}};
        script.icons = {{"1002.png", k.icon ? Photo(3000, 2) : "icon"}};
        SetMode(k.mode);
        TestController controller(Kind::iPhone);
        controller.SetMaxFileSizes(CHandheldSyncController::kMaxDatabaseSize, 4096, 2048);
        const RunResult r = Run(controller, script);

        EXPECT_FALSE(r.completed);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.transcript.failureCodes, std::vector<std::string>{"00000005"});
        EXPECT_TRUE(r.transcript.unexpected.empty()) << r.transcript.unexpected.front();
        EXPECT_EQ(r.refusedFiles,
                  std::vector<qintptr>{k.icon ? vk::msg::kRefusedIcon : vk::msg::kRefusedAttachment});
        EXPECT_EQ(ReadAll(IconsFolder() + "/1002.png"), "<missing>");
        if (k.icon) {  // NOLINT
            // The records went both ways already: they stay.
            EXPECT_TRUE(r.walletChanged);
            EXPECT_EQ(DesktopTitles().count(201), 1u);
            EXPECT_EQ(ReadAll(FilesFolder() + "/C9.zfa"), "small");
        } else {
            // Nothing merged: no record without its file, no old file under
            // the new key.
            EXPECT_FALSE(r.walletChanged);
            EXPECT_EQ(DesktopTitles(), (std::map<std::int32_t, std::string>{{108, "photo"}}));
            EXPECT_EQ(DesktopKeyOf(108), "key");
            EXPECT_EQ(ReadAll(FilesFolder() + "/6C.zfa"), "old file");
            EXPECT_EQ(ReadAll(FilesFolder() + "/C9.zfa"), "<missing>");
            EXPECT_FALSE(r.transcript.databaseReceived);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedFiles,
                         testing::Values(RefusedCase{false, 2}, RefusedCase{false, 1}, RefusedCase{true, 2},
                                         RefusedCase{true, 1}),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.icon ? "Icon" : "Attachment") + "Mode" +
                                    std::to_string(info.param.mode);
                         });

// A record whose key the handheld's newer copy changed, with no file sent:
// the desktop's old file belongs to no key the wallet holds, so it is never
// sent as the record's, nor kept as if it were.
TEST_P(LargeFilesByMode, AnOldFileIsNeverSentOrKeptUnderANewKey)
{
    if (GetParam() == 0)
        GTEST_SKIP() << "the desktop's records win: no key changes";
    {
        const int mode = GetParam();
        auto hh = Handheld();
        RecordOnBoth(hh, true, "new key");
        WriteHandheld(hh);
        SetMode(mode);
        TestController controller(Kind::iPhone);
        const RunResult r = Run(controller);
        EXPECT_TRUE(r.completed);
        EXPECT_EQ(DesktopKeyOf(108), "new key");
        EXPECT_EQ(r.transcript.files.count("6c.zfa"), 0u);
        EXPECT_EQ(ReadAll(FilesFolder() + "/6C.zfa"), "<missing>");
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, LargeFilesByMode, testing::Values(2, 0, 1));

} // namespace

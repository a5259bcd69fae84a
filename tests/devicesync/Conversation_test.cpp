// Whole conversations between the sync controllers and the simulated
// handheld, in every direction, for both handheld kinds.
#include "HandheldFixture.h"

#include "core/CategoryItem.h"
#include "core/RecordList.h"

using namespace handheldtest;
using Kind = CHandheldSyncController::EKind;

namespace {

struct ConversationCase
{
    Kind kind;
    int mode;
    bool tcp;
};

std::string CaseName(const testing::TestParamInfo<ConversationCase>& info)
{
    return std::string(info.param.kind == Kind::iPhone ? "iPhone" : "Android") + "Mode" +
           std::to_string(info.param.mode) + (info.param.tcp ? "Tcp" : "SocketPair");
}

class ConversationTable : public HandheldSyncTest, public testing::WithParamInterface<ConversationCase>
{
protected:
    // Both sides before the sync:
    //   101 desktop only, 107 desktop only with an attachment, 105 kept local
    //   on the desktop (the handheld has its own 105), 106 deleted on the
    //   handheld, 102 the same on both, 103 newer on the desktop, 104 newer on
    //   the handheld, 201 handheld only with an attachment, 208 on both and
    //   listed in the Android handheld's local records.
    void MakeBothSides()
    {
        AddDesktopRecord(101, "desktop only");
        AddDesktopRecord(102, "same", 1000);
        AddDesktopRecord(103, "desktop newer", 2000);
        AddDesktopRecord(104, "desktop older", 1000);
        AddDesktopRecord(105, "desktop local", 1000, true);
        AddDesktopRecord(106, "deleted on handheld", 1000);
        AddDesktopRecord(107, "desktop attachment", 1000, false, "desktop file bytes");
        AddDesktopRecord(208, "handheld local", 1000);
        AddDesktopRecord(108, "attachment kept", 1000, false, "file of 108");
        WriteAll(FilesFolder() + "/readme.txt", "not an attachment");
        WriteAll(IconsFolder() + "/1001.png", "desktop icon");

        auto hh = Handheld();
        hh.records.push_back(HandheldRecord(102, "same", 1000));
        hh.records.push_back(HandheldRecord(103, "handheld older", 1000));
        hh.records.push_back(HandheldRecord(104, "handheld newer", 2000));
        hh.records.push_back(HandheldRecord(105, "handheld 105", 1000));
        hh.records.push_back(HandheldRecord(201, "handheld only", 1000, true));
        hh.records.push_back(HandheldRecord(208, "handheld local", 1000));
        hh.records.push_back(HandheldRecord(108, "attachment kept", 2000, true));
        hh.deletedRecords.emplace_back(HexId(9106), 106);
        hh.localRecords.push_back("208");
        WriteHandheld(hh);
        script.attachments = {{"c9.zfa", "handheld file bytes"}};
        script.icons = {{"1002.png", "handheld icon"}};
    }

    vkpeer::HandheldScript script;
};

TEST_P(ConversationTable, MergesBothSidesInTheChosenDirection)
{
    const ConversationCase c = GetParam();
    MakeBothSides();
    SetMode(c.mode);
    const auto filesBefore = FilesIn(FilesFolder());
    TestController controller(c.kind);
    const RunResult r = Run(controller, script, c.tcp, PeerKind(c.kind));
    const bool iPhone = c.kind == Kind::iPhone;

    EXPECT_TRUE(r.transcript.unexpected.empty()) << r.transcript.unexpected.front();
    EXPECT_TRUE(r.transcript.failureCodes.empty());
    EXPECT_TRUE(r.transcript.ended);
    EXPECT_TRUE(Completed(r));
    EXPECT_EQ(r.finalStatus, SYNC_STATUS_CLOSED);
    EXPECT_TRUE(r.finished);
    EXPECT_TRUE(r.walletChanged);

    const auto desktop = DesktopTitles();
    const auto handheld = HandheldTitles(ReadHandheld());
    const std::string desktopFile = "desktop file bytes";
    const std::string handheldFile = "handheld file bytes";
    // Every record that names an attachment still has its file, whichever
    // side's copy won.
    EXPECT_EQ(RecordsThatLostTheirFile(filesBefore), std::vector<std::int32_t>{});
    EXPECT_EQ(ReadAll(FilesFolder() + "/6C.zfa"), "file of 108");
    // Attachment files travel under lower-case names and are stored under
    // upper-case ones.
    for (const auto& [name, bytes] : r.transcript.files)
        EXPECT_EQ(name, QString::fromStdString(name).toLower().toStdString());
    const QString file107 = FilesFolder() + "/6B.zfa";
    const QString file201 = FilesFolder() + "/C9.zfa";

    switch (c.mode) {
    case 2: {
        std::map<std::int32_t, std::string> expected{{101, "desktop only"},      {102, "same"},
                                                     {103, "desktop newer"},     {104, "handheld newer"},
                                                     {105, "desktop local"},     {107, "desktop attachment"},
                                                     {201, "handheld only"},     {208, "handheld local"},
                                                     {108, "attachment kept"},
                                                     // kept deleted for the handhelds that still hold it
                                                     {106, "deleted on handheld (deleted)"}};
        if (!iPhone)
            expected.erase(208);  // the handheld keeps it to itself and takes it off the desktop
        EXPECT_EQ(desktop, expected);
        // 201 came, 106 went by the handheld's deletion list, 104 and 108
        // took the handheld's.
        EXPECT_EQ(r.counts, (vk::msg::SSyncCounts{1, 1, 2}));
        const std::map<std::int64_t, std::string> expectedHandheld{
            {101, "desktop only"}, {102, "same"},          {103, "desktop newer"}, {104, "handheld newer"},
            {107, "desktop attachment"}, {201, "handheld only"}, {208, "handheld local"}, {108, "attachment kept"}};
        EXPECT_EQ(handheld, expectedHandheld);
        EXPECT_TRUE(r.transcript.databaseReceived);
        EXPECT_EQ(ReadAll(file107), desktopFile);
        if (iPhone) {
            EXPECT_EQ(ReadAll(file201), handheldFile);
            EXPECT_EQ(r.transcript.files.at("6b.zfa"), desktopFile);
            EXPECT_EQ(ReadAll(IconsFolder() + "/1002.png"), "handheld icon");
            EXPECT_EQ(r.transcript.icons.size(), 2u);
        } else {
            EXPECT_TRUE(r.transcript.files.empty());
            EXPECT_EQ(r.transcript.icons.size(), 1u);
        }
        EXPECT_EQ(r.transcript.icons.at("1001.png"), "desktop icon");
        break;
    }
    case 1: {
        std::map<std::int32_t, std::string> expected{{102, "same"},         {103, "handheld older"},
                                                     {104, "handheld newer"}, {105, "handheld 105"},
                                                     {201, "handheld only"}, {208, "handheld local"},
                                                     {108, "attachment kept"}};
        if (!iPhone)
            expected.erase(208);
        EXPECT_EQ(desktop, expected);
        // What the handheld's records did to the desktop's: 201 came; 101,
        // 106, 107 (and on the Android, which keeps 208 to itself, 208)
        // went; 103, 104 and 108 took the handheld's.
        EXPECT_EQ(r.counts, iPhone ? (vk::msg::SSyncCounts{1, 3, 3}) : (vk::msg::SSyncCounts{1, 4, 3}));
        EXPECT_FALSE(r.transcript.databaseReceived);
        EXPECT_TRUE(r.transcript.icons.empty());
        EXPECT_EQ(ReadAll(file107), "<missing>");
        if (iPhone) {
            EXPECT_EQ(ReadAll(file201), handheldFile);
            EXPECT_EQ(ReadAll(IconsFolder() + "/1002.png"), "handheld icon");
        }
        // Only the files of records the merged wallet lost go.
        EXPECT_EQ(FilesIn(FilesFolder()),
                  iPhone ? (std::vector<std::string>{"6C.zfa", "C9.zfa", "readme.txt"})
                         : (std::vector<std::string>{"6C.zfa", "readme.txt"}));
        break;
    }
    default: {
        EXPECT_EQ(desktop.size(), 9u);
        EXPECT_EQ(desktop.at(104), "desktop older");
        const std::map<std::int64_t, std::string> expectedHandheld{
            {101, "desktop only"},  {102, "same"},
            {103, "desktop newer"}, {104, "desktop older"},
            {106, "deleted on handheld"}, {107, "desktop attachment"},
            {208, "handheld local"}, {108, "attachment kept"}};
        EXPECT_EQ(handheld, expectedHandheld);
        EXPECT_TRUE(r.transcript.databaseReceived);
        if (iPhone)
            EXPECT_EQ(r.transcript.files.at("6b.zfa"), desktopFile);
        else
            EXPECT_TRUE(r.transcript.files.empty());
        EXPECT_EQ(r.transcript.icons.at("1001.png"), "desktop icon");
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(AllModes, ConversationTable,
                         testing::Values(ConversationCase{Kind::iPhone, 0, false}, ConversationCase{Kind::iPhone, 1, true},
                                         ConversationCase{Kind::iPhone, 2, false}, ConversationCase{Kind::iPhone, 2, true},
                                         ConversationCase{Kind::Android, 0, true},
                                         ConversationCase{Kind::Android, 1, false},
                                         ConversationCase{Kind::Android, 2, false},
                                         ConversationCase{Kind::Android, 2, true}),
                         CaseName);

} // namespace

namespace {

class LinksAfterSyncs : public HandheldSyncTest, public testing::WithParamInterface<Kind>
{
protected:
    void AddDesktopCategory(std::int64_t n, const QString& name, std::int32_t stamp = 1000)
    {
        auto* category = new CCategoryItem;
        category->SetUID(UidOf(n));
        category->SetNameText(name);
        category->SetTimeStamp(stamp);
        ASSERT_TRUE(Wallet()->AddCategory(category));
    }

    void AddFiledRecord(std::int32_t id, const std::string& title, std::int32_t stamp, std::int64_t category)
    {
        auto* record = new CRecord();
        record->SetUID(UidOf(id));
        record->SetDUID(id);
        record->SetValue(0, UserBytes(title));
        record->SetTimeStamp(stamp);
        record->SetCategoryUID(UidOf(category));
        ASSERT_TRUE(Wallet()->AddRecord(record));
    }

    // Each record's category on either side, by record id.
    static std::map<std::int64_t, std::string> DesktopLinks()
    {
        CDatabaseObj wallet(WalletPath());
        EXPECT_EQ(wallet.Load(), 0);
        std::map<std::int64_t, std::string> links;
        const CRecordList& records = wallet.GetRecordList();
        for (int i = 0; i < records.GetCount(); ++i) {
            const auto* r = static_cast<const CRecord*>(records.GetAt(i));
            if (!r->IsDeleted() && !r->IsLocal())
                links[r->GetDUID()] = CUID::FormatHex(r->GetCategoryUID());
        }
        return links;
    }

    std::map<std::int64_t, std::string> HandheldLinks() const
    {
        std::map<std::int64_t, std::string> links;
        for (const auto& r : ReadHandheld().records)
            links[r.recordId] = r.categoryUid;
        return links;
    }
};

// A category the handheld lists as deleted while desktop records still sit
// in it: however often the two sync, each record's category on the
// handheld is the one the desktop keeps.
TEST_P(LinksAfterSyncs, TheHandheldHoldsTheCategoriesTheDesktopKeeps)
{
    const Kind kind = GetParam();
    SetMode(2);
    AddDesktopCategory(1, QStringLiteral("Deleted on the handheld"));
    AddDesktopCategory(2, QStringLiteral("Kept"));
    AddFiledRecord(101, "same on both", 1000, 1);
    AddFiledRecord(102, "newer on the desktop", 2000, 1);
    AddFiledRecord(103, "desktop only", 1000, 1);
    AddFiledRecord(104, "in the kept category", 1000, 2);

    auto hh = Handheld();
    hh.categories.push_back({HexId(2), Enc("Kept"), 1000});
    for (const auto& [id, stamp] : {std::pair{101, 1000}, {102, 1000}, {104, 1000}}) {
        auto r = HandheldRecord(id, "record " + std::to_string(id), stamp);
        r.categoryUid = HexId(id == 104 ? 2 : 1);
        hh.records.push_back(r);
    }
    hh.deletedCategories.push_back(HexId(1));
    WriteHandheld(hh);

    for (int sync = 1; sync <= 2; ++sync) {
        SCOPED_TRACE("sync " + std::to_string(sync));
        TestController controller(kind);
        const RunResult r = Run(controller, {}, false, PeerKind(kind));
        ASSERT_TRUE(Completed(r));
        const auto desktop = DesktopLinks();
        EXPECT_EQ(desktop.size(), 4u);
        EXPECT_EQ(HandheldLinks(), desktop);
        EXPECT_EQ(desktop.at(104), HexId(2));
    }
}

// A record whose category neither side holds (the cloud sync keeps its
// link until the category comes): the merge leaves the link on both sides,
// whichever side the record came from.
TEST_P(LinksAfterSyncs, ALinkToACategoryNeitherSideHoldsStays)
{
    SetMode(2);
    AddDesktopCategory(2, QStringLiteral("Kept"));
    AddFiledRecord(105, "waiting for its category", 1000, 9);
    AddFiledRecord(107, "in the kept category", 1000, 2);
    auto hh = Handheld();
    hh.categories.push_back({HexId(2), Enc("Kept"), 1000});
    auto r = HandheldRecord(106, "record 106", 1000);
    r.categoryUid = HexId(9);
    hh.records.push_back(r);
    WriteHandheld(hh);

    TestController controller(GetParam());
    ASSERT_TRUE(Completed(Run(controller, {}, false, PeerKind(GetParam()))));
    const auto desktop = DesktopLinks();
    EXPECT_EQ(desktop, (std::map<std::int64_t, std::string>{{105, HexId(9)}, {106, HexId(9)}, {107, HexId(2)}}));
    EXPECT_EQ(HandheldLinks(), desktop);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, LinksAfterSyncs, testing::Values(Kind::iPhone, Kind::Android),
                         [](const testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param == Kind::iPhone ? "iPhone" : "Android");
                         });

} // namespace

namespace {

class ConversationIcons : public HandheldSyncTest
{
};

// An iPhone record with its own user icon the desktop lacks: the same sync
// brings the icon's file after the merge, and the record keeps its icon on
// the desktop and on the handheld.
TEST_F(ConversationIcons, ARecordsOwnIconThatTheSameSyncBringsIsKept)
{
    auto hh = Handheld();
    auto record = HandheldRecord(201, "with its own icon", 1000);
    record.custom = 1;
    record.customTypeUid = HexId(50);
    hh.records.push_back(record);
    vkpeer::HandheldCustomType custom;
    custom.uid = HexId(50);
    custom.name = Enc("Login");
    custom.icon = 1002;
    hh.customTypes.push_back(custom);
    WriteHandheld(hh);
    vkpeer::HandheldScript script;
    script.icons = {{"1002.png", "the user's picture"}};
    SetMode(2);
    TestController controller(Kind::iPhone);
    const RunResult r = Run(controller, script);
    ASSERT_TRUE(r.completed);
    EXPECT_EQ(ReadAll(IconsFolder() + "/1002.png"), "the user's picture");
    CDatabaseObj wallet(WalletPath());
    ASSERT_EQ(wallet.Load(), 0);
    const auto* stored = static_cast<const CRecord*>(wallet.GetRecordList().FindByUID(UidOf(201 + 0x1000)));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->GetIconID(true), 1002);
    const auto back = ReadHandheld();
    ASSERT_EQ(back.customTypes.size(), 1u);
    EXPECT_EQ(back.customTypes[0].icon, 1002);
}

} // namespace

namespace {

// The parameter is the kind of the handheld that never held the items.
class TwoHandhelds : public HandheldSyncTest, public testing::WithParamInterface<Kind>
{
};

// A record and a category the desktop deleted stay deleted through a
// two-way sync with a handheld that never held them, so that a second
// handheld that still holds them loses them too, rather than bringing them
// back to the desktop.
TEST_P(TwoHandhelds, ADesktopDeletionOutlivesASyncWithAHandheldWithoutTheItem)
{
    const Kind without = GetParam();
    const Kind with = without == Kind::iPhone ? Kind::Android : Kind::iPhone;
    auto* category = new CCategoryItem();
    category->SetUID(UidOf(70));
    category->SetNameText("Boats");
    category->SetTimeStamp(1000);
    ASSERT_TRUE(Wallet()->AddCategory(category));
    CRecord* record = AddDesktopRecord(7, "deleted on the desktop", 1000);
    AddDesktopRecord(8, "kept", 1000);
    // The handheld that holds both got them from an earlier sync.
    const std::string withPath = home.Base() + "/with.db", withoutPath = home.Base() + "/without.db";
    auto hh = Handheld();
    auto held = HandheldRecord(7, "deleted on the desktop", 1000);
    held.uid = HexId(7);
    hh.records.push_back(held);
    hh.categories.push_back({HexId(70), Enc("Boats"), 1000});
    WriteHandheld(hh, withPath);
    WriteHandheld(Handheld(), withoutPath);
    record->SetDeleted(true);
    record->SetTimeStamp(2000);
    ASSERT_TRUE(Wallet()->UpdateRecord(record));
    category->SetDeleted(true);
    category->SetTimeStamp(2000);
    ASSERT_TRUE(Wallet()->UpdateCategory(category));

    SetMode(2);
    TestController first(without);
    ASSERT_TRUE(Run(first, {}, false, PeerKind(without), withoutPath).completed);
    TestController second(with);
    ASSERT_TRUE(Run(second, {}, false, PeerKind(with), withPath).completed);
    EXPECT_EQ(DesktopTitles(), (std::map<std::int32_t, std::string>{{7, "deleted on the desktop (deleted)"},
                                                                     {8, "kept"}}));
    CDatabaseObj wallet(WalletPath());
    ASSERT_EQ(wallet.Load(), 0);
    const CBaseItem* kept = wallet.GetCategoryList().FindByUID(UidOf(70));
    EXPECT_TRUE(kept && kept->IsDeleted());
    const auto back = ReadHandheld(withPath);
    EXPECT_EQ(HandheldTitles(back), (std::map<std::int64_t, std::string>{{8, "kept"}}));
    EXPECT_TRUE(back.categories.empty());
}

INSTANTIATE_TEST_SUITE_P(BothKinds, TwoHandhelds, testing::Values(Kind::iPhone, Kind::Android),
                         [](const testing::TestParamInfo<Kind>& info) {
                             return std::string(info.param == Kind::iPhone ? "iPhoneWithout" : "AndroidWithout");
                         });

} // namespace

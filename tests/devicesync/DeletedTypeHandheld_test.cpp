// A record type deleted on one side of a handheld sync: the records that
// lose it keep its labels, mask and icon on the desktop and on the handheld.
#include "HandheldFixture.h"
#include "core/TypeItem.h"
#include "support/CardsType.h"

using namespace handheldtest;
using Kind = CHandheldSyncController::EKind;

namespace {

using vktest::kCardsIcon;
using vktest::kCardsMask;

constexpr std::int64_t kCardsType = 700;

class DeletedTypeHandheldTest : public HandheldSyncTest
{
protected:
    CTypeItem* AddCardsType(bool deleted)
    {
        CTypeItem* type = vktest::NewCardsType(UidOf(kCardsType), deleted);
        EXPECT_TRUE(Wallet()->AddType(type));
        return type;
    }

    static vkpeer::HandheldType HandheldCardsType()
    {
        vkpeer::HandheldType t;
        t.uid = HexId(kCardsType);
        t.name = Enc("Cards");
        t.icon = kCardsIcon;
        t.mask = kCardsMask;
        for (int i = 0; i < 10; ++i)
            t.labels[static_cast<std::size_t>(i)] = Enc(i == 1 ? "Card #" : i == 4 ? "PIN" : "Field");
        t.stamp = 1000;
        return t;
    }

    // The desktop record as the wallet file holds it after the sync: no type,
    // the type's layout its own.
    static void ExpectDesktopKeptLayout(std::int32_t id)
    {
        CDatabaseObj wallet(WalletPath());
        ASSERT_EQ(wallet.Load(), 0);
        const CRecord* r = wallet.GetRecordList().FindByRecordID(id);
        ASSERT_NE(r, nullptr);
        vktest::ExpectKeptCardsLayout(*r);
    }
};

}  // namespace

// The handheld deleted the type: the desktop's records of it keep its layout,
// whichever kind of handheld tells of the deletion.
class HandheldDeletedType : public DeletedTypeHandheldTest, public testing::WithParamInterface<Kind>
{
};

TEST_P(HandheldDeletedType, LeavesItsLayoutOnTheDesktopsRecords)
{
    const Kind kind = GetParam();
    CTypeItem* type = AddCardsType(false);
    CRecord* card = AddDesktopRecord(301, "Harbor card", 1000);
    card->SetType(type);
    card->SetValueText(1, "4000 1234");
    card->SetValueText(4, "4471");
    ASSERT_TRUE(Wallet()->UpdateRecord(card));

    auto hh = Handheld();
    hh.records.push_back(HandheldRecord(301, "Harbor card", 1000));
    hh.deletedTypes.push_back(HexId(kCardsType));
    WriteHandheld(hh);
    SetMode(2);
    TestController controller(kind);
    const RunResult r = Run(controller, {}, false, PeerKind(kind));
    ASSERT_TRUE(Completed(r));
    ExpectDesktopKeptLayout(301);
}

// The desktop deleted the type; the handheld still has a newer record of it:
// the record the handheld gets back, and the desktop's, keep the layout.
class DesktopDeletedType : public DeletedTypeHandheldTest, public testing::WithParamInterface<Kind>
{
};

TEST_P(DesktopDeletedType, LeavesItsLayoutOnTheHandheldsRecords)
{
    const Kind kind = GetParam();
    CTypeItem* type = AddCardsType(false);
    CRecord* card = AddDesktopRecord(302, "Harbor card", 1000);
    card->SetType(type);
    ASSERT_TRUE(Wallet()->UpdateRecord(card));
    type->SetDeleted(true);
    ASSERT_TRUE(Wallet()->UpdateType(type));
    ASSERT_TRUE(Wallet()->UnlinkRecordsFrom(type));

    auto hh = Handheld();
    hh.types.push_back(HandheldCardsType());
    vkpeer::HandheldRecord newer = HandheldRecord(302, "Harbor card", 2'000'000'000);
    newer.typeUid = HexId(kCardsType);
    newer.values[1] = Enc("4000 1234");
    newer.values[4] = Enc("4471");
    hh.records.push_back(newer);
    WriteHandheld(hh);
    SetMode(2);
    TestController controller(kind);
    const RunResult r = Run(controller, {}, false, PeerKind(kind));
    ASSERT_TRUE(Completed(r));
    ExpectDesktopKeptLayout(302);

    const vkpeer::HandheldDbContents back = ReadHandheld();
    const auto record = std::find_if(back.records.begin(), back.records.end(),
                                     [](const vkpeer::HandheldRecord& h) { return h.recordId == 302; });
    ASSERT_NE(record, back.records.end());
    EXPECT_EQ(record->custom.value_or(0), 1) << "the handheld shows the record with a layout of its own";
    ASSERT_TRUE(record->customTypeUid.has_value());
    const auto layout = std::find_if(back.customTypes.begin(), back.customTypes.end(),
                                     [&](const vkpeer::HandheldCustomType& t) { return t.uid == *record->customTypeUid; });
    ASSERT_NE(layout, back.customTypes.end());
    EXPECT_EQ(layout->mask, kCardsMask);
    EXPECT_EQ(layout->icon, kCardsIcon);
}

static std::string KindName(const testing::TestParamInfo<Kind>& info)
{
    return info.param == Kind::iPhone ? "iPhone" : "Android";
}

INSTANTIATE_TEST_SUITE_P(BothKinds, HandheldDeletedType, testing::Values(Kind::iPhone, Kind::Android), KindName);
INSTANTIATE_TEST_SUITE_P(BothKinds, DesktopDeletedType, testing::Values(Kind::iPhone, Kind::Android), KindName);

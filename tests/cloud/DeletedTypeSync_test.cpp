// A record type deleted on one of two desktops on one account: its records
// keep the type's labels, mask and icon on both, through the real download
// merge both ways and a reload, also against a stripped copy that a desktop
// which still drops the layout sends.
#include <ctime>

#include "SyncFixture.h"
#include "support/CardsType.h"

using namespace synctest;

namespace {

constexpr std::int32_t kCardId = 0x71;

std::int32_t NowSeconds()
{
    return static_cast<std::int32_t>(std::time(nullptr));
}

class DeletedTypeSyncTest : public SyncTest
{
protected:
    // Desktop A makes the type and a record of it; both desktops have them.
    void MakeCardOnBothDesktops()
    {
        {
            const auto lock = Wallet()->LockItems();
            auto* type = vktest::NewCardsType(Uid(700));
            ASSERT_TRUE(Wallet()->AddType(type));
            auto* card = new CRecord();
            card->SetUID(Uid(kCardId));
            card->SetDUID(kCardId);
            card->SetType(type);
            card->SetValueText(0, "Harbor card");
            card->SetValueText(1, "4000 1234 5678 9010");
            card->SetValueText(4, "4471");
            card->SetTimeStamp(1000);
            ASSERT_TRUE(Wallet()->AddRecord(card));
        }
        Sync();
        Use(*b);
        Sync();
        ExpectTyped("B before the deletion");
        Use(*a);
    }

    // As the types pane deletes a type: marked deleted and written, then its
    // records let go of it.
    void DeleteCardsType()
    {
        const auto lock = Wallet()->LockItems();
        auto* type = static_cast<CTypeItem*>(Wallet()->GetTypesList().FindByUID(Uid(700)));
        ASSERT_NE(type, nullptr);
        type->SetDeleted(true);
        type->SetSynced(false);
        type->SetTimeStamp(NowSeconds());
        ASSERT_TRUE(Wallet()->UpdateType(type));
        ASSERT_TRUE(Wallet()->UnlinkRecordsFrom(type));
        // An hour before the other desktop syncs, as between real desktops.
        CRecord* card = FindRecord(kCardId);
        ASSERT_NE(card, nullptr);
        card->SetTimeStamp(NowSeconds() - 3600);
        ASSERT_TRUE(Wallet()->UpdateRecord(card));
    }

    static void ExpectTyped(const std::string& where)
    {
        SCOPED_TRACE(where);
        const auto lock = Wallet()->LockItems();
        const CRecord* card = FindRecord(kCardId);
        ASSERT_NE(card, nullptr);
        ASSERT_NE(card->GetType(), nullptr);
        EXPECT_EQ(card->GetFieldDisplayText(1, true), "****");
    }

    // The record has no type and shows what the type showed, hidden values
    // hidden, whatever value 2 holds.
    static void ExpectKeptLayout(const std::string& where, const QString& value2 = QString())
    {
        SCOPED_TRACE(where);
        const auto lock = Wallet()->LockItems();
        const CRecord* card = FindRecord(kCardId);
        ASSERT_NE(card, nullptr);
        vktest::ExpectKeptCardsLayout(*card);
        EXPECT_EQ(card->GetType(), nullptr);
        QStringList labels;
        card->GetFieldLabels(labels);
        EXPECT_EQ(labels.value(1), "Card #");
        EXPECT_EQ(labels.value(4), "PIN");
        EXPECT_EQ(card->GetFieldDisplayText(1, false), "4000 1234 5678 9010");
        if (!value2.isNull()) {
            EXPECT_EQ(card->GetValueText(2), value2);
        }
    }

    static void Reload()
    {
        const auto lock = Wallet()->LockItems();
        ASSERT_EQ(Wallet()->Load(), 0);
    }
};

}  // namespace

TEST_F(DeletedTypeSyncTest, ADeletedTypesRecordsStayMaskedOnBothDesktops)
{
    MakeCardOnBothDesktops();

    DeleteCardsType();
    ExpectKeptLayout("A after the deletion");
    Sync();
    ExpectKeptLayout("A after its upload");

    Use(*b);
    Sync();
    ExpectKeptLayout("B after the download");
    EXPECT_EQ(Wallet()->GetTypesList().FindByUID(Uid(700)), nullptr);
    Sync();
    Reload();
    ExpectKeptLayout("B after a reload");

    Use(*a);
    Sync();
    ExpectKeptLayout("A after syncing again");
    Reload();
    ExpectKeptLayout("A after a reload");
    EXPECT_FALSE(Cloud().HasUnsyncedItems());
}

// An edit made on B after its unlink is not lost to the unlink either way,
// and a stripped copy from a desktop that drops the layout brings its texts
// but never takes the layout away, on either desktop.
TEST_F(DeletedTypeSyncTest, AStrippedCopyBringsItsTextsButNotItsMissingLayout)
{
    MakeCardOnBothDesktops();
    DeleteCardsType();
    Sync();

    // B gets the deletion, then stands in for a desktop that strips: the
    // record loses its layout with a later edit.
    Use(*b);
    Sync();
    {
        const auto lock = Wallet()->LockItems();
        CRecord* card = FindRecord(kCardId);
        ASSERT_NE(card, nullptr);
        card->SetCustom(0);
        card->SetMask(0);
        card->SetIconID(-1);
        card->SetDefaultLabels();
        card->SetValueText(2, "09/31");
        card->SetSynced(false);
        card->SetTimeStamp(NowSeconds() + 100);
        ASSERT_TRUE(Wallet()->UpdateRecord(card));
    }
    Sync();

    Use(*a);
    Sync();
    ExpectKeptLayout("A after the stripped copy came", "09/31");
    Reload();
    ExpectKeptLayout("A after a reload", "09/31");

    Use(*b);
    Sync();
    ExpectKeptLayout("B after A sent the layout back", "09/31");
}

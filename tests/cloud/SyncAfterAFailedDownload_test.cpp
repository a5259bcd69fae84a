// A sync whose download did not come whole leaves the desktop behind the
// service: what it holds unsent may be older than what the service took
// meanwhile (a deletion made on another desktop), so it sends nothing until
// a download completes, and says so. Nothing waiting is lost: it goes up
// with the next sync.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "SyncFixture.h"
#include "cloud/CloudMessages.h"

using namespace synctest;

namespace {

class SyncAfterAFailedDownloadTest : public SyncTest
{
protected:
    static void Edit(std::int32_t recordId, const std::string& title, std::int32_t stamp)
    {
        const auto lock = Wallet()->LockItems();
        CRecord* record = FindRecord(recordId);
        ASSERT_NE(record, nullptr);
        record->SetValue(0, UserBytes(title));
        record->SetTimeStamp(stamp);
        record->SetSynced(false);
        ASSERT_TRUE(Wallet()->UpdateRecord(record));
    }
    static void Delete(std::int32_t recordId, std::int32_t stamp)
    {
        const auto lock = Wallet()->LockItems();
        CRecord* record = FindRecord(recordId);
        ASSERT_NE(record, nullptr);
        Wallet()->GetRecordList().MarkRecordDeleted(record);
        record->SetSynced(false);
        record->SetTimeStamp(stamp);
        ASSERT_TRUE(Wallet()->UpdateRecord(record));
    }
    int TimesTold(int id) const
    {
        const auto ids = syncUi->MessageIds();
        return static_cast<int>(std::count(ids.begin(), ids.end(), id));
    }
};

}  // namespace

// Desktop B deletes a record while A is away; A's next sync fails to fetch
// the diff. A holds an older edit of that record not sent yet, has just
// taken B's password change over (every item to go up again), or changes
// its own password (its items go up first, after the deletions came). Its
// upload must not bring the record back on the service, A is told, and the
// edit A made of another record reaches B all the same.
TEST_F(SyncAfterAFailedDownloadTest, NothingGoesUpOverADeletionTheServiceTookMeanwhile)
{
    enum class Road
    {
        OlderEdit,
        TakeOver,
        ChangeHere,
    };
    struct Case
    {
        const char* what;
        Road road;
        peers::FakeFailure failure;
    };
    const Case cases[] = {
        {"an older edit not sent, HTTP 500", Road::OlderEdit, peers::FakeFailure::Http500},
        {"an older edit not sent, a diff cut short", Road::OlderEdit, peers::FakeFailure::TruncatedBody},
        {"a password change taken over, HTTP 500", Road::TakeOver, peers::FakeFailure::Http500},
        {"a password change taken over, a diff cut short", Road::TakeOver, peers::FakeFailure::TruncatedBody},
        {"a password change here, HTTP 500", Road::ChangeHere, peers::FakeFailure::Http500},
        {"a password change here, a diff cut short", Road::ChangeHere, peers::FakeFailure::TruncatedBody},
    };
    std::int32_t stamp = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int32_t kept = static_cast<std::int32_t>(&c - cases) * 10 + 1;
        const std::int32_t gone = kept + 1;
        const QString changed = QStringLiteral("changed, %1").arg(&c - cases);
        Use(*a);
        AddRecord(kept, "kept", stamp);
        AddRecord(gone, "deleted on B", stamp);
        Sync();
        Use(*b);
        Sync();
        ASSERT_NE(FindRecord(gone), nullptr);

        Use(*a);
        if (c.road == Road::OlderEdit)
            Edit(gone, "A's edit, made before B's deletion", ++stamp);
        if (c.road != Road::TakeOver)
            Edit(kept, "A's edit", ++stamp);
        Use(*b);
        if (c.road == Road::TakeOver) {
            ChangePasswordHere(changed);
            Sync();
        }
        Delete(gone, ++stamp);
        Sync();
        ASSERT_TRUE(Server().records.at(gone).deleted);

        Use(*a);
        if (c.road == Road::TakeOver)
            TakeOverPassword(changed);
        if (c.road == Road::ChangeHere)
            ChangePasswordHere(changed);
        const int told = c.road == Road::ChangeHere ? cloud::kMsgRekeyedItemsWaiting.id : cloud::kMsgServerError.id;
        const int toldBefore = TimesTold(told);
        service.FailOnce("getSyncDiff.php", c.failure);
        Sync();
        EXPECT_TRUE(Server().records.at(gone).deleted) << "A's upload brought the record back";
        EXPECT_EQ(TimesTold(told), toldBefore + 1) << "A is told its changes did not go";

        Sync();
        EXPECT_TRUE(Server().records.at(gone).deleted);
        EXPECT_EQ(FindRecord(gone), nullptr);
        EXPECT_EQ(Title(*FindRecord(kept)), c.road == Road::TakeOver ? "kept" : "A's edit");
        EXPECT_TRUE(FindRecord(kept)->IsSynced());
        const std::string walletA = WalletState();
        Use(*b);
        if (c.road == Road::ChangeHere)
            TakeOverPassword(changed);
        Sync();
        EXPECT_EQ(WalletState(), walletA);
    }
}

// The change mark the views keep their walks of the records by: every change
// to what they read (an item's identifier, flags, time stamp, type or
// category, a list's items or order) moves it, and reading or writing a value
// a field already holds does not.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/ItemChanges.h"
#include "core/Record.h"
#include "core/RecordList.h"
#include "core/TypeItem.h"
#include "support/WalletFixture.h"

namespace {

// Fixture with a list of three records, refilled by Fill, and one type that stays the same through
// a test. m_list owns its records, and m_ids numbers them from 1.
class ItemChanges : public vktest::WalletTest
{
protected:
    void SetUp() override
    {
        vktest::WalletTest::SetUp();
        Fill();
        m_type.SetUID(CUID::New());
    }
    // Three records out of name order.
    void Fill()
    {
        // Restarting the numbers along with the emptied list gives Alpha number 2 after every
        // refill, which is the number the case that drops by GetDUID looks for.
        m_list.DeleteAll();
        m_ids = 0;
        for (const char* title : {"Bravo", "Alpha", "Charlie"}) {
            auto* r = new CRecord;
            r->SetUID(CUID::New());
            r->SetDUID(++m_ids);
            r->SetValueText(0, QString::fromLatin1(title));
            // A known stamp, so that the 101 written later is surely another value.
            r->SetTimeStamp(100);
            m_list.AddItem(r);
        }
    }
    // The unchecked cast holds because m_list is given nothing but records. i must be below the
    // count, as the result of GetAt is dereferenced.
    CRecord& At(int i) { return *static_cast<CRecord*>(m_list.GetAt(i)); }
    CRecord* NewRecord()
    {
        auto* r = new CRecord;
        r->SetUID(CUID::New());
        r->SetDUID(++m_ids);
        return r;
    }

    CRecordList m_list;
    CTypeItem m_type;
    int m_ids = 0;
};

TEST_F(ItemChanges, EveryChangeTheViewsFollowMovesTheMark)
{
    const struct
    {
        const char* name;
        std::function<void()> change;
    } changes[] = {
        {"identifier", [this] { At(0).SetUID(CUID::New()); }},
        {"time stamp", [this] { At(1).SetTimeStamp(101); }},
        {"deleted", [this] { At(2).SetDeleted(true); }},
        {"flags", [this] { At(0).SetFlags(CBaseItem::kFlagLocal); }},
        {"type identifier", [this] { At(1).SetTypeUID(CUID::New()); }},
        {"type", [this] { At(1).SetType(&m_type); }},
        {"category", [this] { At(2).SetCategoryUID(CUID::New()); }},
        {"copied from", [this] { At(0).CopyFrom(At(1)); }},
        {"assigned", [this] { At(0) = At(2); }},
        {"added", [this] { m_list.AddItem(NewRecord()); }},
        {"inserted in order", [this] { m_list.InsertSorted(NewRecord()); }},
        {"removed", [this] { delete m_list.RemoveItem(At(1).GetUID()); }},
        {"deleted from the list", [this] { m_list.DeleteRecord(&At(0)); }},
        {"dropped", [this] { m_list.DeleteIf([](const CBaseItem& i) { return i.GetDUID() == 2; }); }},
        {"sorted", [this] { m_list.Sort(CRecordList::kSortName, true); }},
        {"emptied", [this] { m_list.DeleteAll(); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        // Refilling gives the change its three records back, whatever the case before did to the
        // list. It moves the mark itself, so the mark is read after it.
        Fill();
        const std::uint64_t before = vk::ItemsChangeMark();
        // A mark that moved on being read would pass the inequality below without any change.
        EXPECT_EQ(vk::ItemsChangeMark(), before) << "nothing changed between two looks";
        c.change();
        const std::uint64_t after = vk::ItemsChangeMark();
        EXPECT_NE(after, before);
        EXPECT_EQ(vk::ItemsChangeMark(), after);
    }
}

TEST_F(ItemChanges, ReadingOrWritingTheSameValueKeepsTheMark)
{
    CRecord& r = At(1);
    const std::uint64_t before = vk::ItemsChangeMark();
    r.SetTimeStamp(r.GetTimeStamp());
    // The copy is another object with the same value, so the setter has to compare contents, not
    // addresses.
    r.SetUID(CUID(r.GetUID()));
    // A freshly filled record is not deleted, so false is what it already holds.
    r.SetDeleted(false);
    r.SetTypeUID(r.GetTypeUID());
    r.SetCategoryUID(r.GetCategoryUID());
    r.SetViewCount(r.GetViewCount() + 1);  // not a field the views keep
    (void)m_list.GetAt(2);
    (void)m_list.FindByUID(r.GetUID());
    EXPECT_EQ(vk::ItemsChangeMark(), before);
}

}  // namespace

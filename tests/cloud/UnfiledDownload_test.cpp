// The service holds a category and a type named "Unfiled" (any letter case)
// of their own identifiers, as an older desktop sent them: a desktop that
// downloads them holds no item of that name afterwards (the name stands for
// none: the dialogs refuse it and the upload leaves it out), and the records
// under them, those that come with them and one already waiting here for the
// type, are under no category with the labels, mask and icon the type gave
// them, also after a reload and on a second desktop.
#include "SyncFixture.h"
#include "core/UnfiledName.h"

using namespace synctest;

namespace unfileddownload {

constexpr std::int32_t kMoored = 0x61;   // comes under the items
constexpr std::int32_t kWaiting = 0x62;  // here before them, naming them
constexpr std::int32_t kDocked = 0x63;   // in "Harbor", of the type
constexpr std::int32_t kBerthMask = 4;
constexpr std::int32_t kBerthIcon = 7;
const CUID kUnfiledType = Uid(900);
const CUID kUnfiledCategory = Uid(901);
const CUID kHarbor = Uid(902);

const QStringList kBerthLabels = {"Slip", "Pier", "Berth", "Field 4", "Field 5",
                                  "Field 6", "Field 7", "Field 8", "Field 9", "Date Modified"};

struct Names
{
    const char* category;
    const char* type;
};

void PrintTo(const Names& names, std::ostream* out)
{
    *out << "category " << names.category << " type " << names.type;
}

std::string Hex(const CUID& uid)
{
    return CUID::FormatHex(uid);
}

peers::FakeSyncItem TypeCells(const std::string& name, long storedAt)
{
    std::vector<std::string> cells = {Cell(Hex(kUnfiledType)), Cipher(name), Cell(std::to_string(kBerthIcon)),
                                      Cell(std::to_string(kBerthMask))};
    for (const QString& label : kBerthLabels)
        cells.push_back(Cipher(label.toStdString()));
    cells.push_back(Cell("1500"));
    cells.push_back(Cell("0"));
    return {cells, {}, false, storedAt};
}

peers::FakeSyncItem CategoryCells(const CUID& uid, const std::string& name, long storedAt)
{
    return {{Cipher(name), Cell(Hex(uid)), Cell("1500"), Cell("0")}, {}, false, storedAt};
}

peers::FakeSyncItem RecordCells(std::int32_t id, const std::string& title, const CUID& category, long storedAt)
{
    std::vector<std::string> cells = {Cell(Hex(Uid(static_cast<std::uint32_t>(id)))), Cell(std::to_string(id)),
                                      Cell(Hex(category)), Cell(Hex(kUnfiledType))};
    for (int i = 1; i <= 10; ++i)
        cells.push_back(Cipher(title + " value " + std::to_string(i)));
    cells.push_back(Cipher(title + " notes"));
    cells.push_back(Cell("0"));
    cells.push_back(Cell("0"));
    cells.push_back(Cell("1600"));
    cells.push_back(Cell("0"));
    return {cells, std::vector<std::string>(12), false, storedAt};
}

class UnfiledDownload : public SyncTest, public testing::WithParamInterface<Names>
{
protected:
    static void ExpectFiledUnderNone(std::int32_t id, const std::string& title)
    {
        SCOPED_TRACE(title);
        const CRecord* record = FindRecord(id);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->GetCategoryUID().IsNull());
        EXPECT_TRUE(record->GetTypeUID().IsNull());
        QStringList labels;
        record->GetFieldLabels(labels);
        EXPECT_EQ(labels, kBerthLabels);
        EXPECT_EQ(record->GetMask(), kBerthMask);
        EXPECT_EQ(record->GetIconID(), kBerthIcon);
        EXPECT_EQ(Text(record->GetValue(2)), title + " value 3");
        EXPECT_EQ(Text(record->GetNotes()), title + " notes");
    }

    // No category or type of the wallet is named "Unfiled" but the entries
    // without an identifier; the records are as the service's type showed
    // them, and "Harbor" stays.
    static void ExpectNoneNamedUnfiled(const std::string& where, bool waiting)
    {
        SCOPED_TRACE(where);
        const auto lock = Wallet()->LockItems();
        const auto check = [](const CBaseList& list) {
            for (int i = 0; i < list.GetCount(); ++i) {
                const CBaseItem* item = list.GetAt(i);
                const auto* category = dynamic_cast<const CCategoryItem*>(item);
                const auto* type = dynamic_cast<const CTypeItem*>(item);
                const QString name = category ? category->GetNameText() : type->GetNameText();
                EXPECT_FALSE(vk::IsUnfiledName(name) && !item->GetUID().IsNull())
                    << name.toStdString() << " " << Hex(item->GetUID());
            }
        };
        check(Wallet()->GetCategoryList());
        check(Wallet()->GetTypesList());
        ExpectFiledUnderNone(kMoored, "Moored");
        if (waiting)
            ExpectFiledUnderNone(kWaiting, "Waiting");
        const CRecord* docked = FindRecord(kDocked);
        ASSERT_NE(docked, nullptr);
        ASSERT_NE(docked->GetCategory(), nullptr);
        EXPECT_EQ(docked->GetCategory()->GetNameText(), "Harbor");
        EXPECT_TRUE(docked->GetTypeUID().IsNull());
        EXPECT_EQ(docked->GetMask(), kBerthMask);
    }
};

TEST_P(UnfiledDownload, TheServicesUnfiledItemsFileTheirRecordsUnderNone)
{
    // A record of this wallet names the type before it came (its copy came
    // in an earlier download): it waits unlinked, as the download keeps it.
    {
        const auto lock = Wallet()->LockItems();
        CRecord* waiting = AddRecord(kWaiting, "Waiting value 1");
        for (int i = 1; i < 10; ++i)
            waiting->SetValue(i, UserBytes("Waiting value " + std::to_string(i + 1)));
        waiting->SetNotes(UserBytes("Waiting notes"));
        waiting->SetTypeUID(kUnfiledType);
        waiting->SetCategoryUID(kUnfiledCategory);
        waiting->SetSynced(true);
        ASSERT_TRUE(Wallet()->UpdateRecord(waiting));
    }
    const long now = service.Now();
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& s) {
        s.types[Hex(kUnfiledType)] = TypeCells(GetParam().type, now);
        s.categories[Hex(kUnfiledCategory)] = CategoryCells(kUnfiledCategory, GetParam().category, now);
        s.categories[Hex(kHarbor)] = CategoryCells(kHarbor, "Harbor", now);
        s.records[kMoored] = RecordCells(kMoored, "Moored", kUnfiledCategory, now);
        s.records[kDocked] = RecordCells(kDocked, "Docked", kHarbor, now);
    });

    Sync();
    ExpectNoneNamedUnfiled("A after its sync", true);
    {
        const auto lock = Wallet()->LockItems();
        ASSERT_EQ(Wallet()->Load(), 0);
    }
    ExpectNoneNamedUnfiled("A after a reload", true);

    Use(*b);
    Sync();
    ExpectNoneNamedUnfiled("B after its sync", true);
    Use(*a);
    Sync();
    ExpectNoneNamedUnfiled("A after syncing again", true);
}

INSTANTIATE_TEST_SUITE_P(CaseMixes, UnfiledDownload,
                         testing::Values(Names{"Unfiled", "Unfiled"}, Names{"UNFILED", "unfiled"},
                                         Names{"unfiled", "UNFILED"}));

}  // namespace unfileddownload

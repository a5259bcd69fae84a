// A handheld brings a category and a type named "Unfiled" (any letter case)
// of its own identifiers: the desktop holds no item of that name afterwards
// (the name stands for none, and the cloud sync never sends such an item to
// another computer), and the record under them is under no category with the
// labels, mask and icon it showed on the handheld.
#include "HandheldFixture.h"
#include "XmlHandheldFixture.h"
#include "core/CategoryItem.h"
#include "core/TypeItem.h"

using namespace handheldtest;
using Kind = CHandheldSyncController::EKind;

namespace unfiledtest {

// The same numbers serve both sides: HexId writes them into the handheld's data, and UidOf gives
// the identifier looked for in the desktop wallet.
constexpr std::int64_t kUnfiledCategory = 800;
constexpr std::int64_t kUnfiledType = 801;
constexpr std::int64_t kHarborCategory = 802;
constexpr std::int64_t kMoored = 401;
constexpr std::int64_t kDocked = 402;
// Mask and icon are not zero, so a record whose layout was lost and left at zero could not pass.
constexpr std::int32_t kBerthMask = 4;
constexpr std::int32_t kBerthIcon = 7;

// One label for each of the ten slots of a handheld type. The loops that fill the types run over
// exactly ten, so a shorter list would be read past its end.
const QStringList kBerthLabels = {"Slip", "Pier", "Berth", "Field 4", "Field 5",
                                  "Field 6", "Field 7", "Field 8", "Field 9", "Date Modified"};

// Category and type are spelled separately, so one case can mix letter cases.
struct Case
{
    Kind kind;
    const char* category;
    const char* type;
};

// GoogleTest finds this function through the namespace of Case, so the two must stay together;
// otherwise a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << (c.kind == Kind::iPhone ? "iPhone" : "Android") << " category " << c.category << " type " << c.type;
}

class UnfiledHandheld : public HandheldSyncTest, public testing::WithParamInterface<Case>
{
};

// The lists hand out base items, and the casts tell categories from types, so one helper serves
// both lists. An item that is neither is left out.
std::vector<std::string> NamesOf(const CBaseList& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.GetCount(); ++i) {
        const CBaseItem* item = list.GetAt(i);
        if (const auto* category = dynamic_cast<const CCategoryItem*>(item))
            names.push_back(category->GetNameText().toStdString());
        else if (const auto* type = dynamic_cast<const CTypeItem*>(item))
            names.push_back(type->GetNameText().toStdString());
    }
    return names;
}

// The whole name is compared without regard to letter case: "UNFILED" counts, while "Unfiled 2"
// would not.
bool AnyUnfiled(const std::vector<std::string>& names)
{
    return std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return QString::fromStdString(name).compare(QStringLiteral("Unfiled"), Qt::CaseInsensitive) == 0;
    });
}

// The wallet file after the sync: no category or type named "Unfiled", the
// record under none with the Berth layout and every text it came with, and
// the other record still in its category.
void ExpectNoneNamedUnfiled(const QString& walletPath)
{
    // The wallet is loaded into a new object from the file, so a change that reached memory alone
    // would not pass.
    CDatabaseObj wallet(walletPath);
    // A failed ASSERT leaves this helper and not the test that called it; the caller goes on, with
    // the failure recorded.
    ASSERT_EQ(wallet.Load(), 0);
    EXPECT_FALSE(AnyUnfiled(NamesOf(wallet.GetCategoryList()))) << testing::PrintToString(NamesOf(wallet.GetCategoryList()));
    EXPECT_FALSE(AnyUnfiled(NamesOf(wallet.GetTypesList()))) << testing::PrintToString(NamesOf(wallet.GetTypesList()));
    const CRecord* record = wallet.GetRecordList().FindByRecordID(kMoored);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->GetCategoryUID().IsNull());
    EXPECT_TRUE(record->GetTypeUID().IsNull());
    // The record has no type to take its layout from any more, so labels, mask and icon must now
    // come from the record itself.
    QStringList labels;
    record->GetFieldLabels(labels);
    EXPECT_EQ(labels, kBerthLabels);
    EXPECT_EQ(record->GetMask(), kBerthMask);
    EXPECT_EQ(record->GetIconID(), kBerthIcon);
    EXPECT_EQ(record->GetValue(1).GetText(), "Pier 9");
    EXPECT_EQ(record->GetValue(2).GetText(), "B-17");
    EXPECT_EQ(record->GetNotes().GetText(), "north side");
    // The counter-check: a sync that cleared the category of each record would pass everything
    // above and fail here.
    const CRecord* other = wallet.GetRecordList().FindByRecordID(kDocked);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetCategoryUID(), UidOf(kHarborCategory));
    EXPECT_NE(wallet.GetCategoryList().FindByUID(UidOf(kHarborCategory)), nullptr);
}

}  // namespace unfiledtest

using namespace unfiledtest;

// The handheld's database is filled and written first, then one sync runs, then both sides are
// read: the desktop's wallet file and the database the handheld got back.
TEST_P(UnfiledHandheld, BecomesNoneAndItsRecordKeepsWhatItShowed)
{
    const Case c = GetParam();
    auto hh = Handheld();
    hh.categories.push_back({HexId(kUnfiledCategory), Enc(c.category), 1000});
    hh.categories.push_back({HexId(kHarborCategory), Enc("Harbor"), 1000});
    // The type carries all that the record shows through it, so the layout can be compared after
    // the type itself is gone.
    vkpeer::HandheldType type;
    type.uid = HexId(kUnfiledType);
    type.name = Enc(c.type);
    type.icon = kBerthIcon;
    type.mask = kBerthMask;
    for (int i = 0; i < 10; ++i)
        type.labels[static_cast<std::size_t>(i)] = Enc(kBerthLabels[i].toStdString());
    type.stamp = 1000;
    hh.types.push_back(type);
    // This record points at both items named "Unfiled"; its own part is two values and a note,
    // which must come through unchanged.
    vkpeer::HandheldRecord moored = HandheldRecord(kMoored, "Moored");
    moored.categoryUid = HexId(kUnfiledCategory);
    moored.typeUid = HexId(kUnfiledType);
    moored.values[1] = Enc("Pier 9");
    moored.values[2] = Enc("B-17");
    moored.notes = Enc("north side");
    hh.records.push_back(moored);
    // A record of a category of another name keeps it.
    vkpeer::HandheldRecord docked = HandheldRecord(kDocked, "Docked");
    docked.categoryUid = HexId(kHarborCategory);
    hh.records.push_back(docked);
    WriteHandheld(hh);
    SetMode(2);
    TestController controller(c.kind);
    ASSERT_TRUE(Completed(Run(controller, {}, false, PeerKind(c.kind))));

    ExpectNoneNamedUnfiled(WalletPath());

    // The handheld gets the record back with the same layout, of its own.
    const vkpeer::HandheldDbContents back = ReadHandheld();
    // The record is looked up by its id, since its place in the list may differ after the sync.
    const auto it = std::find_if(back.records.begin(), back.records.end(),
                                 [](const vkpeer::HandheldRecord& h) { return h.recordId == kMoored; });
    ASSERT_NE(it, back.records.end());
    // A missing flag counts as 0 and fails the comparison; reading the empty optional directly
    // would be undefined.
    EXPECT_EQ(it->custom.value_or(0), 1);
    ASSERT_TRUE(it->customTypeUid.has_value());
    // The layout is searched among the custom types, by the identifier the record names, and not
    // among the ordinary types.
    const auto layout = std::find_if(back.customTypes.begin(), back.customTypes.end(),
                                     [&](const vkpeer::HandheldCustomType& t) { return t.uid == *it->customTypeUid; });
    ASSERT_NE(layout, back.customTypes.end());
    EXPECT_EQ(layout->mask, kBerthMask);
    EXPECT_EQ(layout->icon, kBerthIcon);
    // Slot 2 is the third label, "Berth". The optional is asserted first because the next line
    // dereferences it.
    ASSERT_TRUE(layout->labels[2].has_value());
    EXPECT_EQ(Dec(*layout->labels[2]), "Berth");
}

// GoogleTest allows letters, digits and underscores in these names and wants each one different.
// The spelling is part of the name, so "iPhone_Unfiled_Unfiled" and "iPhone_UNFILED_unfiled" stay
// apart.
static std::string UnfiledCaseName(const testing::TestParamInfo<Case>& info)
{
    return std::string(info.param.kind == Kind::iPhone ? "iPhone_" : "Android_") + info.param.category + "_" +
           info.param.type;
}

// Each kind runs twice: once with the usual spelling for both names, and once with category and
// type in different letter cases.
INSTANTIATE_TEST_SUITE_P(BothKinds, UnfiledHandheld,
                         testing::Values(Case{Kind::iPhone, "Unfiled", "Unfiled"},
                                         Case{Kind::Android, "Unfiled", "Unfiled"},
                                         Case{Kind::iPhone, "UNFILED", "unfiled"},
                                         Case{Kind::Android, "unfiled", "UNFILED"}),
                         UnfiledCaseName);

// The XML handhelds bring theirs the same way.
class UnfiledXmlHandheld : public xmltest::XmlSyncTest, public testing::WithParamInterface<CXmlSyncController::EKind>
{
};

// The same data as above, built as XML elements and checked with the same helper on the wallet
// file.
TEST_P(UnfiledXmlHandheld, BecomesNoneAndItsRecordKeepsWhatItShowed)
{
    using xmltest::Element;
    using xmltest::EncHex;
    SetMode(2);
    xmltest::XmlWallet w = Handheld();
    // Windows Phone 7 gets another name for the version attribute; BlackBerry keeps the one the
    // fixture sets.
    if (GetParam() == CXmlSyncController::EKind::WindowsPhone7)
        w.versionAttribute = "DatabaseVersion";
    w.extra = Element("Category", {{"UID", HexId(kUnfiledCategory)}, {"Name", EncHex("unfiled")}}) +
              Element("Category", {{"UID", HexId(kHarborCategory)}, {"Name", EncHex("Harbor")}});
    // A list of pairs and not a finished element, so that the ten labels can be appended before
    // the element is made.
    std::vector<std::pair<std::string, std::string>> type = {{"UID", HexId(kUnfiledType)},
                                                             {"Name", EncHex("UNFILED")},
                                                             {"IconID", std::to_string(kBerthIcon)},
                                                             {"Mask", std::to_string(kBerthMask)}};
    // The attributes count from one: label 0 goes into field1 and label 9 into field10.
    for (int f = 0; f < 10; ++f)
        type.emplace_back("field" + std::to_string(f + 1), EncHex(kBerthLabels[f].toStdString()));
    w.extra += Element("Type", type);
    // A record element with the given attributes set.
    const auto with = [](std::uint32_t id, const std::string& title,
                         const std::vector<std::pair<std::string, std::string>>& set) {
        std::string element = xmltest::RecordElement({id, title});
        for (const auto& [name, value] : set) {
            // The leading space makes the match start at an attribute's first letter: a search for
            // UID without it could hit the end of CategoryUID. A name the element lacks makes find
            // return npos, and replace then throws, so a misspelt attribute cannot pass unnoticed.
            const std::string empty = " " + name + "=\"\"";
            element.replace(element.find(empty), empty.size(), " " + name + "=\"" + value + "\"");
        }
        return element;
    };
    // The value attributes count from one as well: value2 and value3 are the values 1 and 2 that
    // the check of the wallet reads.
    w.extra += with(kMoored, "Moored",
                    {{"CategoryUID", HexId(kUnfiledCategory)},
                     {"TypeUID", HexId(kUnfiledType)},
                     {"value2", EncHex("Pier 9")},
                     {"value3", EncHex("B-17")},
                     {"Notes", EncHex("north side")}});
    w.extra += with(kDocked, "Docked", {{"CategoryUID", HexId(kHarborCategory)}});
    vkpeer::XmlHandheldScript script;
    script.database = xmltest::WalletXml(w);
    xmltest::TestXmlController controller(GetParam());
    const xmltest::XmlRunResult r = RunXml(controller, script);
    // A conversation that did not finish stops the test here, before the wallet file is judged.
    ASSERT_TRUE(r.finished);
    ExpectNoneNamedUnfiled(WalletPath());
}

INSTANTIATE_TEST_SUITE_P(BothKinds, UnfiledXmlHandheld,
                         testing::Values(CXmlSyncController::EKind::BlackBerry, CXmlSyncController::EKind::WindowsPhone7),
                         [](const testing::TestParamInfo<CXmlSyncController::EKind>& info) {
                             // The names carry no spaces, which GoogleTest would not accept in a
                             // test name.
                             return std::string(info.param == CXmlSyncController::EKind::BlackBerry ? "BlackBerry"
                                                                                                   : "WindowsPhone7");
                         });

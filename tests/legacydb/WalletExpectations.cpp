/*
 * Compares a loaded legacy wallet with the sample it was generated from, whichever version that
 * sample was written in. ExpectSampleContent checks the header values, then goes through records,
 * types and categories, handing records and types to helpers along with the sample's version. The
 * helpers work out which fields that version could hold and expect empty or default values for the
 * rest. Trace messages name the version and item, so a mismatch can be placed.
 */
#include "legacydb/WalletExpectations.h"

namespace fixture {
namespace {

using VKDB7::CUID;

// A sample may list fewer than ten texts; the missing ones are expected to load as empty.
std::string At(const std::vector<std::string>& texts, std::size_t i)
{
    return i < texts.size() ? texts[i] : std::string();
}

void ExpectRecord(const VKDB7::CRecord& got, const Record& want, std::uint16_t v)
{
    SCOPED_TRACE("record " + std::to_string(want.common.recordId));
    const bool current = UsesCurrentForm(v);
    // The number of texts and their form change at different versions: version 5 has the current
    // form but only six texts, version 4 has six in the older form.
    const std::size_t count = v < 6 ? 6 : 10;
    EXPECT_EQ(got.GetRecordID(), want.common.recordId);
    EXPECT_EQ(got.GetTypeID(), CUID(want.typeId.data()));
    EXPECT_EQ(got.GetCategoryID(), current ? CUID(want.categoryId.data()) : CUID());
    EXPECT_EQ(got.GetIconIndex(), want.icon);
    EXPECT_EQ(got.GetMaskBits(), current ? want.mask : 0);
    for (std::size_t i = 0; i < 10; ++i) {
        std::string value = i < count ? At(want.values, i) : std::string();
        // Applies to versions 3 and 5. The tenth value becomes "Unknown", matching the "Date Mod"
        // label below, while values 6 to 8 stay empty.
        if (current && count == 6 && i == 9)
            value = "Unknown";
        EXPECT_EQ(got.GetCustom(int(i)), value) << "value " << i;
    }
    std::string note = want.note;
    // The insertion moves the line feed to at + 1, so the search goes on from at + 2. For "a\nb",
    // at is 1, the text becomes "a\r\nb" and the search resumes at 3; resuming at 2 would find the
    // same line feed without end.
    for (std::size_t at = note.find('\n'); at != std::string::npos; at = note.find('\n', at + 2))
        note.insert(at, "\r");
    EXPECT_EQ(got.GetNote(), note);
    EXPECT_EQ(got.GetViewCount(), v >= 7 ? want.viewCount : 0u);
    EXPECT_EQ(got.GetAttachedFileName(), v >= 7 ? want.attachedName : "");
    EXPECT_EQ(got.GetAttachedFileEncryptionKey(), v >= 7 ? want.attachedKey : "");
    for (std::size_t i = 0; i < 10; ++i) {
        std::string label = current && i < count ? At(want.labels, i) : std::string();
        if (current && count == 6 && i == 9)
            label = "Date Mod";
        EXPECT_EQ(got.GetFieldLabelA(int(i)), label) << "label " << i;
    }
    // Before version 6 there is no stored PKID to compare with, but the loaded record must still
    // have one.
    EXPECT_FALSE(got.GetPKID().IsNull());
    if (v >= 6) {
        EXPECT_EQ(got.GetPKID(), CUID(want.common.pkid.data()));
        EXPECT_EQ(got.getTimeStamp(), want.common.timeStamp);
    }
    EXPECT_EQ(got.NeedsSync(), want.common.needsSync);
    EXPECT_EQ(got.IsDeleted(), want.common.deleted);
    EXPECT_EQ(got.getCloudSync(), want.common.cloudSync);
    EXPECT_EQ(got.AttachmentPresent(), want.common.hasAttachment != 0);
    const auto& carried = got.GetCarriedFields();
    EXPECT_EQ(carried.textA, v >= 8 ? want.common.textA : "");
    EXPECT_EQ(carried.valueB, v >= 8 ? want.common.valueB : 0);
    EXPECT_EQ(carried.valueC, v >= 9 ? want.common.valueC : 0u);
    EXPECT_EQ(got.IsLocalOnly(), v >= 9 && (want.common.flags & 0x10));
}

void ExpectType(const VKDB7::CTypeItem& got, const Type& want, std::uint16_t v)
{
    SCOPED_TRACE("type " + want.name);
    const std::size_t count = v < 6 ? 6 : 10;
    EXPECT_EQ(got.GetUniqueID(), CUID(want.id.data()));
    EXPECT_EQ(got.GetRecordID(), want.common.recordId);
    EXPECT_EQ(got.GetIconIndex(), want.icon);
    EXPECT_EQ(got.GetMaskBits(), v >= 5 ? want.mask : 0);
    for (std::size_t i = 0; i < 10; ++i) {
        std::string label = i < count ? At(want.labels, i) : std::string();
        // Tests the version directly instead of UsesCurrentForm, which would also take in version
        // 3; the caller expects no types there and does not get here.
        if (v >= 5 && count == 6 && i == 9)
            label = "Date Mod";
        EXPECT_EQ(got.GetCustom(int(i)), label) << "label " << i;
    }
    if (v >= 6)
        EXPECT_EQ(got.GetColumnInfo().GetBytes(), want.columns);
    else
        EXPECT_EQ(got.GetColumnInfo(), VKDB7::CShowColumns());
}

}  // namespace

void ExpectSampleContent(VKDB7::CDatabaseObj7& db, const Wallet& sample)
{
    const std::uint16_t v = sample.version;
    SCOPED_TRACE("version " + std::to_string(v));
    // The loaded object reports 9 whatever version the sample had.
    EXPECT_EQ(db.GetVersion(), 9);
    EXPECT_EQ(db.GetPalmCreateDate(), sample.palmCreateDate);
    EXPECT_EQ(db.GetIconFileName(), v >= 5 ? sample.iconFileName : "");
    EXPECT_EQ(db.IsEncrypted(), !sample.password.empty());

    auto& records = db.GetRecordList();
    // Has to stop the function on a mismatch, because the loop below uses the loaded count to
    // index the sample's records.
    ASSERT_EQ(records.GetCount(), int(sample.records.size()));
    for (int i = 0; i < records.GetCount(); ++i) {
        auto* record = dynamic_cast<VKDB7::CRecord*>(records.GetAt(i));
        ASSERT_NE(record, nullptr);
        ExpectRecord(*record, sample.records[std::size_t(i)], v);
    }

    // Version 3 stored its types without anything in them, so none survive;
    // entries without an id never do. The rest come sorted by name.
    auto& types = db.GetTypesList();
    if (v == 3) {
        EXPECT_EQ(types.GetCount(), 0);
    } else {
        ASSERT_EQ(types.GetCount(), 2);
        // Looked up by id because the loaded list is sorted by name and need not follow the
        // sample's order.
        ExpectType(*types.GetType(CUID(sample.types[1].id.data())), sample.types[1], v);
        ExpectType(*types.GetType(CUID(sample.types[0].id.data())), sample.types[0], v);
        EXPECT_EQ(types.GetAt(0)->GetName(), "Bank Accounts");
    }

    auto& categories = db.GetCategoryList();
    if (v < 5) {
        EXPECT_EQ(categories.GetCount(), 0);
    } else {
        ASSERT_EQ(categories.GetCount(), 2);
        EXPECT_EQ(categories.GetAt(0)->GetName(), "Caf\xE9");
        EXPECT_EQ(categories.GetAt(1)->GetName(), "Personal");
        // The sample's first category is "Personal", which sorting has moved behind "Caf\xE9" to
        // index 1.
        EXPECT_EQ(categories.GetAt(1)->GetUniqueID(), CUID(sample.categories[0].id.data()));
        EXPECT_EQ(categories.GetAt(1)->GetRecordID(), sample.categories[0].common.recordId);
    }
}

}  // namespace fixture

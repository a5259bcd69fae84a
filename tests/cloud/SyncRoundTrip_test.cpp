// Random records of every shape a wallet holds go up from one computer and
// come down on another computer of the same account as they were: texts with
// every byte but zero, characters past ASCII and bytes that are no UTF-8,
// line breaks of every form, long pastes, date texts in and out of the
// wallet's form; types and categories whose names differ only in letter
// case or are empty, one of
// each without records, labels, masks and icons of a record's own, records
// without type or category. VK_ROUND_TRIP_RUNS=n runs n more seeds;
// VK_ROUND_TRIP_SEED=s runs one.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>

#include "SyncFixture.h"
#include "core/CategoryItem.h"
#include "core/TypeItem.h"

using namespace synctest;

namespace {

class SyncRoundTrip : public SyncTest
{
};

// Texts that are no UTF-8 (an older program's Latin-1, a handheld's bytes)
// are the user's as much as any: a record, category or type holding only
// such texts, one block or many, and a file under such a name, reach the
// other computer as they are.
TEST_F(SyncRoundTrip, TextsThatAreNoUtf8ReachAnotherComputer)
{
    auto* category = new CCategoryItem;
    category->SetName(UserBytes("Cat\xE9gorie"));
    ASSERT_TRUE(Wallet()->AddCategory(category));
    auto* type = new CTypeItem;
    type->SetName(UserBytes("Typ\xE9"));
    type->SetIconID(7);
    type->SetDefaultLabels();
    type->SetFieldLabel(2, UserBytes("Num\xE9ro \x1B\xFF"));
    ASSERT_TRUE(Wallet()->AddType(type));
    std::string every;
    for (int c = 1; c < 256; ++c)
        every += static_cast<char>(c);
    const struct
    {
        std::string title, notes;
        bool linked;
    } kRecords[] = {
        {"Caf\xE9", "", false},                               // one block, alone
        {"\xE9", "", true},                                   // the one text of a record that links
        {"", std::string(200, '\xE9'), false},                // many blocks
        {"\x80\xBF\xC0\xAF\xED\xA0\x80\xF4\x90", "", false},  // lone continuations, overlong, surrogate
        {"cut \xE2\x82", every, false},                       // a sequence cut short, every byte
    };
    std::int32_t id = 0x61;
    for (const auto& r : kRecords) {
        CRecord* record = AddRecord(id++, r.title);
        record->SetNotes(UserBytes(r.notes));
        if (r.linked) {
            record->SetCategoryUID(category->GetUID());
            record->SetCategoryLink(category);
            record->SetTypeUID(type->GetUID());
            record->SetTypeLink(type);
        }
        ASSERT_TRUE(Wallet()->UpdateRecord(record));
    }
    const QString source = QString::fromStdString(home.Base()) + "/scan.png";
    ASSERT_TRUE(WriteBytes(source, "scan"));
    CRecord* withFile = AddRecord(id, "R\xE9sum\xE9");
    ASSERT_TRUE(withFile->AttachFile(source));
    withFile->SetAttachmentName(UserBytes("r\xE9sum\xE9.png"));
    ASSERT_TRUE(Wallet()->UpdateRecord(withFile));
    Sync();
    const std::string sent = WalletState();
    ASSERT_NE(sent.find("Cat\xE9gorie"), std::string::npos);

    Use(*b);
    Sync();
    Use(*a);
    Use(*b);
    EXPECT_EQ(WalletState(), sent);
}

TEST_F(SyncRoundTrip, RandomRecordsReachAnotherComputerAsTheyWere)
{
    std::string every;  // every byte but zero, which ends a text
    for (int c = 1; c < 256; ++c)
        every += static_cast<char>(c);
    // Bytes that are no UTF-8: an older program's Latin-1, a handheld's.
    const std::vector<std::string> pieces = {"Ferry", "Gr\u00FC\u00DFe \u20AC", "\U0001F511 key", "a, b", "say \"hi\"",
                                             " lead", "trail ", "line\r\nbreak", "lf\nonly", "cr\ronly",
                                             "\x1B[31mred\x1B[0m", "\a\b", "\x0E\x1C\x1F\x7F", "\v\f\t",
                                             "{\"json\": [1]}", every, "Latin-1 \xE9\xFF", "\xE9"};
    const char* fixed = std::getenv("VK_ROUND_TRIP_SEED");
    std::vector<unsigned> seeds = {fixed && *fixed ? static_cast<unsigned>(std::atoll(fixed)) : 20261218u};
    std::random_device entropy;
    for (int n = std::getenv("VK_ROUND_TRIP_RUNS") ? std::atoi(std::getenv("VK_ROUND_TRIP_RUNS")) : 0; n > 0; --n)
        seeds.push_back(entropy());
    int round = 0;
    for (const unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (VK_ROUND_TRIP_SEED runs it again)");
        std::printf("sync round trip: seed %u\n", seed);
        std::mt19937 random(seed);
        const auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
        const auto text = [&] {
            std::string out;
            for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n)
                out += pieces[random() % pieces.size()];
            return out;
        };

        Use(*a);
        const std::string r = std::to_string(round++);
        std::vector<CTypeItem*> types = {nullptr};
        const std::string tail = text();
        for (const std::string& name : {"Bank " + r + tail, "BANK " + r + tail, std::string(), "Kept " + r}) {
            auto* type = new CTypeItem;
            type->SetName(UserBytes(name));
            type->SetIconID(static_cast<int>(random() % 60));
            type->SetMask(static_cast<int>(random() % 0x400));
            type->SetDefaultLabels();
            type->SetFieldLabel(static_cast<int>(random() % 10), UserBytes(text()));
            ASSERT_TRUE(Wallet()->AddType(type));
            if (name.rfind("Kept", 0) != 0)  // one type without records
                types.push_back(type);
        }
        std::vector<CCategoryItem*> categories = {nullptr};
        for (const std::string& name : {"Boats " + r, "BOATS " + r, "Empty " + r}) {
            auto* category = new CCategoryItem;
            category->SetName(UserBytes(name));
            ASSERT_TRUE(Wallet()->AddCategory(category));
            if (name.rfind("Empty", 0) != 0)
                categories.push_back(category);
        }
        for (int i = 0; i < 40; ++i) {
            CRecord* record = AddRecord(1000 * round + i, text());
            for (int v = 1; v < CRecord::kDateModifiedValue; ++v)
                if (chance(50))
                    record->SetValue(v, UserBytes(text()));
            if (chance(40))
                record->SetValue(CRecord::kDateModifiedValue,
                                 UserBytes(chance(50) ? std::string("March 05, 2024") : text()));
            // Now and then a long paste.
            record->SetNotes(UserBytes(chance(5) ? std::string(300000, 'p') + text() : text() + "\r\n" + text()));
            if (CTypeItem* type = types[random() % types.size()]) {
                record->SetTypeUID(type->GetUID());
                record->SetTypeLink(type);
            }
            if (CCategoryItem* category = categories[random() % categories.size()]) {
                record->SetCategoryUID(category->GetUID());
                record->SetCategoryLink(category);
            }
            if (chance(25)) {
                for (int l = 0; l < CRecord::kValueCount; ++l)
                    record->SetOwnLabel(l, UserBytes(chance(30) ? std::string() : text()));
                record->SetIconID(static_cast<int>(random() % 60));
                record->SetMask(static_cast<int>(random() % 0x400));
                record->SetCustom(1);
            }
            ASSERT_TRUE(Wallet()->UpdateRecord(record));
        }
        // Each computer syncs until it is quiet: the service answers a
        // download a page at a time.
        const auto syncUntilQuiet = [&] {
            for (int turn = 0; turn < 6; ++turn)
                Sync();
        };
        syncUntilQuiet();
        const std::string sent = WalletState();

        // The other computer downloads the account, and reads it from its file.
        Use(*b);
        syncUntilQuiet();
        Use(*a);
        Use(*b);
        EXPECT_EQ(WalletState(), sent);
        if (HasFailure())
            break;
    }
}

}  // namespace

// Random records of every shape a wallet holds go up from one computer and
// come down on another computer of the same account as they were: texts with
// every byte of ASCII but zero and characters past it, line breaks of every
// form, long pastes, date texts in and out of the wallet's form; types and
// categories whose names differ only in letter case or are empty, one of
// each without records, labels, masks and icons of a record's own, records
// without type or category. VK_ROUND_TRIP_RUNS=n runs n more seeds;
// VK_ROUND_TRIP_SEED=s runs one; VK_ROUND_TRIP_KNOWN_FAULTS=1 draws texts
// that are no UTF-8, which do not arrive yet.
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

TEST_F(SyncRoundTrip, RandomRecordsReachAnotherComputerAsTheyWere)
{
    // Bytes past ASCII that are no UTF-8 (an older program's Latin-1, a
    // handheld's) are a known fault: the download takes a record whose text
    // decrypts to no UTF-8 for one under another password and passes it by,
    // so it never reaches the other computer. VK_ROUND_TRIP_KNOWN_FAULTS=1
    // draws them.
    const bool knownFaults = std::getenv("VK_ROUND_TRIP_KNOWN_FAULTS") != nullptr;
    std::string every;  // every byte but zero, which ends a text
    for (int c = 1; c < (knownFaults ? 256 : 128); ++c)
        every += static_cast<char>(c);
    std::vector<std::string> pieces = {"Ferry", "Gr\u00FC\u00DFe \u20AC", "\U0001F511 key", "a, b", "say \"hi\"",
                                       " lead", "trail ", "line\r\nbreak", "lf\nonly", "cr\ronly",
                                       "\x1B[31mred\x1B[0m", "\a\b", "\x0E\x1C\x1F\x7F", "\v\f\t",
                                       "{\"json\": [1]}", every};
    if (knownFaults)
        pieces.push_back("Latin-1 \xE9\xFF");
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

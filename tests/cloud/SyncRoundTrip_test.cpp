// Random records of every shape a wallet holds go up from one computer and
// come down on another computer of the same account as they were, and a
// cloud backup of them restores them on a fresh computer: texts with every
// byte but zero, bytes that are no UTF-8, characters past ASCII, line breaks
// of every form, long pastes (at and past 1 MiB in the backup), date texts
// in and out of the wallet's form; types and categories whose names differ
// only in letter case or are empty, one of each without records, a type and
// a category named "Unfiled" in any letter case (none, as the user sees it:
// their records show the type's labels, mask and icon on every computer),
// labels, masks and icons of a record's own, records without type or
// category. VK_ROUND_TRIP_RUNS=n runs n more seeds; VK_ROUND_TRIP_SEED=s runs
// one; VK_ROUND_TRIP_NAMES=0 leaves "Unfiled" out.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>

#include "support/RandomRecords.h"
#include "SyncFixture.h"
#include "cloud/CloudBackupRestore.h"
#include "core/CategoryItem.h"
#include "core/TypeItem.h"
#include "core/UnfiledName.h"
#include "core/Utilities.h"

using namespace synctest;

namespace {

class SyncRoundTrip : public SyncTest
{
protected:
    // The seeds a run draws: one in CI, more when asked.
    static std::vector<unsigned> Seeds(unsigned ciSeed)
    {
        const char* fixed = std::getenv("VK_ROUND_TRIP_SEED");
        std::vector<unsigned> seeds = {fixed && *fixed ? static_cast<unsigned>(std::atoll(fixed)) : ciSeed};
        std::random_device entropy;
        for (int n = std::getenv("VK_ROUND_TRIP_RUNS") ? std::atoi(std::getenv("VK_ROUND_TRIP_RUNS")) : 0; n > 0;
             --n)
            seeds.push_back(entropy());
        return seeds;
    }

    // Types and categories (names differing only in case, an empty one, one
    // without records) and 40 records in the active wallet; r keeps the
    // names of one round apart from another's.
    void DrawWallet(vktest::CRandomRecords& draw, const std::string& r, std::int32_t firstId)
    {
        std::vector<CTypeItem*> types = {nullptr};
        const std::string tail = draw.Text();
        for (const std::string& name : {"Bank " + r + tail, "BANK " + r + tail, std::string(), "Kept " + r}) {
            auto* type = new CTypeItem;
            type->SetName(UserBytes(name));
            type->SetIconID(static_cast<int>(draw.Next() % 60));
            type->SetMask(static_cast<int>(draw.Next() % 0x400));
            type->SetDefaultLabels();
            type->SetFieldLabel(static_cast<int>(draw.Next() % 10), UserBytes(draw.Text()));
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
        // "Unfiled" in any letter case, of an identifier of its own, as an
        // older wallet or a restore brings it: the name stands for none.
        if (Names()) {
            static const char* const kUnfiled[] = {"Unfiled", "UNFILED", "unfiled"};
            auto* type = new CTypeItem;
            type->SetUID(CUID::New());
            type->SetName(UserBytes(kUnfiled[draw.Next() % 3]));
            type->SetIconID(static_cast<int>(draw.Next() % 60));
            type->SetMask(static_cast<int>(draw.Next() % 0x400));
            type->SetDefaultLabels();
            type->SetFieldLabel(static_cast<int>(draw.Next() % 10), UserBytes(draw.Text()));
            ASSERT_TRUE(Wallet()->AddType(type));
            types.push_back(type);
            auto* category = new CCategoryItem;
            category->SetUID(CUID::New());
            category->SetName(UserBytes(kUnfiled[draw.Next() % 3]));
            ASSERT_TRUE(Wallet()->AddCategory(category));
            categories.push_back(category);
        }
        for (int i = 0; i < 40; ++i) {
            CRecord* record = AddRecord(firstId + i, "");
            draw.FillTexts(*record, 40);
            // Now and then a long paste.
            if (draw.Chance(5))
                record->SetNotes(UserBytes(std::string(300000, 'p') + draw.Text()));
            if (CTypeItem* type = types[draw.Next() % types.size()]) {
                record->SetTypeUID(type->GetUID());
                record->SetTypeLink(type);
            }
            if (CCategoryItem* category = categories[draw.Next() % categories.size()]) {
                record->SetCategoryUID(category->GetUID());
                record->SetCategoryLink(category);
            }
            draw.MaybeOwnLayout(*record, static_cast<int>(draw.Next() % 60));
            ASSERT_TRUE(Wallet()->UpdateRecord(record));
        }
    }

    // The name cases ("Unfiled" in any letter case) are drawn unless
    // VK_ROUND_TRIP_NAMES=0.
    static bool Names()
    {
        const char* names = std::getenv("VK_ROUND_TRIP_NAMES");
        return !names || std::string_view(names) != "0";
    }

    // The wallet as its user sees it: WalletState, but an item named
    // "Unfiled" (any letter case) is none, and each record shows the
    // category and type it is under (none for an item the wallet does not
    // hold) with the labels, mask and icon it shows, whether its own or its
    // type's.
    static std::string ShownState()
    {
        const auto wallet = Wallet();
        const auto lock = wallet->LockItems();
        const auto named = [](const CBaseItem* item) -> std::string {
            if (!item || item->IsDeleted())
                return "none";
            const std::string name = Text(*item->GetNameBytes());
            return vk::IsUnfiledName(QString::fromStdString(name)) ? "none" : CUID::FormatHex(item->GetUID());
        };
        std::map<std::string, std::string> items;
        const CCategoryList& categories = wallet->GetCategoryList();
        for (int i = 0; i < categories.GetCount(); ++i) {
            const auto* c = static_cast<const CCategoryItem*>(categories.GetAt(i));
            if (!vk::IsUnfiledName(c->GetNameText()))
                items["C " + CUID::FormatHex(c->GetUID())] = Text(c->GetName()) + " f" +
                                                             std::to_string(c->GetFlags()) + " t" +
                                                             std::to_string(c->GetTimeStamp());
        }
        const CTypesList& types = wallet->GetTypesList();
        for (int i = 0; i < types.GetCount(); ++i) {
            const auto* t = static_cast<const CTypeItem*>(types.GetAt(i));
            if (vk::IsUnfiledName(t->GetNameText()))
                continue;
            std::string text = Text(t->GetName()) + " i" + std::to_string(t->GetIconID()) + " m" +
                               std::to_string(t->GetMask()) + " f" + std::to_string(t->GetFlags());
            for (int l = 0; l < 10; ++l)
                text += "|" + Text(t->GetFieldLabel(l));
            items["T " + CUID::FormatHex(t->GetUID())] = text;
        }
        std::string out;
        for (const auto& [key, value] : items)
            out += key + " = " + value + "\n";
        const CRecordList& records = wallet->GetRecordList();
        std::map<std::int32_t, std::string> shown;
        for (int i = 0; i < records.GetCount(); ++i) {
            const auto* r = static_cast<const CRecord*>(records.GetAt(i));
            std::string text = CUID::FormatHex(r->GetUID()) + " f" + std::to_string(r->GetFlags()) + " in " +
                               named(wallet->GetCategoryList().FindByUID(r->GetCategoryUID())) + " of " +
                               named(r->GetType());
            for (int v = 0; v < 10; ++v)
                text += "|" + Text(r->GetValue(v));
            text += "|notes " + Text(r->GetNotes()) + "|att " + Text(r->GetAttachmentName()) + " key " +
                    Text(r->GetAttachmentKey());
            const CTypeItem* type = r->IsCustom() ? nullptr : r->GetType();
            text += " icon" + std::to_string(r->GetIconID()) + " mask" + std::to_string(r->GetMask());
            for (int l = 0; l < 10; ++l)
                text += "|" + Text(type ? type->GetFieldLabel(l) : r->GetOwnLabel(l));
            shown[r->GetDUID()] = text;
        }
        for (const auto& [id, text] : shown)
            out += "R " + std::to_string(id) + " = " + text + "\n";
        return out;
    }

    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    // The entries of two states that differ, shortened to be read.
    static std::string Differences(const std::string& expected, const std::string& actual)
    {
        std::map<std::string, std::string> want, got;
        // A text may hold line breaks: an entry runs to the next line that
        // starts as a key.
        const auto split = [](const std::string& state, std::map<std::string, std::string>& into) {
            std::string* entry = nullptr;
            for (const std::string& line : Lines(state)) {
                const std::size_t is = line.find(" = ");
                if (line.size() > 2 && std::string_view("CTR").find(line[0]) != std::string_view::npos &&
                    line[1] == ' ' && is != std::string::npos) {
                    entry = &into[line.substr(0, is)];
                    *entry = line.substr(is + 3);
                } else if (entry) {
                    *entry += "\n" + line;
                }
            }
        };
        split(expected, want);
        split(actual, got);
        std::string out;
        const auto shorten = [](const std::string& text) {
            return text.size() > 160 ? text.substr(0, 80) + " ... " + text.substr(text.size() - 80) : text;
        };
        for (const auto& [key, value] : want)
            if (got[key] != value)
                out += key + "\n  sent " + shorten(value) + "\n  came " + shorten(got[key]) + "\n";
        for (const auto& [key, value] : got)
            if (!want.count(key))
                out += key + " came, not sent: " + shorten(value) + "\n";
        return out;
    }

    // Each computer syncs until it is quiet: the service answers a
    // download a page at a time.
    void SyncUntilQuiet()
    {
        for (int turn = 0; turn < 6; ++turn)
            Sync();
    }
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
    int round = 0;
    for (const unsigned seed : Seeds(20261218u)) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (VK_ROUND_TRIP_SEED runs it again)");
        std::printf("sync round trip: seed %u\n", seed);
        vktest::CRandomRecords draw(seed);
        Use(*a);
        const std::string r = std::to_string(round++);
        DrawWallet(draw, r, 1000 * round);
        if (HasFatalFailure())
            return;
        SyncUntilQuiet();
        const std::string sent = ShownState();

        // The other computer downloads the account, and reads it from its file.
        Use(*b);
        SyncUntilQuiet();
        Use(*a);
        Use(*b);
        const std::string came = ShownState();
        EXPECT_TRUE(came == sent) << Differences(sent, came);
        if (HasFailure())
            break;
    }
}

// A cloud backup of random records restores them on a fresh computer of the
// account (one that never synced) as the first holds them, notes at and past
// 1 MiB and a record filed under a category the wallet does not hold among
// them. The cloud carries every text whole, so there is nothing to tell.
TEST_F(SyncRoundTrip, ACloudBackupRestoresRandomRecordsOnAFreshComputer)
{
    wallet->password = kWalletPassword;  // the sign-in after the restore uses it
    wallet->key1 = QString::fromLatin1(kEmail);
    int round = 0;
    for (const unsigned seed : Seeds(20261219u)) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (VK_ROUND_TRIP_SEED runs it again)");
        std::printf("cloud backup round trip: seed %u\n", seed);
        vktest::CRandomRecords draw(seed);
        Use(*a);
        const std::string r = std::to_string(round++);
        DrawWallet(draw, r, 1000 * round);
        if (HasFatalFailure())
            return;
        const std::int32_t extra = 1000 * round + 100;
        for (const std::size_t size : {std::size_t{1} << 20, (std::size_t{1} << 20) + 3}) {
            CRecord* record = AddRecord(extra + static_cast<std::int32_t>(size & 7), "long notes");
            record->SetNotes(UserBytes(std::string(size - 2, 'n') + "\xE9\n"));
            ASSERT_TRUE(Wallet()->UpdateRecord(record));
        }
        CRecord* filed = AddRecord(extra + 10, "filed under a category not here");
        filed->SetCategoryUID(Uid(0xCA7E000u + static_cast<std::uint32_t>(round)));
        ASSERT_TRUE(Wallet()->UpdateRecord(filed));
        SyncUntilQuiet();
        Tick();
        ASSERT_EQ(Cloud().BackupRecords(), 1);
        ASSERT_EQ(Cloud().GetBackupList(), 1);
        std::vector<std::string> ids, times, counts;
        std::string locked;
        ASSERT_TRUE(CUtilities::GetInstance()->ParseBackupList(ids, times, counts, locked));
        ASSERT_FALSE(ids.empty());
        // The backup just made holds the most records.
        std::size_t newest = 0;
        for (std::size_t i = 0; i < ids.size() && i < counts.size(); ++i)
            if (std::atoi(counts[i].c_str()) > std::atoi(counts[newest].c_str()))
                newest = i;
        const std::string sent = ShownState();

        Use(*b);
        Tick();
        ASSERT_EQ(CCloudBackupRestore::Run(ids[newest]), CCloudBackupRestore::EResult::Restored);
        // As the wallet reads from its file.
        Use(*a);
        Use(*b);
        const std::string came = ShownState();
        EXPECT_TRUE(came == sent) << Differences(sent, came);
        if (HasFailure())
            break;
    }
}

}  // namespace


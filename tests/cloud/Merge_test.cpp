// The merge of downloaded items into a wallet: the rule table for types,
// categories and records, what reaches the wallet file, and the order new
// records take.
#include <ctime>
#include <fstream>
#include <iterator>

#include "SyncFixture.h"
#include "core/Blowfish.h"
#include "core/DatabaseCipher.h"
#include "core/Log.h"

using namespace synctest;

namespace {

enum class Outcome
{
    Added,
    AddedDeleted,
    Removed,
    Replaced,
    Kept,
    Absent,
};

const char* Name(Outcome o)
{
    switch (o) {
    case Outcome::Added: return "added";
    case Outcome::AddedDeleted: return "added deleted";
    case Outcome::Removed: return "removed";
    case Outcome::Replaced: return "replaced";
    case Outcome::Kept: return "kept";
    case Outcome::Absent: return "absent";
    }
    return "?";
}

struct ItemCase
{
    const char* what;
    bool local;            // the wallet has the item
    std::int32_t localStamp;
    bool localKept;        // records: kept on this computer
    bool downloadedDeleted;
    std::int32_t downloadedStamp;
    Outcome expected;
    bool changedHere = false;  // records: the local one is not sent yet
};

// The outcome as seen in a wallet: the item's name (or title) tells whose
// version it holds.
template <typename Lookup>
Outcome Observe(Lookup&& find, bool hadLocal)
{
    const auto [present, text, deleted] = find();
    if (!present)
        return hadLocal ? Outcome::Removed : Outcome::Absent;
    if (text == "server")
        return deleted ? Outcome::AddedDeleted : (hadLocal ? Outcome::Replaced : Outcome::Added);
    return Outcome::Kept;
}

struct Seen
{
    bool present;
    std::string text;
    bool deleted;
};

const ItemCase kNamedCases[] = {
    {"new", false, 0, false, false, 50, Outcome::Added},
    {"new and deleted", false, 0, false, true, 50, Outcome::AddedDeleted},
    {"deleted on the service, changed later here", true, 90, false, true, 50, Outcome::Removed},
    {"older here", true, 40, false, false, 50, Outcome::Replaced},
    {"same stamp: the service wins", true, 50, false, false, 50, Outcome::Replaced},
    {"newer here", true, 60, false, false, 50, Outcome::Kept},
};

const ItemCase kRecordCases[] = {
    {"deleted on the service", true, 10, false, true, 50, Outcome::Removed},
    {"deleted on the service, kept here", true, 10, true, true, 50, Outcome::Kept},
    {"deleted, unknown here", false, 0, false, true, 50, Outcome::Absent},
    {"kept here", true, 10, true, false, 50, Outcome::Kept},
    {"newer here", true, 60, false, false, 50, Outcome::Kept},
    {"same stamp: the service wins", true, 50, false, false, 50, Outcome::Replaced},
    // The service's stamp is the edit's plus one.
    {"same stamp, changed here and not sent: a second newer", true, 50, false, false, 50, Outcome::Kept, true},
    {"older here", true, 40, false, false, 50, Outcome::Replaced},
    {"new", false, 0, false, false, 50, Outcome::Added},
};

class MergeTest : public WalletOnlyTest
{
protected:
    CCloudManager& Cloud() { return *CCloudManager::GetInstance(); }

    // Re-opens the wallet from its file, so what is checked is what was written.
    void Reopen() { OpenWalletAtHome(); }
};

}  // namespace

TEST_F(MergeTest, TypesAndCategoriesFollowTheRuleTable)
{
    Prefs()->SetSyncTime(100, true);
    int n = 0;
    CTypesList types;
    CCategoryList categories;
    for (const ItemCase& c : kNamedCases) {
        ++n;
        if (c.local) {
            auto* type = new CTypeItem();
            type->SetUID(Uid(n));
            type->SetNameText("local");
            type->SetTimeStamp(c.localStamp);
            ASSERT_TRUE(Wallet()->AddType(type));
            auto* category = new CCategoryItem();
            category->SetUID(Uid(100 + n));
            category->SetNameText("local");
            category->SetTimeStamp(c.localStamp);
            ASSERT_TRUE(Wallet()->AddCategory(category));
        }
        auto* type = new CTypeItem();
        type->SetUID(Uid(n));
        type->SetNameText("server");
        type->SetIconID(7);
        type->SetTimeStamp(c.downloadedStamp);
        type->SetDeleted(c.downloadedDeleted);
        type->SetSynced(true);
        types.AddItem(type);
        auto* category = new CCategoryItem();
        category->SetUID(Uid(100 + n));
        category->SetNameText("server");
        category->SetTimeStamp(c.downloadedStamp);
        category->SetDeleted(c.downloadedDeleted);
        category->SetSynced(true);
        categories.AddItem(category);
    }
    ASSERT_TRUE(Cloud().MergeTypes(types));
    ASSERT_TRUE(Cloud().MergeCategories(categories));
    Reopen();

    n = 0;
    for (const ItemCase& c : kNamedCases) {
        ++n;
        const auto* type = static_cast<CTypeItem*>(Wallet()->GetTypesList().FindByUID(Uid(n)));
        const auto* category = static_cast<CCategoryItem*>(Wallet()->GetCategoryList().FindByUID(Uid(100 + n)));
        const Outcome typeOutcome = Observe(
            [&] { return type ? Seen{true, type->GetNameText().toStdString(), type->IsDeleted()} : Seen{false, "", false}; },
            c.local);
        const Outcome categoryOutcome = Observe(
            [&] {
                return category ? Seen{true, category->GetNameText().toStdString(), category->IsDeleted()}
                                : Seen{false, "", false};
            },
            c.local);
        EXPECT_STREQ(Name(typeOutcome), Name(c.expected)) << "type: " << c.what;
        EXPECT_STREQ(Name(categoryOutcome), Name(c.expected)) << "category: " << c.what;
        if (type && typeOutcome == Outcome::Replaced) {
            EXPECT_EQ(type->GetIconID(), 7);
            EXPECT_TRUE(type->IsSynced()) << c.what;
        }
        if (type && typeOutcome == Outcome::Kept) {
            EXPECT_FALSE(type->IsSynced()) << c.what;
        }
    }
}

TEST_F(MergeTest, RecordsFollowTheRuleTable)
{
    Prefs()->SetSyncTime(100, true);
    ASSERT_TRUE(QDir().mkpath(FilesFolder()));
    CRecordList downloaded;
    std::int32_t id = 0;
    for (const ItemCase& c : kRecordCases) {
        ++id;
        if (c.local) {
            CRecord* record = AddRecord(id, "local", c.localStamp);
            record->SetLocal(c.localKept);
            record->SetSynced(!c.changedHere);
            record->SetAttachmentName(UserBytes("file.txt"));
            ASSERT_TRUE(Wallet()->UpdateRecord(record));
            ASSERT_TRUE(WriteBytes(FilesFolder() + u'/' + record->GetAttachmentFileName(), "local file"));
        }
        auto* record = new CRecord();
        record->SetUID(Uid(id));
        record->SetDUID(id);
        record->SetValue(0, UserBytes("server"));
        record->SetTimeStamp(c.downloadedStamp);
        record->SetDeleted(c.downloadedDeleted);
        record->SetSynced(true);
        downloaded.AddItem(record);
    }
    ASSERT_TRUE(Cloud().MergeRecords(downloaded));
    Reopen();

    id = 0;
    for (const ItemCase& c : kRecordCases) {
        ++id;
        const CRecord* record = FindRecord(id);
        const Outcome outcome = Observe(
            [&] { return record ? Seen{true, Title(*record), record->IsDeleted()} : Seen{false, "", false}; }, c.local);
        EXPECT_STREQ(Name(outcome), Name(c.expected)) << c.what;
        const QString file = FilesFolder() + u'/' + QString::number(id, 16).toUpper() + ".zfa";
        // A record the merge keeps keeps its file; one it replaces or removes
        // without an attachment leaves none.
        if (c.local) {
            EXPECT_EQ(QFile::exists(file), outcome == Outcome::Kept) << c.what;
        }
        if (outcome == Outcome::Replaced || outcome == Outcome::Added) {
            EXPECT_TRUE(record->IsSynced()) << c.what;
        }
    }
}

TEST_F(MergeTest, ATypeTheServiceDeletedIsNeverLeftUnderARecord)
{
    Prefs()->SetSyncTime(100, true);
    auto* type = new CTypeItem();
    type->SetUID(Uid(1));
    type->SetNameText("Wine");
    ASSERT_TRUE(Wallet()->AddType(type));
    auto* category = new CCategoryItem();
    category->SetUID(Uid(2));
    category->SetNameText("Cellar");
    ASSERT_TRUE(Wallet()->AddCategory(category));
    CRecord* record = AddRecord(5, "bottle");
    record->SetType(type);
    record->SetCategoryUID(Uid(2));
    record->SetCategoryLink(category);
    record->SetSynced(true);
    ASSERT_TRUE(Wallet()->UpdateRecord(record));

    CTypesList types;
    auto* goneType = new CTypeItem(*type);
    goneType->SetDeleted(true);
    types.AddItem(goneType);
    CCategoryList categories;
    auto* goneCategory = new CCategoryItem(*category);
    goneCategory->SetDeleted(true);
    categories.AddItem(goneCategory);
    // A downloaded record of a later download still naming the type is read
    // without a link to it; it keeps the identifier, as this wallet cannot
    // tell a type deleted before from one not taken yet.
    CRecordList records;
    auto* incoming = new CRecord(*record);
    incoming->SetDUID(6);
    incoming->SetUID(Uid(6));
    incoming->SetTypeLink(nullptr);
    incoming->SetCategoryLink(nullptr);
    records.AddItem(incoming);

    ASSERT_TRUE(Cloud().MergeTypes(types));
    ASSERT_TRUE(Cloud().MergeCategories(categories));
    ASSERT_TRUE(Cloud().MergeRecords(records));
    EXPECT_EQ(Wallet()->GetTypesList().FindByUID(Uid(1)), nullptr);
    EXPECT_EQ(record->GetType(), nullptr);
    EXPECT_TRUE(record->GetTypeUID().IsNull());
    EXPECT_EQ(record->GetCategory(), nullptr);
    EXPECT_TRUE(record->GetCategoryUID().IsNull());
    EXPECT_FALSE(record->IsSynced()) << "the record changed and goes up again";
    ASSERT_NE(FindRecord(6), nullptr);
    EXPECT_EQ(FindRecord(6)->GetTypeUID(), Uid(1));
    EXPECT_EQ(FindRecord(6)->GetType(), nullptr);

    Reopen();
    EXPECT_TRUE(FindRecord(5)->GetTypeUID().IsNull());
    EXPECT_TRUE(FindRecord(5)->GetCategoryUID().IsNull());
}

// A record that loses its category is changed after its last change, also
// when that change was stamped by a clock ahead of this computer's (another
// computer's, or an edit here not sent yet): a stamp that went back would
// let an older copy of the record win over it everywhere. Both roads: the
// download of the category's deletion, and the user's deletion here.
TEST_F(MergeTest, AnUnlinkNeverMakesARecordOlder)
{
    Prefs()->SetSyncTime(100, true);
    const auto now = static_cast<std::int32_t>(std::time(nullptr));
    for (const bool downloaded : {true, false}) {
        SCOPED_TRACE(downloaded ? "the download of its deletion" : "its deletion here");
        const std::uint32_t base = downloaded ? 10 : 20;
        auto* category = new CCategoryItem();
        category->SetUID(Uid(base));
        category->SetNameText("Cellar");
        ASSERT_TRUE(Wallet()->AddCategory(category));
        const std::int32_t ahead = now + 100000;
        CRecord* edited = AddRecord(static_cast<std::int32_t>(base + 1), "edited, not sent", ahead);
        CRecord* older = AddRecord(static_cast<std::int32_t>(base + 2), "older", now - 1000);
        for (CRecord* record : {edited, older}) {
            record->SetCategoryUID(Uid(base));
            record->SetCategoryLink(category);
            ASSERT_TRUE(Wallet()->UpdateRecord(record));
        }
        edited->SetSynced(false);
        older->SetSynced(true);
        ASSERT_TRUE(Wallet()->UpdateRecord(edited));
        ASSERT_TRUE(Wallet()->UpdateRecord(older));

        ASSERT_EQ(edited->GetTimeStamp(), ahead);
        if (downloaded) {
            CCategoryList categories;
            auto* gone = new CCategoryItem(*category);
            gone->SetDeleted(true);
            categories.AddItem(gone);
            ASSERT_TRUE(Cloud().MergeCategories(categories));
        } else {
            ASSERT_TRUE(Wallet()->UnlinkRecordsFrom(category));
        }
        EXPECT_TRUE(edited->GetCategoryUID().IsNull());
        EXPECT_GT(edited->GetTimeStamp(), ahead) << "the unlink made the record older than its last change";
        EXPECT_GE(older->GetTimeStamp(), now) << "an older record takes the clock's time";
        EXPECT_FALSE(edited->IsSynced());
        EXPECT_FALSE(older->IsSynced());
    }
}

TEST_F(MergeTest, NewRecordsTakeTheOrderOfTheUsersSort)
{
    auto download = [](std::initializer_list<std::pair<std::int32_t, const char*>> items) {
        auto list = std::make_unique<CRecordList>();
        for (const auto& [id, title] : items) {
            auto* record = new CRecord();
            record->SetUID(Uid(id));
            record->SetDUID(id);
            record->SetValue(0, UserBytes(title));
            record->SetSynced(true);
            list->AddItem(record);
        }
        return list;
    };
    // First sync: appended after what the wallet holds, in the sort order of
    // the preferences (here by name, descending).
    AddRecord(1, "m local");
    Prefs()->SetSortColumn(CRecordList::kSortName);
    Prefs()->SetSortDescending(1);
    Prefs()->SetSyncTime(0, true);
    auto first = download({{10, "b"}, {11, "z"}, {12, "a"}});
    ASSERT_TRUE(Cloud().MergeRecords(*first));
    EXPECT_EQ(Titles(), (std::vector<std::string>{"m local", "z", "b", "a"}));

    // Later: each at its sorted place in the list.
    Wallet()->GetRecordList().Sort(CRecordList::kSortName, false);
    Prefs()->SetSyncTime(100, true);
    auto later = download({{20, "c"}, {21, "n"}});
    ASSERT_TRUE(Cloud().MergeRecords(*later));
    EXPECT_EQ(Titles(), (std::vector<std::string>{"a", "b", "c", "m local", "n", "z"}));
}

TEST_F(MergeTest, IconIdsFromTheServiceNameAnIconThisDesktopHas)
{
    // A custom icon the download brought is a file of the Icons folder; a
    // user's icon whose file has not come yet keeps its number (the file
    // comes with a later archive); any other id reads as the new-type icon
    // (types) or the first icon (a record's own).
    ASSERT_TRUE(WriteBytes(IconsFolder() + "/1001.png", "\x89PNG icon"));
    const struct {
        std::int32_t sent;
        std::int32_t typeIcon;
        std::int32_t ownIcon;
    } cases[] = {
        {0, 0, 0}, {12, 12, 12}, {329, 329, 329}, {1001, 1001, 1001}, {1002, 1002, 1002},
        {330, 24, 0}, {1000, 24, 0}, {-1, 24, 0}, {70000, 24, 0},
    };
    CTypesList types;
    CRecordList records;
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        auto* type = new CTypeItem();
        type->SetUID(Uid(n));
        type->SetNameText("server");
        type->SetIconID(c.sent);
        type->SetTimeStamp(50);
        type->SetSynced(true);
        types.AddItem(type);
        auto* record = new CRecord();
        record->SetUID(Uid(100 + n));
        record->SetDUID(100 + n);
        record->SetCustom(1);
        record->SetIconID(c.sent);
        record->SetTimeStamp(50);
        records.AddItem(record);
    }
    ASSERT_TRUE(Cloud().MergeTypes(types));
    ASSERT_TRUE(Cloud().MergeRecords(records));
    Reopen();
    n = 0;
    for (const auto& c : cases) {
        ++n;
        SCOPED_TRACE(c.sent);
        const auto* type = static_cast<CTypeItem*>(Wallet()->GetTypesList().FindByUID(Uid(n)));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->GetIconID(), c.typeIcon);
        const CRecord* record = FindRecord(100 + n);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetIconID(true), c.ownIcon);
    }
}

// Items another desktop sent under a master password this wallet does not
// use (their padding does not check out under this key) never take the place
// of the items here, whatever the stamps say: those stay, marked to go up
// again, and the log names the item, not a text of it. A deletion is taken.
TEST_F(MergeTest, ItemsUnderAnotherKeyNeverReplaceTheOnesHere)
{
    struct Case
    {
        const char* what;
        bool local;
        bool downloadedDeleted;
        Outcome expected;
    };
    const Case cases[] = {
        {"newer on the service", true, false, Outcome::Kept},
        {"unknown here", false, false, Outcome::Absent},
        {"unknown here and deleted", false, true, Outcome::Absent},
        {"deleted on the service", true, true, Outcome::Removed},
    };
    const CBlowfish otherKey(std::string_view("the old password"));
    auto foreign = [&](const std::string& text) {
        const auto bytes = otherKey.EncryptString(text);
        return UserBytes(bytes.data(), static_cast<int>(bytes.size()));
    };
    const std::string log = home.Base() + "/Vellkeeper";
    SetLogProgramPath(log);
    Prefs()->SetSyncTime(100, true);
    CTypesList types;
    CCategoryList categories;
    CRecordList records;
    std::int32_t n = 0;
    for (const Case& c : cases) {
        ++n;
        if (c.local) {
            auto* type = new CTypeItem();
            type->SetUID(Uid(n));
            type->SetNameText("local");
            type->SetTimeStamp(40);
            type->SetSynced(true);
            ASSERT_TRUE(Wallet()->AddType(type));
            auto* category = new CCategoryItem();
            category->SetUID(Uid(100 + n));
            category->SetNameText("local");
            category->SetTimeStamp(40);
            category->SetSynced(true);
            ASSERT_TRUE(Wallet()->AddCategory(category));
            CRecord* record = AddRecord(n, "local", 40);
            record->SetSynced(true);
            ASSERT_TRUE(Wallet()->UpdateRecord(record));
        }
        auto* type = new CTypeItem();
        type->SetUID(Uid(n));
        type->SetName(foreign("server"));
        for (int l = 0; l < CTypeItem::kFieldCount; ++l)
            type->SetFieldLabel(l, foreign("label"));
        type->SetTimeStamp(50);
        type->SetDeleted(c.downloadedDeleted);
        type->SetSynced(true);
        types.AddItem(type);
        auto* category = new CCategoryItem();
        category->SetUID(Uid(100 + n));
        category->SetName(foreign("server"));
        category->SetTimeStamp(50);
        category->SetDeleted(c.downloadedDeleted);
        category->SetSynced(true);
        categories.AddItem(category);
        auto* record = new CRecord();
        record->SetUID(Uid(n));
        record->SetDUID(n);
        // One text of the record is enough to give it away.
        record->SetValue(0, UserBytes("server"));
        record->SetNotes(foreign("server notes"));
        record->SetTimeStamp(50);
        record->SetDeleted(c.downloadedDeleted);
        record->SetSynced(true);
        records.AddItem(record);
    }
    ASSERT_TRUE(Cloud().MergeTypes(types));
    ASSERT_TRUE(Cloud().MergeCategories(categories));
    ASSERT_TRUE(Cloud().MergeRecords(records));
    SetLogProgramPath({});
    Reopen();

    n = 0;
    for (const Case& c : cases) {
        ++n;
        SCOPED_TRACE(c.what);
        const auto* type = static_cast<CTypeItem*>(Wallet()->GetTypesList().FindByUID(Uid(n)));
        const auto* category = static_cast<CCategoryItem*>(Wallet()->GetCategoryList().FindByUID(Uid(100 + n)));
        const CRecord* record = FindRecord(n);
        const std::vector<const CBaseItem*> items = {type, category, record};
        const std::vector<std::string> texts = {type ? Text(type->GetName()) : "",
                                                category ? Text(category->GetName()) : "",
                                                record ? Title(*record) : ""};
        for (std::size_t i = 0; i < items.size(); ++i) {
            const Outcome outcome = Observe(
                [&] { return items[i] ? Seen{true, texts[i], items[i]->IsDeleted()} : Seen{false, "", false}; },
                c.local);
            EXPECT_STREQ(Name(outcome), Name(c.expected)) << "item kind " << i;
            if (outcome == Outcome::Kept) {
                EXPECT_EQ(texts[i], "local");
                EXPECT_FALSE(items[i]->IsSynced()) << "it goes up again under this key";
            }
        }
    }
    std::ifstream in(log + ".log");
    const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("record 1 "), std::string::npos) << logged;
    EXPECT_NE(logged.find("category " + CUID::FormatHex(Uid(101))), std::string::npos) << logged;
    EXPECT_EQ(logged.find("server"), std::string::npos);
}

// Texts of this key that hold control bytes: longer than a block, or a
// one-block one in its sealed form, each is taken alone; a one-block
// one as wallets stored them before that form is taken beside another text
// of the item that is this key's, alone it is too like another key's noise.
// The same texts of another key never are.
TEST_F(MergeTest, TextsWithControlBytesAreTakenWhenTheyAreThisKeys)
{
    const auto mine = GetDatabaseCipher();
    const CBlowfish other(std::string_view("the old password"));
    const auto sealed = [](const CBlowfish& key, const std::string& text) {
        const auto bytes = key.EncryptString(text);
        return UserBytes(bytes.data(), static_cast<int>(bytes.size()));
    };
    const auto twoBlocks = [](const CBlowfish& key, const std::string& text) {
        const auto one = key.EncryptString(text);
        std::vector<std::uint8_t> two;
        EXPECT_TRUE(key.SealTwoBlocks(one.data(), one.size(), two)) << text;
        return UserBytes(two.data(), static_cast<int>(two.size()));
    };
    struct Case
    {
        const char* what;
        UserBytes title;
        UserBytes notes;
        bool taken;
    };
    const Case cases[] = {
        {"several blocks", sealed(*mine, "a line\vand a page\f\x1b[0m"), {}, true},
        {"one block in two", twoBlocks(*mine, "Ti\vtle"), {}, true},
        {"one block beside notes", sealed(*mine, "Ti\vtle"), sealed(*mine, "plain notes"), true},
        {"one block alone", sealed(*mine, "Ti\vtle"), {}, false},
        {"another key's, several blocks", sealed(other, "a line\vand a page\f\x1b[0m"), {}, false},
        {"another key's, one block in two", twoBlocks(other, "Ti\vtle"), {}, false},
        {"another key's, beside notes", sealed(other, "Ti\vtle"), sealed(other, "plain notes"), false},
        // Bytes that are no UTF-8 (Latin-1) have nothing but their padding
        // to show: sealed they are taken alone, stored as before only beside
        // a text taken alone.
        {"no UTF-8, sealed", twoBlocks(*mine, "Caf\xE9 cr\xE8me br\xFBl\xE9" "e"), {}, true},
        {"no UTF-8, one block sealed", twoBlocks(*mine, "\xE9"), {}, true},
        {"no UTF-8 beside notes", sealed(*mine, "Caf\xE9 cr\xE8me br\xFBl\xE9" "e"), sealed(*mine, "plain notes"), true},
        {"no UTF-8 alone", sealed(*mine, "Caf\xE9 cr\xE8me br\xFBl\xE9" "e"), {}, false},
        {"no UTF-8 beside a one-block control text", sealed(*mine, "Caf\xE9"), sealed(*mine, "Ti\vtle"), false},
        {"another key's, no UTF-8 sealed", twoBlocks(other, "Caf\xE9 cr\xE8me"), {}, false},
        {"another key's, no UTF-8 beside notes", sealed(other, "Caf\xE9"), sealed(other, "plain notes"), false},
    };
    Prefs()->SetSyncTime(100, true);
    CRecordList records;
    std::int32_t n = 0;
    for (const Case& c : cases) {
        auto* record = new CRecord();
        record->SetUID(Uid(++n));
        record->SetDUID(n);
        record->SetValue(0, c.title);
        record->SetNotes(c.notes);
        record->SetTimeStamp(50);
        record->SetSynced(true);
        records.AddItem(record);
    }
    ASSERT_TRUE(Cloud().MergeRecords(records));
    Reopen();
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CRecord* record = FindRecord(++n);
        EXPECT_EQ(record != nullptr, c.taken);
        if (record && c.taken) {
            EXPECT_EQ(Title(*record), mine->DecryptText(c.title.Data(), static_cast<std::size_t>(c.title.Length())));
        }
    }
}

// A record here that the service sends with the texts it has is the same
// item. This computer's own copy coming back (its stamp one higher, as the
// diff is asked for from a second earlier) leaves it as it is, a later edit
// here still beating the stamp it had; a copy of the same stamp while it is
// not sent here (a computer that took another's password change over holds
// everything unsent) makes it synced, so it does not go up again.
TEST_F(MergeTest, ACopyWithTheTextsHereIsTheSameItem)
{
    struct Case
    {
        const char* what;
        std::int32_t localStamp;
        bool synced;
        std::int32_t downloadedStamp;
        std::int32_t stampAfter;
        bool syncedAfter;
    };
    const Case cases[] = {
        {"own copy back", 50, true, 51, 50, true},
        {"own copy back, not confirmed yet: it goes up again", 50, false, 51, 50, false},
        {"same stamp, not sent here", 51, false, 51, 51, true},
    };
    Prefs()->SetSyncTime(100, true);
    CRecordList downloaded;
    std::int32_t id = 0;
    for (const Case& c : cases) {
        CRecord* mine = AddRecord(++id, "the same", c.localStamp);
        mine->SetSynced(c.synced);
        ASSERT_TRUE(Wallet()->UpdateRecord(mine));
        auto* record = new CRecord();
        record->SetUID(Uid(id));
        record->SetDUID(id);
        record->SetValue(0, UserBytes("the same"));
        record->SetTimeStamp(c.downloadedStamp);
        record->SetSynced(true);
        downloaded.AddItem(record);
    }
    ASSERT_TRUE(Cloud().MergeRecords(downloaded));
    Reopen();
    id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CRecord* record = FindRecord(++id);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetTimeStamp(), c.stampAfter);
        EXPECT_EQ(record->IsSynced(), c.syncedAfter);
    }
}

// A category (or type) whose one text is a one-block name with a control
// byte, as earlier versions and other clients stored it, comes when a record
// of this key links to it, in the same download or already here; alone it
// does not (too like another key's noise), nor does another key's name
// linked so. A record never loses the category it names because that
// category was not taken: it keeps the identifier and links once the
// category comes.
TEST_F(MergeTest, ALinkVouchesForAOneBlockNameAndIsNeverLost)
{
    const auto mine = GetDatabaseCipher();
    const CBlowfish other(std::string_view("the old password"));
    const auto sealed = [](const CBlowfish& key, const std::string& text) {
        const auto bytes = key.EncryptString(text);
        return UserBytes(bytes.data(), static_cast<int>(bytes.size()));
    };
    struct Case
    {
        const char* what;
        UserBytes name;
        bool recordInDownload;  // else already in the wallet, or none
        bool recordHere;
        bool taken;
    };
    const Case cases[] = {
        {"linked by a downloaded record", sealed(*mine, "a\vb"), true, false, true},
        {"linked by a record here", sealed(*mine, "Pg\fup"), false, true, true},
        {"escape, linked", sealed(*mine, "\x1b[0m"), true, false, true},
        {"alone", sealed(*mine, "a\vb"), false, false, false},
        {"another key's, linked", sealed(other, "a\vb"), true, false, false},
    };
    Prefs()->SetSyncTime(100, true);
    CTypesList types;
    CCategoryList categories;
    CRecordList records;
    std::int32_t n = 0;
    for (const Case& c : cases) {
        ++n;
        auto* category = new CCategoryItem();
        category->SetUID(Uid(100 + static_cast<std::uint32_t>(n)));
        category->SetName(c.name);
        category->SetTimeStamp(50);
        category->SetSynced(true);
        categories.AddItem(category);
        if (c.recordHere) {
            CRecord* here = AddRecord(n, "here");
            here->SetCategoryUID(category->GetUID());
            ASSERT_TRUE(Wallet()->UpdateRecord(here));
        }
        if (c.recordInDownload) {
            auto* record = new CRecord();
            record->SetUID(Uid(static_cast<std::uint32_t>(n)));
            record->SetDUID(n);
            record->SetValue(0, UserBytes("Filed"));
            record->SetCategoryUID(category->GetUID());
            record->SetTimeStamp(50);
            record->SetSynced(true);
            records.AddItem(record);
        }
    }
    ASSERT_TRUE(Cloud().MergeDownload(types, categories, records, nullptr, nullptr));
    Reopen();
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        const CUID uid = Uid(100 + static_cast<std::uint32_t>(n));
        const auto* category = static_cast<CCategoryItem*>(Wallet()->GetCategoryList().FindByUID(uid));
        EXPECT_EQ(category != nullptr, c.taken);
        if (category) {
            EXPECT_EQ(Text(category->GetName()), mine->DecryptText(c.name.Data(), 8));
        }
        if (const CRecord* record = FindRecord(n)) {
            EXPECT_EQ(record->GetCategoryUID(), uid) << "the record keeps its category";
            EXPECT_EQ(record->GetCategory(), category);
        }
    }

    // The category the record names comes readable later (sent again in its
    // two-block form): the record, which kept its identifier, links to it.
    const CUID waiting = Uid(105);
    ASSERT_NE(FindRecord(5), nullptr);
    ASSERT_EQ(FindRecord(5)->GetCategory(), nullptr);
    CCategoryList again;
    auto* category = new CCategoryItem();
    category->SetUID(waiting);
    const auto one = mine->EncryptString("a\vb");
    std::vector<std::uint8_t> two;
    ASSERT_TRUE(mine->SealTwoBlocks(one.data(), one.size(), two));
    category->SetName(Bytes(two.data(), static_cast<int>(two.size())));
    category->SetTimeStamp(60);
    again.AddItem(category);
    ASSERT_TRUE(Cloud().MergeCategories(again));
    {
        const auto lock = Wallet()->LockItems();
        ASSERT_NE(FindRecord(5)->GetCategory(), nullptr) << "linked in memory at once";
        EXPECT_EQ(FindRecord(5)->GetCategory()->GetUID(), waiting);
    }
    Reopen();
    ASSERT_NE(FindRecord(5)->GetCategory(), nullptr);
    EXPECT_EQ(Text(FindRecord(5)->GetCategory()->GetName()), "a\vb");
}

// The security figures of the web logins: duplicates, weak and old
// passwords, kept as identifiers that survive removals and re-checks.
#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <unordered_map>

#include "support/WalletObjectFixture.h"

namespace {

using WebLoginAnalysis = vktest::WalletObjectTest;

QString DaysAgo(int days)
{
    return QLocale(QLocale::English).toString(QDate::currentDate().addDays(-days), "MMMM dd, yyyy");
}

} // namespace

TEST_F(WebLoginAnalysis, DuplicateWeakAndOldPasswordsOfWebLoginsOnly)
{
    auto wallet = Wallet();
    ASSERT_TRUE(wallet->SetPassword("analysis key 1"));
    ASSERT_TRUE(wallet->CreateDefaultContent());
    CTypeItem* logins = TypeNamed(*wallet, "Web Logins");
    auto* lowerCase = new CTypeItem;
    lowerCase->SetNameText("web logins");
    ASSERT_TRUE(wallet->AddType(lowerCase));

    struct Row
    {
        const char* title;
        CTypeItem* type;
        const char* password;
        QString date;
        bool deleted = false;
    };
    const QString yesterday = DaysAgo(1);
    const Row rows[] = {
        {"A", logins, "alpha123", yesterday},
        {"B", logins, "alpha123", DaysAgo(400)},
        {"C", logins, "Alpha123", yesterday}, // differs only in case: no duplicate
        {"D", logins, "letters", yesterday},  // no digit
        {"E", logins, "123456", ""},          // no letter; no date counts as old
        {"F", logins, "ab1c2", "not a date"}, // five bytes; an unreadable date is not old
        {"G", logins, "", yesterday},         // empty passwords are weak and alike
        {"H", logins, "", yesterday},
        {"I", logins, "alpha123", DaysAgo(900), true},
        {"J", lowerCase, "alpha123", DaysAgo(900)},
        {"K", TypeNamed(*wallet, "Bank Accounts"), "x", DaysAgo(900)},
    };
    std::vector<CRecord*> records;
    for (const Row& row : rows) {
        CRecord* record = NewRecord(row.type, row.title, row.password, row.date);
        record->SetUID(CUID::New());
        record->SetDUID(1001 + static_cast<std::int32_t>(records.size()));
        record->SetDeleted(row.deleted);
        records.push_back(record);
    }
    ASSERT_TRUE(wallet->AddRecords(records, true));
    std::unordered_map<CUID, std::string, CUIDHash> title;
    for (CRecord* r : records)
        title[r->GetUID()] = r->GetValueText(0).toStdString();
    const auto names = [&](const std::vector<CUID>& ids) {
        std::string out;
        for (const CUID& id : ids)
            out += title.count(id) ? title[id] : "?";
        return out;
    };

    wallet->AnalyzeWebLogins();
    EXPECT_EQ(wallet->GetWebLoginCount(), 8);
    EXPECT_EQ(names(wallet->GetDuplicateRecords()), "GHAB") << "the group formed last comes first";
    EXPECT_EQ(names(wallet->GetWeakRecords()), "DEFGH");
    EXPECT_EQ(names(wallet->GetOldRecords()), "BE");

    // A removed record leaves its identifier behind, which resolves to
    // nothing; the re-check drops the partner that no longer shares.
    CRecord* b = records[1];
    ASSERT_TRUE(wallet->RemoveRecords({b}));
    EXPECT_EQ(names(wallet->GetDuplicateRecords()), "GHAB");
    {
        auto lock = wallet->LockItems();
        const auto live = wallet->ResolveRecords(wallet->GetDuplicateRecords());
        ASSERT_EQ(live.size(), 3u);
        EXPECT_EQ(live[2]->GetValueText(0), "A");
    }
    wallet->FindDuplicatePasswords();
    EXPECT_EQ(names(wallet->GetDuplicateRecords()), "GH");
    wallet->FindOldPasswords();
    EXPECT_EQ(names(wallet->GetOldRecords()), "E");

    // Re-checks only drop: a deleted partner, a strengthened password, a
    // date that is recent now.
    records[7]->SetDeleted(true);
    records[3]->SetValueText(2, "strong99");
    records[4]->SetValueText(CRecord::kDateModifiedValue, yesterday);
    wallet->FindDuplicatePasswords();
    wallet->FindWeakPasswords();
    wallet->FindOldPasswords();
    EXPECT_EQ(names(wallet->GetDuplicateRecords()), "");
    EXPECT_EQ(names(wallet->GetWeakRecords()), "EFG");
    EXPECT_EQ(names(wallet->GetOldRecords()), "");

    // A reload frees every record; the results stay plain identifiers.
    ASSERT_EQ(wallet->Load(), 0);
    EXPECT_EQ(wallet->GetWebLoginCount(), 0);
    EXPECT_TRUE(wallet->GetWeakRecords().empty());
}

TEST(WebLoginPasswords, WeakUnlessSixBytesWithALetterAndADigit)
{
    struct Case
    {
        const char* password;
        bool weak;
    };
    for (const Case& c : {Case{"", true}, Case{"a1b2c", true}, Case{"a1b2c3", false}, Case{"abcdefgh", true},
                          Case{"12345678", true}, Case{"Z9!!!!", false},
                          Case{"\xC3\xA9\xC3\xA9"
                               "1a",
                               false},
                          Case{"\xC3\xA9\xC3\xA9\xC3\xA9"
                               "1",
                               true}})
        EXPECT_EQ(CWebLoginAnalysis::IsWeakPassword(c.password), c.weak) << c.password;
}

// The cached list of cloud backups (key58) read back into its lists.
#include <gtest/gtest.h>

#include "support/WalletObjectFixture.h"

namespace {

using BackupList = vktest::WalletObjectTest;

// What one call of ParseBackupList returned and filled in. The lists run in parallel, but ids
// starts with a seeded entry, so ids[i + 1] belongs to times[i] and records[i].
struct Parsed
{
    bool ok = false;
    std::vector<std::string> ids, times, records;
    std::string locked = "<unset>";
};

Parsed Parse(const QString& reply)
{
    // The parser takes no reply as an argument; it reads the one cached in the preferences. Each
    // call replaces the reply of the call before.
    CAppPrefMgr::GetInstance()->GetPrefs()->SetCachedBackupList(reply);
    Parsed p;
    p.ids = {"kept"};
    p.ok = CUtilities::GetInstance()->ParseBackupList(p.ids, p.times, p.records, p.locked);
    return p;
}

} // namespace

TEST_F(BackupList, ReadsEachBackupAndRefusesWhatIsNotTheReply)
{
    // One record count is a JSON string and the other a number; both must come out as text.
    const QString two = R"({"bkupList":{"backups":"2","lastBackupTime":"1700000000","lockedFileId":"77",
        "0":{"fid":"77","ts":"1699990000","recs":"12"},"1":{"fid":"78","ts":"1700000000","recs":13}}})";
    Parsed p = Parse(two);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.ids, (std::vector<std::string>{"kept", "77", "78"})) << "the lists are appended to";
    EXPECT_EQ(p.times, (std::vector<std::string>{"1699990000", "1700000000"}));
    EXPECT_EQ(p.records, (std::vector<std::string>{"12", "13"}));
    EXPECT_EQ(p.locked, "77");

    struct Case
    {
        const char* what;
        QString reply;
        bool ok;
    };
    // A count of 0, or one that is no number, means no backups and succeeds without the other
    // fields. From one backup on, the last backup time, the locked id and every announced entry
    // must be there.
    const Case cases[] = {
        {"no reply kept", "", false},
        {"not JSON", "<html>busy</html>", false},
        {"no backup list", R"({"status":1})", false},
        {"no backups at all", R"({"bkupList":{"backups":"0"}})", true},
        {"a count that is no number", R"({"bkupList":{"backups":"none"}})", true},
        {"no time of the last backup", R"({"bkupList":{"backups":"1","lockedFileId":"",
            "0":{"fid":"1","ts":"2","recs":"3"}}})",
         false},
        {"no locked id", R"({"bkupList":{"backups":"1","lastBackupTime":"5",
            "0":{"fid":"1","ts":"2","recs":"3"}}})",
         false},
        {"three said, two there", R"({"bkupList":{"backups":"3","lastBackupTime":"5","lockedFileId":"",
            "0":{"fid":"1","ts":"2","recs":"3"},"1":{"fid":"4","ts":"5","recs":"6"}}})",
         false},
        {"a backup without its count", R"({"bkupList":{"backups":"1","lastBackupTime":"5","lockedFileId":"",
            "0":{"fid":"1","ts":"2"}}})",
         false},
    };
    for (const Case& c : cases) {
        p = Parse(c.reply);
        EXPECT_EQ(p.ok, c.ok) << c.what;
        // All or nothing: with three backups announced and two present, even the two complete ones
        // are not handed out.
        EXPECT_EQ(p.ids, std::vector<std::string>{"kept"}) << c.what << ": nothing appended";
        EXPECT_TRUE(p.times.empty() && p.records.empty()) << c.what;
    }
}

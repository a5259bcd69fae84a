// The fake service run standalone (make run) keeps each account's synced
// wallet across restarts, binary attachment and icon bytes included.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "FakeCloudSync.h"

TEST(FakeSyncStateTest, SyncedWalletsSurviveARestartOfTheService)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("accounts.json.sync").toStdString();
    // The length is given because the literal holds a zero byte: without it the string would end
    // after its first four bytes.
    const std::string binary("\x89PNG\0\r\n\xff", 8);
    {
        // The block ends the first store before another opens the same path, as a restart would.
        peers::FakeSyncStore store(path);
        store.Update("Someone@Example.org", [&](peers::FakeSyncAccount& a) {
            a.types["1234ABCD00000001"] = {{"VUlE", "TkFNRQ=="}, {}, true, 5};
            a.records[7] = {{"cell"}, {"", "field"}, false, 6};
            a.attachments[7] = {"key", "name", "time", binary, 8};
            a.icons[1001] = {binary, 9};
        });
    }
    peers::FakeSyncStore again(path);
    // Asked for in lower case though stored with capitals: both spellings must reach one account.
    const peers::FakeSyncAccount a = again.Get("someone@example.org");
    ASSERT_EQ(a.types.count("1234ABCD00000001"), 1u);
    EXPECT_EQ(a.types.at("1234ABCD00000001").cells, (std::vector<std::string>{"VUlE", "TkFNRQ=="}));
    EXPECT_TRUE(a.types.at("1234ABCD00000001").deleted);
    EXPECT_EQ(a.types.at("1234ABCD00000001").storedAt, 5);
    ASSERT_EQ(a.records.count(7), 1u);
    // The empty first cell must come back too, or "field" would move to index 0.
    EXPECT_EQ(a.records.at(7).fieldCells, (std::vector<std::string>{"", "field"}));
    EXPECT_EQ(a.attachments.at(7).bytes, binary);
    EXPECT_EQ(a.attachments.at(7).nameCell, "name");
    EXPECT_EQ(a.icons.at(1001).bytes, binary);
    EXPECT_EQ(a.icons.at(1001).storedAt, 9);
}

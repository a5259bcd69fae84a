// The dashboard's statistics request against the fake service: the month
// window on a fixed clock, the stale flag, what is kept of the reply, and
// the service's answer from the account's own synced records.
#include "CloudFixture.h"

#include <boost/property_tree/json_parser.hpp>

#include <ctime>

#include "cloud/DashboardMonths.h"

using namespace cloudtest;

namespace {

constexpr const char* kEmail = "dash@example.org";
constexpr const char* kPassword = "dash pass 7";

// Noon UTC of a day, the same calendar day in every time zone of the world
// but the farthest east.
std::time_t Noon(int year, int month, int day)
{
    // struct tm counts years from 1900 and months from 0, so 2025-06-15 becomes 125, 5, 15. timegm
    // reads the fields as UTC, where mktime would apply the local zone.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    return timegm(&t);
}

class DashboardRecordsTest : public CloudTest
{
protected:
    // Signs in first because the dashboard request carries the session cookie, then clears the log
    // so that the login does not count. With the stale flag set, a test's first request asks with
    // refresh 1.
    void SetUp() override
    {
        CloudTest::SetUp();
        AddAccount(kEmail, kPassword);
        wallet->key1 = QString::fromLatin1(kEmail);
        ASSERT_EQ(Cloud().Login(QString::fromLatin1(kPassword)), 1);
        service.ClearRequests();
        GetAppState()->m_bDashboardStale = true;
        Prefs()->SetCachedDashboardRecords(QString());
    }
    // The clock and the script hook are replaced by empty functions and the flag is set back, so
    // that nothing a test installed acts on the next one. The base teardown comes last, after the
    // service has been used here.
    void TearDown() override
    {
        cloud::SetDashboardClock({});
        service.Sync().SetScriptHook({});
        GetAppState()->m_bDashboardStale = true;
        CloudTest::TearDown();
    }

    // The decoded members of the last dashboard request.
    struct SSent {
        std::string user, from, to, refresh;
    };
    // The account name uses the built-in key encoding and the other three plain Base64, so they
    // need different decoders. Taking the newest request lets a test call the client repeatedly
    // without clearing the log.
    SSent LastSent()
    {
        const auto requests = service.RequestsTo("dashboardRecords.php");
        EXPECT_FALSE(requests.empty());
        if (requests.empty())
            return {};
        boost::property_tree::ptree tree;
        std::istringstream in(requests.back().body);
        boost::property_tree::read_json(in, tree);
        SSent sent;
        peers::DecodeBuiltin(tree.get<std::string>("userName"), sent.user);
        peers::Base64Decode(tree.get<std::string>("dateFrom"), sent.from);
        peers::Base64Decode(tree.get<std::string>("dateTo"), sent.to);
        peers::Base64Decode(tree.get<std::string>("refresh"), sent.refresh);
        return sent;
    }
};

}  // namespace

TEST_F(DashboardRecordsTest, AsksForTheTwelveMonthsEndingWithTheCurrentOne)
{
    struct Case {
        int year, month, day;
        const char* from;
        const char* to;
    };
    // The window opens 11 months before the current month: June 2025 goes back to 2024-07, January
    // 2025 to 2024-02. December is the one row that stays within a single year, and the last row
    // starts from a leap day.
    const Case cases[] = {
        {2025, 6, 15, "2024-07", "2025-06"},
        {2025, 12, 3, "2025-01", "2025-12"},
        {2025, 1, 20, "2024-02", "2025-01"},
        {2024, 2, 29, "2023-03", "2024-02"},
    };
    for (const Case& c : cases) {
        const std::time_t when = Noon(c.year, c.month, c.day);
        cloud::SetDashboardClock([when] { return when; });
        EXPECT_EQ(Cloud().GetDashboardRecords(), 1);
        const SSent sent = LastSent();
        EXPECT_EQ(sent.from, c.from) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(sent.to, c.to) << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST_F(DashboardRecordsTest, SendsTheRequestFrameWithTheWalletsAccountName)
{
    // KEY1 names the account, not the e-mail of the preferences.
    CAppPrefMgr::GetInstance()->SetAccountEmail(QStringLiteral("someone.else@example.org"));
    cloud::SetDashboardClock([] { return Noon(2025, 6, 15); });
    EXPECT_EQ(Cloud().GetDashboardRecords(), 1);
    const auto r = OnlyRequest("dashboardRecords.php");
    EXPECT_EQ(r.target, "/personal/webclient/sync/dashboardRecords.php");
    // refresh is 1 because SetUp marked the dashboard stale.
    EXPECT_EQ(r.body, "{\"userName\":\"" + E(kEmail) + "\",\"dateFrom\":\"" + B("2024-07") + "\",\"dateTo\":\"" +
                          B("2025-06") + "\",\"refresh\":\"" + B("1") + "\"}");
    EXPECT_EQ(r.Header("Cookie"), GetAppState()->GetSessionCookie());
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));
    EXPECT_TRUE(ui->messages.empty());
    EXPECT_GT(ui->waits.load(), 0);
}

TEST_F(DashboardRecordsTest, TheStaleFlagGoesOutOnceAndSurvivesWhatDidNotSucceed)
{
    // A failed exchange, a refusal and a reply that cannot be read keep the
    // flag and the stored reply; each answers as the statistics worker reads
    // it: the exchange's own result for a reply without a status (-10) or
    // with the service's "access denied" (-2), 0 for a status it cannot use.
    Prefs()->SetCachedDashboardRecords(QStringLiteral("{\"intStatus\":1,\"r\":\"9\"}"));
    service.FailOnce("dashboardRecords.php", peers::FakeFailure::Http500);
    EXPECT_LE(Cloud().GetDashboardRecords(), 0);
    // The row with a status but no intStatus gives 0, while the one with neither gives -10. Every
    // row expects 0 or less, so none counts as success.
    const std::pair<const char*, int> replies[] = {
        {R"({"intStatus":0})", 0},
        {"<html>busy</html>", -10},
        {R"({"r":"1"})", -10},
        {"<html><h1>Access Denied</h1></html>", -2},
        {R"({"status":1,"note":"no intStatus"})", 0},
        {R"({"intStatus":"yes"})", 0},
    };
    for (const auto& [text, expected] : replies) {
        service.QueueReply("dashboardRecords.php", Json(text));
        EXPECT_EQ(Cloud().GetDashboardRecords(), expected) << text;
    }
    const auto tries = service.RequestsTo("dashboardRecords.php");
    // One failed exchange plus six queued replies: nothing is retried, and the failed one was
    // recorded too.
    ASSERT_EQ(tries.size(), 7u);
    for (const auto& r : tries)
        EXPECT_NE(r.body.find("\"refresh\":\"" + B("1") + "\""), std::string::npos);
    EXPECT_TRUE(GetAppState()->m_bDashboardStale.load());
    EXPECT_EQ(Prefs()->GetCachedDashboardRecords(), QStringLiteral("{\"intStatus\":1,\"r\":\"9\"}"));

    // Success clears it: the next request asks with "0".
    EXPECT_EQ(Cloud().GetDashboardRecords(), 1);
    EXPECT_FALSE(GetAppState()->m_bDashboardStale.load());
    EXPECT_EQ(Cloud().GetDashboardRecords(), 1);
    EXPECT_EQ(LastSent().refresh, "0");

    // A change marked while a request is under way is not lost.
    service.Sync().SetScriptHook([](const std::string& script) {
        if (script == "dashboardRecords.php")
            GetAppState()->m_bDashboardStale = true;
    });
    // The flag is clear when this request starts, so it asks with 0, and the hook sets it during
    // the exchange. If the client cleared the flag only after the reply had come, that mark would
    // be wiped.
    EXPECT_EQ(Cloud().GetDashboardRecords(), 1);
    EXPECT_EQ(LastSent().refresh, "0");
    EXPECT_TRUE(GetAppState()->m_bDashboardStale.load());
}

TEST_F(DashboardRecordsTest, KeepsAnyNonZeroStatusReplyWhole)
{
    // Status 2 is a success as well, and the call returns 1, not the status itself. The 400 months
    // run from 3000-01 down to 2601-01, which makes the reply several thousand characters long; it
    // has to be stored uncut.
    std::string big = "{\"intStatus\":2,\"r\":\"3\",\"c\":\"2\",\"t\":\"1\",\"m\":12,\"h\":{";
    for (int i = 0; i < 400; ++i)
        big += (i ? ",\"" : "\"") + std::to_string(3000 - i) + "-01\":" + std::to_string(i);
    big += "}}";
    service.QueueReply("dashboardRecords.php", Json(big));
    EXPECT_EQ(Cloud().GetDashboardRecords(), 1);
    EXPECT_EQ(Prefs()->GetCachedDashboardRecords().toStdString(), big);
    EXPECT_GT(big.size(), 259u);
}

TEST_F(DashboardRecordsTest, OfflineSendsNothing)
{
    online = false;
    // The flag is kept, so the refresh is still due once online. No message appears here, unlike
    // the two-factor calls, which show 32792 when offline.
    EXPECT_EQ(Cloud().GetDashboardRecords(), 0);
    EXPECT_TRUE(service.RequestsTo("dashboardRecords.php").empty());
    EXPECT_TRUE(GetAppState()->m_bDashboardStale.load());
    EXPECT_TRUE(ui->messages.empty());
}

TEST_F(DashboardRecordsTest, TheServiceAnswersFromTheAccountsSyncedRecords)
{
    // 31 July 2024 is the last day of the oldest month in the window, and 30 June 2024 lies just
    // before it.
    const long june = Noon(2025, 6, 10), may = Noon(2025, 5, 2), lastJuly = Noon(2024, 7, 31),
               tooOld = Noon(2024, 6, 30);
    service.Sync().Update(kEmail, [&](peers::FakeSyncAccount& a) {
        a.types["0000000000000001"].storedAt = june;
        a.types["0000000000000002"].storedAt = june;
        a.types["0000000000000003"] = {{}, {}, true, june};
        a.categories["00000000000000A1"].storedAt = may;
        const std::pair<long, bool> records[] = {{june, false}, {june, false}, {june, true},  {may, false},
                                                 {lastJuly, false}, {tooOld, false}};
        std::uint32_t id = 1;
        for (const auto& [at, deleted] : records)
            a.records[id++] = {{}, {}, deleted, at};
    });
    cloud::SetDashboardClock([] { return Noon(2025, 6, 15); });
    ASSERT_EQ(Cloud().GetDashboardRecords(), 1);

    boost::property_tree::ptree reply;
    std::istringstream in(Prefs()->GetCachedDashboardRecords().toStdString());
    boost::property_tree::read_json(in, reply);
    // Six records less the deleted one. The total also counts the one from June 2024, although the
    // history leaves it out. In the same way the deleted third type is missing from t.
    EXPECT_EQ(reply.get<std::string>("r"), "5");
    EXPECT_EQ(reply.get<std::string>("c"), "1");
    EXPECT_EQ(reply.get<std::string>("t"), "2");
    // A vector keeps the order of the reply, which runs from the newest month to the oldest.
    std::vector<std::pair<std::string, int>> history;
    for (const auto& [month, count] : reply.get_child("h"))
        history.emplace_back(month, count.get_value<int>());
    // Twelve entries come back though only three months in the window have records, so empty
    // months are listed too. June has three records, one of them deleted, which leaves 2.
    ASSERT_EQ(history.size(), 12u);
    EXPECT_EQ(history.front(), (std::pair<std::string, int>{"2025-06", 2}));
    EXPECT_EQ(history[1], (std::pair<std::string, int>{"2025-05", 1}));
    EXPECT_EQ(history.back(), (std::pair<std::string, int>{"2024-07", 1}));
}

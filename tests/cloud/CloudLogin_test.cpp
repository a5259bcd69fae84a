/*
 * Signs in through Login against the fake service and checks the request bytes, the returned code,
 * and what of the reply ends up in the preferences and the application state, above all that a
 * failed sign-in cannot pass for a success stored earlier. Account changes go through the fake, so
 * its answers follow from passwords and flags, while queued replies supply further codes and
 * malformed answers. Closing a session and the content of the log are checked after a real
 * sign-in, because both need the session cookie that Login leaves in the application state.
 */
#include "CloudFixture.h"
#include "core/Log.h"

using namespace cloudtest;

namespace {

class CloudLoginTest : public CloudTest
{
};

}  // namespace

TEST_F(CloudLoginTest, RequestIsSentByteForByteAndTheReplyIsStored)
{
    AddAccount("ab@c.de", "secret12");
    Prefs()->SetSyncTime(1234, true);
    Prefs()->SetSyncMethod(2);
    Prefs()->SetPasswordChanged(1);

    EXPECT_EQ(Cloud().Login(QStringLiteral("secret12")), 1);

    const auto r = OnlyRequest("login.php");
    EXPECT_EQ(r.target, "/personal/webclient/sync/login.php?lastUpdatedTimestamp=1234&passwordChanged=1");
    CUtilities* util = CUtilities::GetInstance();
    const std::string id = Prefs()->GetDeviceId();
    const std::string computer = util->GetComputerName().toStdString();
    // Text goes out in two forms: E for the address, password, platform, version, deviceCode and
    // deviceName, B for the strDevice members. The same device id therefore travels twice, as
    // strDeviceUid in B form and as deviceCode in E form. strDeviceModel is sent empty.
    const std::string expected = "{\"userName\":\"" + E("ab@c.de") + "\", \"password\":\"" + E("secret12") +
                                 "\",\"int2Factor\":\"0\",\"strDeviceUid\":\"" + B(id) + "\",\"strDeviceName\":\"" +
                                 B(computer) + "\",\"strDeviceModel\":\"\",\"strDeviceOs\":\"" + B(util->GetOSName()) +
                                 "\",\"strDeviceOsVer\":\"" + B(util->GetOSVersion()) + "\",\"signinPlatform\":\"" +
                                 E("WD") + "\",\"signinVersion\":\"" + E(util->GetAppVersion().toStdString()) +
                                 "\",\"deviceCode\":\"" + E(id) + "\",\"deviceName\":\"" + E(computer) + "\"}";
    EXPECT_EQ(r.body, expected);
    EXPECT_EQ(E("secret12").size(), 24u);  // 8 characters travel as 16 bytes
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.Header("User-Agent"), "Mozilla/4.0 (Windows; U; Windows Vista;)");
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(expected.size()));
    // SetUp emptied the cookie, and Login has nothing to send before the service has given it one.
    EXPECT_EQ(r.HeaderCount("Cookie"), 0u);

    EXPECT_EQ(Prefs()->GetAuthStatus(), 1);
    EXPECT_EQ(Prefs()->GetSyncMethod(), 1);
    EXPECT_EQ(Prefs()->GetCloudSetupPending(), 1);  // 2 -> 1 means cloud was just chosen
    EXPECT_EQ(CAppPrefMgr::GetInstance()->m_nSyncMethod, 1);
    EXPECT_EQ(Prefs()->GetSyncTime(false), 1700000000);
    const std::string cookie = GetAppState()->GetSessionCookie();
    // rfind with position 0 finds the text only at the very start, so 0 means that the cookie
    // begins with it.
    EXPECT_EQ(cookie.rfind("PHPSESSID=", 0), 0u);
    // PHPSESSID= is 10 characters long; what follows is the session id the service knows.
    EXPECT_EQ(service.SessionEmail(cookie.substr(10)), "ab@c.de");
}

TEST_F(CloudLoginTest, StatusCodesOfTheService)
{
    struct Case
    {
        const char* name;
        std::function<void(peers::FakeAccount&)> account;
        std::string password;
        int code;
    };
    const Case cases[] = {
        {"signed in", [](peers::FakeAccount&) {}, "right", 1},
        {"wrong password", [](peers::FakeAccount&) {}, "wrong", 4},
        {"blocked", [](peers::FakeAccount& a) { a.blocked = true; }, "right", 3},
        {"not confirmed", [](peers::FakeAccount& a) { a.confirmed = false; }, "right", 10},
        {"changed elsewhere",
         [](peers::FakeAccount& a) {
             // The old hash is kept as the previous one, which makes the fake answer 8 instead of
             // the 4 for a plain wrong password.
             a.previousPasswordHash = a.passwordHash;
             a.passwordHash = peers::HashPassword("newer");
         },
         "right", 8},
    };
    for (const auto& c : cases) {
        // A new account for each row, so that a block or an unconfirmed address does not carry
        // over into the next.
        auto account = AddAccount("user@example.com", "right");
        c.account(account);
        service.Accounts().Put(account);
        EXPECT_EQ(Cloud().Login(QString::fromStdString(c.password)), c.code) << c.name;
        // Refusals are stored too, not just a success.
        EXPECT_EQ(Prefs()->GetAuthStatus(), c.code) << c.name;
    }
    CAppPrefMgr::GetInstance()->SetAccountEmail(QStringLiteral("nobody@example.com"));
    EXPECT_EQ(Cloud().Login(QStringLiteral("x")), 7);

    // Codes the fake never makes up come through as they are.
    for (int code : {2, 12, 13, 14, 16}) {
        // The reply has all three members, because auth alone counts as unreadable and its code
        // would be dropped.
        service.QueueReply("login.php", Json("{\"auth\":" + std::to_string(code) +
                                             ",\"syncMethod\":\"1\",\"passwordTime\":\"5\"}"));
        EXPECT_EQ(Cloud().Login(QStringLiteral("x")), code);
    }
}

// Two changes made elsewhere: the service may answer each earlier password
// in any of the ways it is known to, and every answer to a password the
// account once had tells this computer that the account has another one now
// (never a blocked or unknown account, nor a right password).
TEST_F(CloudLoginTest, EveryAnswerToAnEarlierPasswordMeansTheAccountHasAnotherOne)
{
    using peers::EEarlierPasswordAnswer;
    struct Case
    {
        EEarlierPasswordAnswer answer;
        int toPrevious;  // the password before the last change
        int toFirst;     // the one before that
    };
    const Case cases[] = {
        {EEarlierPasswordAnswer::ChangedForPreviousOnly, 8, 4},
        {EEarlierPasswordAnswer::ChangedForAny, 8, 8},
        {EEarlierPasswordAnswer::ChangedAs2ForAny, 2, 2},
        {EEarlierPasswordAnswer::WrongForAny, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        auto account = AddAccount("user@example.com", "first");
        // After both changes "third" is the current password, "second" the previous one and
        // "first" the one before that.
        peers::FakeAccounts::ChangePassword(account, "second");
        peers::FakeAccounts::ChangePassword(account, "third");
        account.earlierPasswordAnswer = c.answer;
        service.Accounts().Put(account);
        EXPECT_EQ(Cloud().Login(QStringLiteral("third")), 1);
        EXPECT_EQ(Cloud().Login(QStringLiteral("second")), c.toPrevious);
        EXPECT_EQ(Cloud().Login(QStringLiteral("first")), c.toFirst);
        // A password the account never had also gives 4, and WrongForAny answers an earlier one
        // the same way, so 4 has to count as another password as well.
        EXPECT_EQ(Cloud().Login(QStringLiteral("never")), 4);
        for (int code : {c.toPrevious, c.toFirst})
            EXPECT_TRUE(CCloudManager::AccountHasOtherPassword(code)) << code;
    }
    // Among these are the failed exchange (-2), a sign-in (1), a blocked account (3), an unknown
    // one (7) and offline mode (9).
    for (int code : {-2, 0, 1, 3, 7, 9, 10, 12, 13, 14, 16})
        EXPECT_FALSE(CCloudManager::AccountHasOtherPassword(code)) << code;
}

TEST_F(CloudLoginTest, EmptyPasswordMeansTheOpenWalletsPassword)
{
    AddAccount("user@example.com", "wallet pass");
    wallet->password = QStringLiteral("wallet pass");
    EXPECT_EQ(Cloud().Login(QString()), 1);
    std::string sent;
    // The password is taken out of the JSON body and decoded; sent holds something to compare only
    // if that worked, hence ASSERT.
    ASSERT_TRUE(peers::DecodeBuiltin(
        [&] {
            boost::property_tree::ptree tree;
            std::istringstream in(OnlyRequest("login.php").body);
            boost::property_tree::read_json(in, tree);
            return tree.get<std::string>("password");
        }(),
        sent));
    EXPECT_EQ(sent, "wallet pass");
}

TEST_F(CloudLoginTest, ALoginThatDidNotReachTheServiceNeverReportsAStoredSuccess)
{
    AddAccount("user@example.com", "right");
    ASSERT_EQ(Cloud().Login(QStringLiteral("right")), 1);  // key40 now holds 1
    service.ClearRequests();

    Prefs()->SetOfflineMode(1);
    // Offline mode stops Login even though the network is there, unlike CheckUser, and gives 9
    // instead of the stored 1.
    EXPECT_EQ(Cloud().Login(QStringLiteral("wrong")), 9);
    Prefs()->SetOfflineMode(0);

    online = false;
    // The stored status is still 1 here, so returning it would make a wrong password look
    // accepted.
    EXPECT_LE(Cloud().Login(QStringLiteral("wrong")), 0);
    online = true;
    EXPECT_TRUE(service.Requests().empty());

    // Unreadable answers: nothing of them is stored.
    Prefs()->SetSyncMethod(3);
    for (const char* reply : {R"({"auth":1})", R"({"status":1})", R"({"auth":"one","syncMethod":"1","passwordTime":"1"})",
                              "<html>Access Denied</html>", "not json at all"}) {
        service.QueueReply("login.php", Json(reply));
        EXPECT_LE(Cloud().Login(QStringLiteral("wrong")), 0) << reply;
    }
    EXPECT_EQ(Prefs()->GetAuthStatus(), 1);
    EXPECT_EQ(Prefs()->GetSyncMethod(), 3);

    service.Stop();
    EXPECT_EQ(Cloud().Login(QStringLiteral("wrong")), -2);
    EXPECT_EQ(Prefs()->GetAuthStatus(), 1);
}

TEST_F(CloudLoginTest, SyncMethodAndTwoFactorIdOfTheReply)
{
    AddAccount("user@example.com", "right");
    struct Case
    {
        int storedMethod;
        std::string reply;
        int method;
        int setupPending;
        // Starts at 5 in each row: a missing or empty int2FactorUid leaves 5, while 77 as a string
        // and 88 as a number are both taken.
        int checkId;
    };
    // "3x" is read up to its first non-digit and gives 3. "0" is stored as it is, while CheckUser
    // leaves the stored method alone for it. In these rows set-up becomes pending only on the way
    // from 2 to 1.
    const Case cases[] = {
        {2, R"({"auth":1,"syncMethod":"1","passwordTime":"9"})", 1, 1, 5},
        {1, R"({"auth":1,"syncMethod":"1","passwordTime":"9"})", 1, 0, 5},
        {1, R"({"auth":1,"syncMethod":"0","passwordTime":"9"})", 0, 0, 5},
        {0, R"({"auth":1,"syncMethod":"3x","passwordTime":"9"})", 3, 0, 5},
        {1, R"({"auth":1,"syncMethod":"1","passwordTime":"9","int2FactorUid":""})", 1, 0, 5},
        {1, R"({"auth":1,"syncMethod":"1","passwordTime":"9","int2FactorUid":"77"})", 1, 0, 77},
        {1, R"({"auth":1,"syncMethod":"1","passwordTime":"9","int2FactorUid":88})", 1, 0, 88},
    };
    for (const auto& c : cases) {
        Prefs()->SetSyncMethod(c.storedMethod);
        Prefs()->SetCloudSetupPending(0);
        Prefs()->SetTwoFactorUid(5);
        service.QueueReply("login.php", Json(c.reply));
        EXPECT_EQ(Cloud().Login(QStringLiteral("right")), 1) << c.reply;
        EXPECT_EQ(Prefs()->GetSyncMethod(), c.method) << c.reply;
        EXPECT_EQ(Prefs()->GetCloudSetupPending(), c.setupPending) << c.reply;
        EXPECT_EQ(Prefs()->GetTwoFactorUid(), c.checkId) << c.reply;
        EXPECT_EQ(Prefs()->GetSyncTime(false), 9);
    }
}

TEST_F(CloudLoginTest, CloseSessionCarriesTheSessionCookieOnce)
{
    AddAccount("user@example.com", "right");
    // ASSERT, because the substr below throws on a cookie shorter than 10 characters.
    ASSERT_EQ(Cloud().Login(QStringLiteral("right")), 1);
    const std::string cookie = GetAppState()->GetSessionCookie();

    EXPECT_EQ(Cloud().CloseSession(), 1);
    const auto r = OnlyRequest("closeSession.php");
    EXPECT_EQ(r.target, "/personal/webclient/sync/closeSession.php");
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.Header("Content-Length"), "0");
    EXPECT_EQ(r.HeaderCount("Cookie"), 1u);
    EXPECT_EQ(r.Header("Cookie"), cookie);
    EXPECT_TRUE(service.SessionEmail(cookie.substr(10)).empty());  // the service ended it

    // Without a connection the request still goes out: there is no test.
    online = false;
    // The session has ended already, and the answer is 1 all the same.
    EXPECT_EQ(Cloud().CloseSession(), 1);
}

TEST_F(CloudLoginTest, FailuresAreLoggedWithoutBodiesCookiesOrPasswords)
{
    const std::string program = home.Base() + "/Vellkeeper";
    // Sends the log into the test's own directory, as this path with .log added.
    SetLogProgramPath(program);
    AddAccount("user@example.com", "Top$ecret-1");
    ASSERT_EQ(Cloud().Login(QStringLiteral("Top$ecret-1")), 1);
    const std::string cookie = GetAppState()->GetSessionCookie();
    // The refusal's body names the address, so a logged body would be caught by the search below.
    service.QueueReply("login.php", peers::FakeReply{403, "Access Denied for user@example.com", {}});
    EXPECT_EQ(Cloud().Login(QStringLiteral("Top$ecret-1")), -2);
    service.Stop();
    EXPECT_EQ(Cloud().SavePassword(QStringLiteral("Top$ecret-1"), QStringLiteral("N3w$ecret"), QString()), 0);
    SetLogProgramPath({});

    const std::string log = vktest::ReadFile(program + ".log");
    // Shows that both failures were logged; without this an empty log would pass the search for
    // secrets.
    EXPECT_NE(log.find("login.php"), std::string::npos);
    EXPECT_NE(log.find("savePassword.php"), std::string::npos);
    // The session id is searched without its PHPSESSID= prefix, the password also in its encrypted
    // form, and "Access" stands for the reply's body.
    for (const std::string& secret : {std::string("Top$ecret-1"), std::string("N3w$ecret"), cookie.substr(10),
                                      std::string("user@example.com"), E("Top$ecret-1"), std::string("Access")})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// The take-over of a password changed elsewhere signs in under it and then
// notes the account's password time as the one this wallet is under: it is
// the sign-in's, never an earlier check's (or none, when the start-up's
// check failed), which would let a backup made under the earlier password
// pass for a current one.
TEST_F(CloudLoginTest, ASignInNotesTheAccountsPasswordTimeForTheTakeOver)
{
    AddAccount("ab@c.de", "secret12");
    // Moves the time away from the 1700000000 that AddAccount gives, so the value asserted below
    // is not the default.
    ASSERT_TRUE(service.Accounts().Update("ab@c.de", [](peers::FakeAccount& a) { a.passwordTime = 1700000500; }));
    // No time known, an earlier one, and one that is already right.
    for (const std::int32_t before : {0, 1700000100, 1700000500}) {
        SCOPED_TRACE(before);
        GetAppState()->m_nPasswordTime = before;
        Prefs()->SetSyncTime(before, false);
        EXPECT_EQ(Cloud().Login(QStringLiteral("secret12")), 1);
        EXPECT_EQ(GetAppState()->m_nPasswordTime.load(), 1700000500);
        Prefs()->SetSyncTime(static_cast<int>(GetAppState()->m_nPasswordTime), false);  // as the take-over writes
        EXPECT_EQ(Prefs()->GetSyncTime(false), 1700000500);
    }
    // An answer without a time leaves what was known.
    GetAppState()->m_nPasswordTime = 1700000500;
    // An empty passwordTime still makes a readable reply, so the sign-in succeeds.
    service.QueueReply("login.php", Json(R"({"auth":1,"syncMethod":"1","passwordTime":""})"));
    EXPECT_EQ(Cloud().Login(QStringLiteral("secret12")), 1);
    EXPECT_EQ(GetAppState()->m_nPasswordTime.load(), 1700000500);
}

/*
 * Runs the two-factor sign-in of the cloud client against the fake service. The fixture sets up an
 * account on the service and the matching preferences; Login then obtains a check id, and
 * VerifyTwoFactorCode sends that id with a code, or RecreateTwoFactor replaces it. The id and the
 * verified flag are kept in the preferences, which the calls share. Queued replies take the place
 * of the service's own answer where a test needs an odd one.
 */
#include "CloudFixture.h"

using namespace cloudtest;

namespace {

class TwoFactorTest : public CloudTest
{
protected:
    // An account with two-factor checks, known to this desktop as such.
    void SetUpTwoFactorAccount()
    {
        // A local copy, so the changed flag reaches the service only through Put.
        auto account = AddAccount("user@example.com", "pw");
        account.twoFactorEnabled = true;
        service.Accounts().Put(account);
        Prefs()->SetTwoFactorEnabled(1);
        Prefs()->SetTwoFactorVerified(0);
        Prefs()->SetAccountUuid(QString::fromStdString(account.uuid));
    }

    // Takes the last six characters of the newest mail as the code, so the text must be at least
    // that long. The early return is needed because EXPECT_FALSE does not stop the function.
    std::string LastMailedCode()
    {
        const auto mail = service.SentMail();
        EXPECT_FALSE(mail.empty());
        if (mail.empty())
            return {};
        const std::string& text = mail.back().second;
        return text.substr(text.size() - 6);
    }

    // Returns the member as it was sent, without decoding; an absent key throws and fails the
    // test.
    static std::string Member(const peers::RecordedRequest& r, const std::string& key)
    {
        boost::property_tree::ptree tree;
        std::istringstream in(r.body);
        boost::property_tree::read_json(in, tree);
        return tree.get<std::string>(key);
    }
};

}  // namespace

TEST_F(TwoFactorTest, FirstSignInAsksForACodeUntilOneIsAccepted)
{
    SetUpTwoFactorAccount();
    ASSERT_EQ(Cloud().Login(QStringLiteral("pw")), 1);
    EXPECT_EQ(Member(OnlyRequest("login.php"), "int2Factor"), "1");
    const int checkId = Prefs()->GetTwoFactorUid();
    EXPECT_GT(checkId, 0);
    EXPECT_EQ(service.Accounts().Find("user@example.com")->twoFactorUid, checkId);
    const std::string cookie = GetAppState()->GetSessionCookie();

    // Seven characters cannot match the six-character mailed code. The refusal leaves the check
    // open, so the mailed code still works below.
    EXPECT_FALSE(Cloud().VerifyTwoFactorCode("000000x"));
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{32799});
    EXPECT_EQ(Prefs()->GetTwoFactorVerified(), 0);

    const std::string code = LastMailedCode();
    service.ClearRequests();
    EXPECT_TRUE(Cloud().VerifyTwoFactorCode(code));
    EXPECT_EQ(Prefs()->GetTwoFactorVerified(), 1);
    const auto r = OnlyRequest("2factor.php");
    EXPECT_EQ(r.target, "/personal/webclient/sync/2factor.php?lastUpdatedTimestamp=0&passwordChanged=1");
    EXPECT_EQ(r.body, "{\"int2FactorUid\":\"" + B(std::to_string(checkId)) + "\",\"int2FactorCode\":\"" + B(code) +
                          "\"}");
    EXPECT_EQ(r.Header("Cookie"), cookie);

    // Accepted once: the next sign-in asks for no code.
    service.ClearRequests();
    EXPECT_EQ(Cloud().Login(QStringLiteral("pw")), 1);
    EXPECT_EQ(Member(OnlyRequest("login.php"), "int2Factor"), "0");
}

TEST_F(TwoFactorTest, ALocalVerifierMeansNoCodeIsAskedFor)
{
    SetUpTwoFactorAccount();
    // The account is still enabled and unverified for two-factor, so the 0 sent below comes from
    // this setting alone.
    Prefs()->SetLocalPasswordCheck();
    ASSERT_EQ(Cloud().Login(QStringLiteral("pw")), 1);
    EXPECT_EQ(Member(OnlyRequest("login.php"), "int2Factor"), "0");
}

TEST_F(TwoFactorTest, CodeCheckAnswers)
{
    SetUpTwoFactorAccount();
    ASSERT_EQ(Cloud().Login(QStringLiteral("pw")), 1);
    Prefs()->SetTwoFactorUid(0);

    struct Case
    {
        peers::FakeReply reply;
        bool accepted;
        int message;
    };
    // A status of 2 accepts the code. A readable 0 is a refused code (32799), while an absent or
    // non-numeric intStatus or an HTTP 403 gives 32800.
    const Case cases[] = {
        {Json(R"({"intStatus":2})"), true, 0},
        {Json(R"({"intStatus":"0"})"), false, 32799},
        {Json(R"({"status":1})"), false, 32800},
        {Json(R"({"intStatus":"yes"})"), false, 32800},
        {peers::FakeReply{403, "Access Denied", {}}, false, 32800},
    };
    for (const auto& c : cases) {
        // Reset for each row, or an earlier row's message, verified flag or request would be
        // counted in this one.
        ui->messages.clear();
        Prefs()->SetTwoFactorVerified(0);
        service.ClearRequests();
        service.QueueReply("2factor.php", c.reply);
        EXPECT_EQ(Cloud().VerifyTwoFactorCode(" 12 34 "), c.accepted) << c.reply.body;
        EXPECT_EQ(Prefs()->GetTwoFactorVerified(), c.accepted ? 1 : 0) << c.reply.body;
        EXPECT_EQ(ui->MessageIds(), c.message ? std::vector<int>{c.message} : std::vector<int>{}) << c.reply.body;
        // The stored id 0 travels as the text "0"; the code is not trimmed.
        EXPECT_EQ(OnlyRequest("2factor.php").body, "{\"int2FactorUid\":\"MA==\",\"int2FactorCode\":\"" +
                                                        B(" 12 34 ") + "\"}");
    }
    ASSERT_FALSE(ui->messages.empty());
    EXPECT_EQ(ui->messages.back().text.left(2), QStringLiteral("\"A"));

    service.Stop();
    ui->messages.clear();
    EXPECT_FALSE(Cloud().VerifyTwoFactorCode("1"));
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{32800});

    ui->messages.clear();
    // The service is still stopped, yet the message is now 32792 and not 32800: being offline is
    // told apart from a failed exchange.
    online = false;
    EXPECT_FALSE(Cloud().VerifyTwoFactorCode("1"));
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{32792});
}

TEST_F(TwoFactorTest, ResendTakesOverTheNewCheck)
{
    SetUpTwoFactorAccount();
    ASSERT_EQ(Cloud().Login(QStringLiteral("pw")), 1);
    const int firstId = Prefs()->GetTwoFactorUid();
    service.ClearRequests();

    // The service issues a new check, and the client has to store its id in place of the one from
    // Login; otherwise the new code would go out with the old id.
    Cloud().RecreateTwoFactor();
    const auto r = OnlyRequest("2factor_recreate.php");
    EXPECT_EQ(r.target, "/personal/webclient/sync/2factor_recreate.php");
    EXPECT_EQ(r.body, "{\"strUuid\":\"uuid-user@example.com\"}");  // plain
    EXPECT_EQ(r.Header("Cookie"), GetAppState()->GetSessionCookie());
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{32798});
    EXPECT_EQ(ui->messages[0].icon, ECloudMessageIcon::Information);
    const int secondId = Prefs()->GetTwoFactorUid();
    EXPECT_NE(secondId, firstId);
    EXPECT_EQ(service.Accounts().Find("user@example.com")->twoFactorUid, secondId);

    // The new code is accepted.
    EXPECT_TRUE(Cloud().VerifyTwoFactorCode(LastMailedCode()));

    struct Case
    {
        std::string reply;
        int checkId;
        // -1 expects no message at all; 0 expects one carrying the reply's own text.
        int message;
        QString text;
    };
    // The rows build on each other: the first stores 555, and the later ones must leave it in
    // place. With status 0 the text is shown, but id 666 is not taken over.
    const Case cases[] = {
        {R"({"intStatus":2,"int2FactorUid":555,"strErrorMsg":"Too many codes"})", 555, 0,
         QStringLiteral("Too many codes")},
        {R"({"intStatus":0,"int2FactorUid":666,"strErrorMsg":"No"})", 555, 0, QStringLiteral("No")},
        {R"({"intStatus":1,"strErrorMsg":""})", 555, -1, {}},  // no id with a non-zero status: unreadable
        {R"({"intStatus":1,"int2FactorUid":9})", 555, -1, {}},  // no strErrorMsg: unreadable
    };
    for (const auto& c : cases) {
        ui->messages.clear();
        service.QueueReply("2factor_recreate.php", Json(c.reply));
        Cloud().RecreateTwoFactor();
        EXPECT_EQ(Prefs()->GetTwoFactorUid(), c.checkId) << c.reply;
        if (c.message < 0) {
            EXPECT_TRUE(ui->messages.empty()) << c.reply;
        } else {
            ASSERT_EQ(ui->messages.size(), 1u) << c.reply;
            EXPECT_EQ(ui->messages[0].text, c.text);
            // Text from the service comes without an icon, unlike the client's own notice 32798
            // above.
            EXPECT_EQ(ui->messages[0].icon, ECloudMessageIcon::None);
        }
    }

    ui->messages.clear();
    online = false;
    Cloud().RecreateTwoFactor();
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{32792});
}

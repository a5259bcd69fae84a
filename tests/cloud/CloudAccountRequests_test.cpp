/*
 * Covers the requests that create or change an account or ask the service to send mail. The tests
 * follow one path: put an account or only an address in place, call the client, compare the
 * recorded request, then look at the preferences, the fake's account or the messages shown. Queued
 * replies let a row choose the service's answer. OnlyRequest fails when a script was called more
 * than once, so a test takes the request before it calls again or clears the record first.
 */
#include "CloudFixture.h"

using namespace cloudtest;

namespace {

class AccountRequestsTest : public CloudTest
{
protected:
    std::string ExpectedSaveUserBody(const std::string& email, const std::string& password, const std::string& hint,
                                     const std::string& version)
    {
        CUtilities* util = CUtilities::GetInstance();
        const std::string id = Prefs()->GetDeviceId();
        // The hint stays an empty string when there is none, while savePassword.php gets an empty
        // hint encrypted.
        return "{\"userName\":\"" + E(email) + "\",\"password\":\"" + E(password) + "\",\"pwdHint\":\"" +
               (hint.empty() ? std::string() : E(hint)) + "\",\"signupPlatform\":\"" + E("WD") +
               "\",\"signupVersion\":\"" + E(version) + "\",\"deviceCode\":\"" + E(id) + "\",\"deviceName\":\"" +
               E(util->GetComputerName().toStdString()) + "\"}";
    }

    // Login stores the account's sync method and password time, so a test that needs other values
    // has to set them after this call. The record is cleared to leave the sign-in out of later
    // counts.
    std::string SignedInCookie(const std::string& email, const std::string& password)
    {
        AddAccount(email, password);
        // EXPECT and not ASSERT: ASSERT returns without a value, which does not compile in a
        // function with a result.
        EXPECT_EQ(Cloud().Login(QString::fromStdString(password)), 1);
        service.ClearRequests();
        return GetAppState()->GetSessionCookie();
    }
};

}  // namespace

TEST_F(AccountRequestsTest, SignUpCreatesTheAccountANewcomerCanSignInTo)
{
    // Only the address is set; AddAccount would also create the account that SaveUser is to
    // create.
    CAppPrefMgr::GetInstance()->SetAccountEmail(QStringLiteral("new@example.com"));
    const QString hint = QString::fromUtf8("caf\xc3\xa9");
    // The last argument picks the version sent: 0 gives the program's own, 1 in the second sign-up
    // gives 6.0.0.
    EXPECT_EQ(Cloud().SaveUser(QStringLiteral("first pass"), hint, 0), 1);

    const auto r = OnlyRequest("saveUser.php");
    EXPECT_EQ(r.target, "/personal/webclient/sync/saveUser.php");
    EXPECT_EQ(r.body, ExpectedSaveUserBody("new@example.com", "first pass", "caf\xc3\xa9",
                                           CUtilities::GetInstance()->GetAppVersion().toStdString()));
    EXPECT_EQ(r.HeaderCount("Cookie"), 0u);
    EXPECT_EQ(CAppPrefMgr::GetInstance()->m_nLastLoginStatus, 1);
    EXPECT_EQ(CAppPrefMgr::GetInstance()->m_nSyncMethod, 0);
    const auto account = service.Accounts().Find("new@example.com");
    ASSERT_TRUE(account);
    EXPECT_EQ(Prefs()->GetSyncTime(false), account->passwordTime);
    EXPECT_EQ(account->hint, "caf\xc3\xa9");  // the hint travels as UTF-8
    EXPECT_EQ(account->signupPlatform, "WD");

    // The newcomer chooses cloud sync and signs in with the new password.
    wallet->password = QStringLiteral("first pass");
    // SaveSyncMethod takes no password and sends the one the wallet holds, so the wallet has to
    // have it first.
    EXPECT_EQ(Cloud().SaveSyncMethod(1), 1);
    EXPECT_EQ(service.Accounts().Find("new@example.com")->syncMethod, 1);
    EXPECT_EQ(Cloud().Login(QStringLiteral("first pass")), 1);

    // An address that has an account already is not signed up again.
    service.ClearRequests();
    EXPECT_EQ(Cloud().SaveUser(QStringLiteral("other"), QString(), 1), 0);
    EXPECT_EQ(OnlyRequest("saveUser.php").body,
              ExpectedSaveUserBody("new@example.com", "other", "", "6.0.0"));  // empty hint, previous version
    EXPECT_EQ(ui->waits, 3);  // sign-up twice and the sync method; login shows none
}

TEST_F(AccountRequestsTest, SignUpFailures)
{
    CAppPrefMgr::GetInstance()->SetAccountEmail(QStringLiteral("new@example.com"));
    online = false;  // no connection test: the exchange itself fails
    service.Stop();
    // A broken exchange comes back as 0 without a message, where Login gives -2 for a stopped
    // service.
    EXPECT_EQ(Cloud().SaveUser(QStringLiteral("p"), QString(), 0), 0);
    EXPECT_TRUE(ui->messages.empty());
}

TEST_F(AccountRequestsTest, PasswordChangeWithTheSessionCookie)
{
    const std::string cookie = SignedInCookie("user@example.com", "old pass");
    Prefs()->SetSyncTime(10, true);
    Prefs()->SetSyncMethod(1);

    // Wrong current password: auth 6, nothing stored.
    Prefs()->SetAuthStatus(1);
    // The account's own time is 1700000000, so a 5 that survives shows that no time was stored
    // from the refusal.
    Prefs()->SetSyncTime(5, false);
    EXPECT_EQ(Cloud().SavePassword(QStringLiteral("not it"), QStringLiteral("new pass"), QString()), 0);
    EXPECT_EQ(Prefs()->GetAuthStatus(), 1);
    EXPECT_EQ(Prefs()->GetSyncTime(false), 5);

    // Fetched before the second SavePassword, which adds another request for the same script.
    const auto r = OnlyRequest("savePassword.php");
    EXPECT_EQ(r.target, "/personal/webclient/sync/savePassword.php?lastUpdatedTimestamp=10&passwordChanged=0");
    // An empty hint is encrypted like any text: one block of zero bytes.
    EXPECT_EQ(r.body, "{\"currentPassword\":\"" + E("not it") + "\", \"newPassword\":\"" + E("new pass") +
                          "\", \"pwdHint\":\"" + E("") + "\"}");
    EXPECT_EQ(E("").size(), 12u);
    EXPECT_GE(r.HeaderCount("Cookie"), 1u);
    EXPECT_EQ(r.Header("Cookie"), cookie);

    // The later clock gives the new password a time of its own, so the value stored afterwards can
    // only come from this change.
    service.SetClock([] { return 1800000000L; });
    EXPECT_EQ(Cloud().SavePassword(QStringLiteral("old pass"), QStringLiteral("new pass"), QStringLiteral("h")), 1);
    EXPECT_EQ(Prefs()->GetAuthStatus(), 1);
    EXPECT_EQ(Prefs()->GetSyncTime(false), 1800000000);
    EXPECT_EQ(Cloud().Login(QStringLiteral("new pass")), 1);
    EXPECT_EQ(Cloud().Login(QStringLiteral("old pass")), 8);  // as another desktop would see it

    // Offline: a message and nothing sent.
    service.ClearRequests();
    online = false;
    EXPECT_EQ(Cloud().SavePassword(QStringLiteral("a"), QStringLiteral("b"), QString()), 0);
    EXPECT_EQ(ui->MessageIds(), std::vector<int>{32792});
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(AccountRequestsTest, PasswordChangeWithoutCloudSync)
{
    AddAccount("user@example.com", "old pass");
    Prefs()->SetSyncMethod(3);
    Prefs()->SetSyncTime(333, false);
    Prefs()->SetSyncTime(20, true);
    service.SetClock([] { return 1900000000L; });

    EXPECT_EQ(Cloud().SavePasswordOffline(QStringLiteral("old pass"), QStringLiteral("new pass"), QStringLiteral("h")), 1);
    const auto r = OnlyRequest("savePasswordOffline.php");
    // The password time goes out as stored, 333, without the extra second that checkUser.php gets.
    EXPECT_EQ(r.target, "/personal/webclient/sync/savePasswordOffline.php?lastUpdatedTimestamp=20&passwordChanged=0"
                        "&passwordTime=333");
    EXPECT_EQ(r.body, "{\"userName\":\"" + E("user@example.com") + "\", \"currentPassword\":\"" + E("old pass") +
                          "\", \"newPassword\":\"" + E("new pass") + "\", \"pwdHint\":\"" + E("h") + "\"}");
    // No session is used: the address and the current password in the body identify the account.
    EXPECT_EQ(r.HeaderCount("Cookie"), 0u);
    EXPECT_EQ(Prefs()->GetAuthStatus(), 9);
    EXPECT_EQ(Prefs()->GetSyncTime(false), 1900000000);
    // Both stored times move to the time of the change, so the next request would send it as
    // lastUpdatedTimestamp too.
    EXPECT_EQ(Prefs()->GetSyncTime(true), 1900000000);

    // Only auth 9 counts as accepted, but what the reply says is stored.
    service.QueueReply("savePasswordOffline.php", Json(R"({"auth":1,"save":1,"passwordTime":77})"));
    EXPECT_EQ(Cloud().SavePasswordOffline(QStringLiteral("x"), QStringLiteral("y"), QString()), 0);
    EXPECT_EQ(Prefs()->GetAuthStatus(), 1);
    EXPECT_EQ(Prefs()->GetSyncTime(false), 77);
    EXPECT_EQ(Prefs()->GetSyncTime(true), 77);

    // A wrong current password is refused by the service.
    EXPECT_EQ(Cloud().SavePasswordOffline(QStringLiteral("old pass"), QStringLiteral("z"), QString()), 0);
    // The first change made "old pass" an earlier password, so it no longer counts as the current
    // one.
    EXPECT_EQ(Prefs()->GetAuthStatus(), 6);
}

TEST_F(AccountRequestsTest, SyncMethodChange)
{
    AddAccount("user@example.com", "pw");
    wallet->password = QStringLiteral("pw");
    Prefs()->SetSyncMethod(3);
    // Offline mode does not hold the request back, and an accepted change to method 1 switches it
    // off.
    Prefs()->SetOfflineMode(1);
    Prefs()->SetSyncTime(30, true);

    EXPECT_EQ(Cloud().SaveSyncMethod(1), 1);
    const auto r = OnlyRequest("saveSyncMethod.php");
    EXPECT_EQ(r.target,
              "/personal/webclient/sync/saveSyncMethod.php?lastUpdatedTimestamp=30&passwordChanged=0&syncMethod=1");
    EXPECT_EQ(r.body, "{\"userName\":\"" + E("user@example.com") + "\", \"password\":\"" + E("pw") + "\"}");
    EXPECT_EQ(Prefs()->GetOfflineMode(), 0);
    EXPECT_EQ(Prefs()->GetSyncTime(false), 1700000000);
    EXPECT_EQ(Prefs()->GetSyncMethod(), 3);  // the caller writes key42 itself
    // Set at once, so this copy and the stored method differ until the caller has written the new
    // one.
    EXPECT_EQ(CAppPrefMgr::GetInstance()->m_nSyncMethod, 1);

    // An auth other than 1 is returned as it is, even next to save 1: the first row gives 8. With
    // auth 1 the result comes from save: 5 gives 1, 2 gives 2, 0 and 3 give 0.
    struct Case
    {
        std::string reply;
        int result;
    };
    const Case cases[] = {
        {R"({"auth":8,"save":1,"syncMethod":1,"passwordTime":"1"})", 8},
        {R"({"auth":2})", 2},
        {R"({"auth":1,"save":5,"syncMethod":2,"passwordTime":"1"})", 1},
        {R"({"auth":1,"save":2,"syncMethod":2,"passwordTime":"1"})", 2},
        {R"({"auth":1,"save":0})", 0},
        {R"({"auth":1,"save":3,"syncMethod":2,"passwordTime":"1"})", 0},
        {R"({"auth":1,"save":1})", 0},  // unreadable: no syncMethod
        {R"({"status":1})", 0},
        {"Access Denied", -2},
        {"{}", -10},
    };
    for (const auto& c : cases) {
        // Json sends each reply with HTTP status 200, so "Access Denied" gives -2 by its text and
        // not by a status code.
        service.QueueReply("saveSyncMethod.php", Json(c.reply));
        EXPECT_EQ(Cloud().SaveSyncMethod(2), c.result) << c.reply;
    }

    // The wallet's password refused (the fake answers auth 4, save 0): the
    // account has another password now, said as 8, and the method is not
    // stored.
    wallet->password = QStringLiteral("wrong");
    const int before = service.Accounts().Find("user@example.com")->syncMethod;
    // Asks for a method the account does not have, so a stored one would show: with 1 before, it
    // asks for 2.
    EXPECT_EQ(Cloud().SaveSyncMethod(before == 2 ? 3 : 2), 8);
    EXPECT_EQ(service.Accounts().Find("user@example.com")->syncMethod, before);

    // Without a connection nothing is sent and nothing looks accepted, even
    // with a stored success code.
    service.ClearRequests();
    Prefs()->SetAuthStatus(1);
    online = false;
    EXPECT_LE(Cloud().SaveSyncMethod(3), 0);
    EXPECT_TRUE(service.Requests().empty());
    // SavePassword shows 32792 in this case; here the result is all the caller gets.
    EXPECT_TRUE(ui->messages.empty());
}

TEST_F(AccountRequestsTest, BlockAccount)
{
    AddAccount("user@example.com", "pw");
    online = false;
    EXPECT_FALSE(Cloud().BlockAccount());
    EXPECT_TRUE(service.Requests().empty());
    online = true;

    EXPECT_TRUE(Cloud().BlockAccount());
    EXPECT_EQ(OnlyRequest("blockAccount.php").body, "{\"userName\":\"" + E("user@example.com") + "\"}");
    EXPECT_TRUE(service.Accounts().Find("user@example.com")->blocked);
    // The password is right, so 3 comes from the block alone.
    EXPECT_EQ(Cloud().Login(QStringLiteral("pw")), 3);

    // No account has this address, and the refusal comes back as false without a message.
    CAppPrefMgr::GetInstance()->SetAccountEmail(QStringLiteral("nobody@example.com"));
    EXPECT_FALSE(Cloud().BlockAccount());
    EXPECT_TRUE(ui->messages.empty());
}

TEST_F(AccountRequestsTest, HintAndActivationMailMessages)
{
    struct Case
    {
        std::function<void()> call;
        std::string script;
        std::string reply;
        int message;  // 0: none
        // Compared only when a message is expected; with message 0 it just fills the row.
        ECloudMessageIcon icon;
    };
    // status is read from a number or from a quoted string. A text that is not JSON, an empty
    // reply and one without status show nothing.
    const Case cases[] = {
        {[&] { Cloud().MailPasswordHint(); }, "mailPwdHint.php", R"({"status":1})", 32795, ECloudMessageIcon::Information},
        {[&] { Cloud().MailPasswordHint(); }, "mailPwdHint.php", R"({"status":3})", 32796, ECloudMessageIcon::Information},
        {[&] { Cloud().MailPasswordHint(); }, "mailPwdHint.php", R"({"status":0})", 32797, ECloudMessageIcon::None},
        {[&] { Cloud().MailPasswordHint(); }, "mailPwdHint.php", "Access Denied", 0, ECloudMessageIcon::None},
        {[&] { Cloud().MailPasswordHint(); }, "mailPwdHint.php", R"({"save":1})", 0, ECloudMessageIcon::None},
        {[&] { Cloud().ResendActivationMail(); }, "resendActivationMail.php", R"({"status":1})", 32793,
         ECloudMessageIcon::None},
        {[&] { Cloud().ResendActivationMail(); }, "resendActivationMail.php", R"({"status":"2"})", 32794,
         ECloudMessageIcon::None},
        {[&] { Cloud().ResendActivationMail(); }, "resendActivationMail.php", "", 0, ECloudMessageIcon::None},
    };
    AddAccount("user@example.com", "pw");
    for (const auto& c : cases) {
        ui->messages.clear();
        service.ClearRequests();
        service.QueueReply(c.script, Json(c.reply));
        c.call();
        EXPECT_EQ(OnlyRequest(c.script).body, "{\"userName\":\"" + E("user@example.com") + "\"}");
        if (c.message == 0) {
            EXPECT_TRUE(ui->messages.empty()) << c.reply;
        } else {
            // The first element is read next, so a wrong count has to end the test here.
            ASSERT_EQ(ui->messages.size(), 1u) << c.reply;
            EXPECT_EQ(ui->messages[0].id, c.message);
            EXPECT_EQ(ui->messages[0].icon, c.icon);
        }
    }
    ui->messages.clear();
    Cloud().MailPasswordHint();  // the fake's own answer: no hint was set
    ASSERT_EQ(ui->messages.size(), 1u);
    EXPECT_EQ(ui->messages[0].text, QStringLiteral("You have not set a password hint."));

    ui->messages.clear();
    online = false;
    Cloud().MailPasswordHint();
    Cloud().ResendActivationMail();
    // One message for each of the two calls, both under the same id.
    EXPECT_EQ(ui->MessageIds(), (std::vector<int>{32792, 32792}));
    EXPECT_EQ(ui->messages[0].text,
              QStringLiteral("This feature requires internet. Please connect to internet and try again."));
}

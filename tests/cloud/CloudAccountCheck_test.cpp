/*
 * Runs CheckUser of the cloud client against the fake service and checks the request it sends, the
 * code it returns, and what it leaves in the preferences, the application state and the two output
 * arguments. A test either lets the fake answer from its stored account or queues a reply, mostly
 * one built by Reply and handed over by Check, so that single members can be left out or given odd
 * values. Preferences last for the whole test, so the loops set what a row depends on before each
 * call.
 */
#include "CloudFixture.h"

using namespace cloudtest;

namespace {

class AccountCheckTest : public CloudTest
{
protected:
    // The reply with the required members and the given extras.
    static std::string Reply(const std::string& syncMethod, const std::string& passwordTime, int reset = 0,
                             const std::string& extra = "")
    {
        // passwordTime and syncMethod are quoted, so a row can send an empty time. extra is pasted
        // in before the closing brace and has to bring its own leading comma.
        return "{\"auth\":1,\"resetPassword\":" + std::to_string(reset) + ",\"passwordTime\":\"" + passwordTime +
               "\",\"syncMethod\":\"" + syncMethod + "\"" + extra + "}";
    }

    int Check(const std::string& reply, int& reset, int& method)
    {
        service.QueueReply("checkUser.php", Json(reply));
        return Cloud().CheckUser(reset, method);
    }
};

}  // namespace

TEST_F(AccountCheckTest, RequestIsSentByteForByteAndAFullReplyIsStored)
{
    auto account = AddAccount("abc@d.ef", "pw");
    account.twoFactorEnabled = true;
    account.receivedRecordsTime = 4242;
    account.receivedRecordsWaiting = true;
    account.syncMethod = 1;
    // AddAccount returned a copy, so the members set above reach the service only with this Put.
    service.Accounts().Put(account);
    // The flag picks one of two stored times. With false it is the password time, sent as
    // passwordTime=101; with true it is the one sent as lastUpdatedTimestamp=777.
    Prefs()->SetSyncTime(100, false);
    Prefs()->SetSyncTime(777, true);
    Prefs()->SetSyncMethod(1);
    Prefs()->SetReceivedRecordsTime(55);
    Prefs()->SetAccountUuid(QStringLiteral("old-uuid"));

    int reset = -1, method = -1;
    EXPECT_EQ(Cloud().CheckUser(reset, method), 1);

    const auto r = OnlyRequest("checkUser.php");
    // The stored password time plus one second.
    EXPECT_EQ(r.target, "/personal/webclient/sync/checkUser.php?lastUpdatedTimestamp=777&passwordChanged=0"
                        "&passwordTime=101&intReceivedRecordsTime=55");
    CUtilities* util = CUtilities::GetInstance();
    const std::string id = Prefs()->GetDeviceId();
    // Compared as one string, so member order and the single blank before strUuid count as well as
    // the values.
    EXPECT_EQ(r.body, "{\"userName\":\"" + E("abc@d.ef") + "\", \"strUuid\":\"" + E("old-uuid") +
                          "\",\"signinPlatform\":\"" + E("WD") + "\",\"signinVersion\":\"" +
                          E(util->GetAppVersion().toStdString()) + "\",\"deviceCode\":\"" + E(id) +
                          "\",\"deviceName\":\"" + E(util->GetComputerName().toStdString()) + "\"}");
    // Eight characters fill 16 bytes, and Base64 turns those into six groups of four characters.
    EXPECT_EQ(E("abc@d.ef").size(), 24u);
    EXPECT_EQ(r.HeaderCount("Cookie"), 0u);
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));

    EXPECT_EQ(reset, 0);
    EXPECT_EQ(method, 1);
    EXPECT_EQ(Prefs()->GetAuthStatus(), 1);
    EXPECT_EQ(Prefs()->GetAccountUuid(), QStringLiteral("uuid-abc@d.ef"));
    EXPECT_EQ(Prefs()->GetTwoFactorEnabled(), 1);
    EXPECT_EQ(Prefs()->GetReceivedRecordsTime(), 4242);
    EXPECT_TRUE(GetAppState()->m_bSharedRecordsWaiting);
    // The account's time goes into the application state while the stored one stays 100, so the
    // two can differ after a check.
    EXPECT_EQ(GetAppState()->m_nPasswordTime, 1700000000);
    EXPECT_EQ(Prefs()->GetSyncTime(false), 100);  // a non-zero password time is not overwritten here
    EXPECT_EQ(ui->accountInfoChanged, 0);

    // Unknown address: status 7, as the first-run e-mail dialog needs it.
    CAppPrefMgr::GetInstance()->SetAccountEmail(QStringLiteral("new@example.com"));
    EXPECT_EQ(Cloud().CheckUser(reset, method), 7);
    EXPECT_EQ(Prefs()->GetAuthStatus(), 7);
}

TEST_F(AccountCheckTest, SyncMethodChanges)
{
    struct Case
    {
        int stored;
        int offline;
        std::string reply;
        // The caller gets the number of the reply even when it is not a method: with 2 stored and
        // "7" sent, method comes back as 7 while the stored one stays 2.
        int outMethod;
        int method;
        int setupPending;
        int offlineAfter;
        int posted;
    };
    const Case cases[] = {
        {1, 0, "2", 2, 2, 0, 0, 1},  // changed elsewhere: the account page refreshes
        {0, 0, "2", 2, 2, 0, 0, 0},  // first choice: no refresh
        {2, 1, "1", 1, 1, 1, 0, 1},  // became cloud: set-up pending, offline mode off
        {1, 1, "1", 1, 1, 0, 1, 0},  // unchanged
        {2, 0, "0", 0, 2, 0, 0, 0},  // not a method: nothing changes
        {2, 0, "7", 7, 2, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The row before may have changed these, and the recorder's counter runs on until it is
        // cleared.
        Prefs()->SetSyncMethod(c.stored);
        Prefs()->SetOfflineMode(c.offline);
        Prefs()->SetCloudSetupPending(0);
        ui->accountInfoChanged = 0;
        int reset = 0, method = -1;
        EXPECT_EQ(Check(Reply(c.reply, "5"), reset, method), 1) << c.stored << "->" << c.reply;
        EXPECT_EQ(method, c.outMethod) << c.stored << "->" << c.reply;
        EXPECT_EQ(Prefs()->GetSyncMethod(), c.method) << c.stored << "->" << c.reply;
        EXPECT_EQ(Prefs()->GetCloudSetupPending(), c.setupPending) << c.stored << "->" << c.reply;
        EXPECT_EQ(Prefs()->GetOfflineMode(), c.offlineAfter) << c.stored << "->" << c.reply;
        EXPECT_EQ(ui->accountInfoChanged, c.posted) << c.stored << "->" << c.reply;
    }
}

TEST_F(AccountCheckTest, PasswordChangedElsewhere)
{
    struct Case
    {
        const char* name;
        int method;
        int storedTime;
        int reset;
        std::string replyTime;
        int changed;
        int timeAfter;
    };
    // Method 1 goes by the reset flag, method 2 by the time. In the third row 100 is later than
    // the stored 50, so the change is noted but 50 stays stored. In the fourth nothing is stored
    // yet, so 100 is stored first and then compared with itself, which gives no change.
    const Case cases[] = {
        {"cloud, reset reported", 1, 50, 1, "50", 1, 50},
        {"cloud, newer time but no reset", 1, 50, 0, "100", 0, 50},
        {"wi-fi, newer time", 2, 50, 0, "100", 1, 50},
        {"wi-fi, first time is stored first, so not older", 2, 0, 0, "100", 0, 100},
        {"wi-fi, empty time keeps ours", 2, 50, 0, "", 0, 50},
    };
    for (const auto& c : cases) {
        Prefs()->SetSyncMethod(c.method);
        Prefs()->SetSyncTime(c.storedTime, false);
        Prefs()->SetPasswordChanged(0);
        int reset = -1, method = 0;
        EXPECT_EQ(Check(Reply(std::to_string(c.method), c.replyTime, c.reset), reset, method), 1) << c.name;
        EXPECT_EQ(reset, c.reset) << c.name;
        EXPECT_EQ(Prefs()->GetPasswordChanged(), c.changed) << c.name;
        EXPECT_EQ(Prefs()->GetSyncTime(false), c.timeAfter) << c.name;
    }
}

TEST_F(AccountCheckTest, OptionalMembers)
{
    Prefs()->SetSyncMethod(1);
    Prefs()->SetTwoFactorEnabled(1);
    Prefs()->SetTwoFactorUid(12);
    Prefs()->SetTwoFactorVerified(1);
    Prefs()->SetReceivedRecordsTime(3);
    Prefs()->SetAccountUuid(QStringLiteral("keep"));
    CAppPrefMgr::GetInstance()->SetAccountEmail(QStringLiteral("old@example.com"));
    int reset = 0, method = 0;

    // Without the members nothing changes; int2FactorUid does not stand for int2Factor.
    Check(Reply("1", "5", 0, R"(,"int2FactorUid":"0","intReceivedRecordsTime":"","intReceivedRecords":"2")"), reset,
          method);
    EXPECT_EQ(Prefs()->GetTwoFactorEnabled(), 1);
    EXPECT_EQ(Prefs()->GetTwoFactorUid(), 12);
    EXPECT_EQ(Prefs()->GetReceivedRecordsTime(), 3);
    EXPECT_EQ(Prefs()->GetAccountUuid(), QStringLiteral("keep"));
    // intReceivedRecords is "2" here and leaves the flag off; the "1" further down sets it.
    EXPECT_FALSE(GetAppState()->m_bSharedRecordsWaiting);
    EXPECT_TRUE(wallet->key1.isEmpty());

    Check(Reply("1", "5", 0,
                R"(,"strNewEmailId":"new@example.com","uuid":"","int2Factor":"0","intReceivedRecordsTime":"99","intReceivedRecords":"1")"),
          reset, method);
    EXPECT_EQ(Prefs()->GetTwoFactorEnabled(), 0);
    // The reply names neither this member nor the verified one; both are cleared because
    // int2Factor is 0.
    EXPECT_EQ(Prefs()->GetTwoFactorUid(), 0);
    EXPECT_EQ(Prefs()->GetTwoFactorVerified(), 0);
    EXPECT_EQ(Prefs()->GetReceivedRecordsTime(), 99);
    EXPECT_EQ(Prefs()->GetAccountUuid(), QString());  // also when empty
    EXPECT_TRUE(GetAppState()->m_bSharedRecordsWaiting);
    const QString expected = QStringLiteral("new@example.com");
    EXPECT_EQ(CAppPrefMgr::GetInstance()->GetAccountEmail(), expected);
    // A changed address has to reach the open wallet as well as the preferences.
    EXPECT_EQ(wallet->key1, expected);
}

TEST_F(AccountCheckTest, NoConnectionFailedOrUnreadableExchanges)
{
    Prefs()->SetSyncMethod(2);
    Prefs()->SetAuthStatus(13);
    online = false;
    int reset = 42, method = 42;
    // With no connection CheckUser sends nothing and falls back on what is stored: status 13 as
    // the result and 2 as the method. reset is left alone.
    EXPECT_EQ(Cloud().CheckUser(reset, method), 13);
    EXPECT_EQ(method, 2);
    EXPECT_EQ(reset, 42);
    EXPECT_EQ(CAppPrefMgr::GetInstance()->m_nSyncMethod, 2);
    Prefs()->SetOfflineMode(1);
    EXPECT_EQ(Cloud().CheckUser(reset, method), 9);
    online = true;
    EXPECT_TRUE(service.Requests().empty());

    // Offline mode does not stop a check when the network is there.
    Prefs()->SetSyncMethod(3);
    // No reply below carries 42, so an output that still holds it was not written. In the same way
    // the stored method 3 would give way if a syncMethod of "1" were taken from a failed reply.
    reset = method = 42;
    // Missing required members and cut-off JSON give -1; further down, JSON holding nothing the
    // client knows gives -10 and a 403 page gives -2.
    for (const char* reply : {R"({"auth":1,"passwordTime":"5","syncMethod":"1"})",  // no resetPassword
                              R"({"auth":1,"resetPassword":0,"syncMethod":"1"})", R"({"status":1})", R"({"auth":1,)"}) {
        service.QueueReply("checkUser.php", Json(reply));
        EXPECT_EQ(Cloud().CheckUser(reset, method), -1) << reply;
    }
    service.QueueReply("checkUser.php", Json(R"({"nothing":1})"));
    EXPECT_EQ(Cloud().CheckUser(reset, method), -10);
    service.QueueReply("checkUser.php", peers::FakeReply{403, "Access Denied", {}});
    EXPECT_EQ(Cloud().CheckUser(reset, method), -2);
    EXPECT_EQ(reset, 42);
    EXPECT_EQ(method, 42);
    EXPECT_EQ(Prefs()->GetAuthStatus(), 13);
    EXPECT_EQ(Prefs()->GetSyncMethod(), 3);
    // Four from the loop and the two after it; the calls made without a connection add none.
    EXPECT_EQ(service.RequestsTo("checkUser.php").size(), 6u);
}

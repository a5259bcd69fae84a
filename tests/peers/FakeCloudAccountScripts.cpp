// Sign-in, sign-up, account maintenance and two-factor scripts of the fake
// service. Status codes: 1 signed in, 3 blocked, 4 wrong password, 6 wrong
// current password, 7 no such account, 8 (or 2) the password was changed
// elsewhere (an earlier password was given; which ones are answered so is the
// account's setting), 9 offline change accepted, 10 address not confirmed
// yet.
#include <algorithm>
#include <string>

#include "FakeCloudCodec.h"
#include "FakeCloudService.h"

namespace peers {
namespace {

// Tries the current password first, then the previous one, then the older ones, so a password that
// is current again gives 1 even if it also stands among the earlier hashes.
int PasswordStatus(const FakeAccount& account, const std::string& password)
{
    if (CheckPassword(account.passwordHash, password))
        return 1;
    const bool previous =
        !account.previousPasswordHash.empty() && CheckPassword(account.previousPasswordHash, password);
    // Skipped when the previous password matched, so at most one of the two flags is true.
    const bool older = !previous && std::any_of(account.olderPasswordHashes.begin(), account.olderPasswordHashes.end(),
                                                [&](const std::string& hash) { return CheckPassword(hash, password); });
    if (!previous && !older)
        return 4;
    // A password from two changes back gives 4 under ChangedForPreviousOnly, 8 under ChangedForAny
    // and 2 under ChangedAs2ForAny.
    switch (account.earlierPasswordAnswer) {
    case EEarlierPasswordAnswer::ChangedForPreviousOnly:
        return previous ? 8 : 4;
    case EEarlierPasswordAnswer::ChangedForAny:
        return 8;
    case EEarlierPasswordAnswer::ChangedAs2ForAny:
        return 2;
    case EEarlierPasswordAnswer::WrongForAny:
        // Falls out to the shared 4, the same answer as for a password the account never had.
        break;
    }
    return 4;
}

long NewCheckId()
{
    // The added 1 keeps the id from being 0, which in twoFactorUid stands for no pending check: if
    // the digits are all zero, the id is 1.
    return std::stol(RandomDigits(9)) + 1;
}

// Starts a new pending two-factor check and mails its code.
long StartTwoFactorCheck(ScriptCall& call, const std::string& email)
{
    const long id = NewCheckId();
    const std::string code = RandomDigits(6);
    // Overwrites a check that is still pending, so VerifyTwoFactor accepts only the code mailed
    // last.
    call.service.Accounts().Update(email, [&](FakeAccount& a) {
        a.twoFactorUid = id;
        a.twoFactorCode = code;
        ++a.mailsSent;
    });
    call.service.Mail(email, "Your authentication code is " + code);
    return id;
}

// Answers with a status and, for 1 and 10, opens a session whose cookie the scripts that test
// sessionEmail depend on. A missing account gets 7 with zero values in place of the account's own.
FakeReply Login(ScriptCall& call)
{
    std::string email, password;
    if (!call.BuiltinMember("userName", email) || !call.BuiltinMember("password", password))
        return MalformedReply("status");
    const auto account = call.service.Accounts().Find(email);
    JsonReply reply;
    if (!account) {
        return reply.Int("auth", 7).Text("syncMethod", "0").Text("passwordTime", "0").Reply();
    }
    // Blocking is looked at before the password, so a blocked account gives 3 even when the
    // password is right.
    int auth = account->blocked ? 3 : PasswordStatus(*account, password);
    // Only a 1 turns into 10; a wrong password on an unconfirmed account still gives 4.
    if (auth == 1 && !account->confirmed)
        auth = 10;
    reply.Int("auth", auth)
        .Text("syncMethod", std::to_string(account->syncMethod))
        .Text("passwordTime", std::to_string(account->passwordTime));
    FakeReply out;
    if (auth == 1 || auth == 10) {
        // A check starts only when the account has it enabled and the request sends "1"; otherwise
        // int2FactorUid is absent from the answer. The field must be added before the reply is
        // built two lines on.
        if (account->twoFactorEnabled && call.Member("int2Factor") == "1")
            reply.Text("int2FactorUid", std::to_string(StartTwoFactorCheck(call, account->email)));
        out = reply.Reply();
        // The session is opened even while a code is pending, because VerifyTwoFactor itself needs
        // one to know the account.
        out.headers.emplace_back("Set-Cookie", "PHPSESSID=" + call.service.OpenSession(account->email) + "; path=/");
    } else {
        out = reply.Reply();
    }
    return out;
}

// Answers 1 with or without a session, so closing twice does no harm to the caller.
FakeReply CloseSession(ScriptCall& call)
{
    if (!call.sessionId.empty())
        call.service.CloseSession(call.sessionId);
    return JsonReply().Int("status", 1).Reply();
}

// Takes only the user name, so the status tells the account's state (1, 3, 7 or 10) and nothing
// about a password. It is not a pure query: a waiting change of address is carried out here.
FakeReply CheckUser(ScriptCall& call)
{
    std::string email;
    if (!call.BuiltinMember("userName", email))
        return MalformedReply("status");
    const auto account = call.service.Accounts().Find(email);
    if (!account)
        return JsonReply()
            .Int("auth", 7)
            .Int("resetPassword", 0)
            .Text("passwordTime", "0")
            .Text("syncMethod", "0")
            .Text("strNewEmailId", "")
            .Text("uuid", "")
            .Reply();
    const int auth = account->blocked ? 3 : (account->confirmed ? 1 : 10);
    // Shares newer than the last notice the desktop saw are reported once.
    const long newestShare = call.service.Shares().NewestTime(account->email);
    // With a newest share at 200, a desktop that sends 150 is told of it, and one that sends 200
    // is not. The account's own flag reports records whatever time is sent.
    const bool sharesWaiting =
        account->receivedRecordsWaiting || newestShare > call.QueryNumber("intReceivedRecordsTime", 0);
    // The later of the two times goes out, for the desktop to send back as intReceivedRecordsTime;
    // that is what stops the same share from being reported again.
    const long sharesTime = std::max(account->receivedRecordsTime, newestShare);
    // The new address is reported once, since newEmail is empty from then on. The answer below
    // still reads account->newEmail, so account must not be affected by this update.
    if (!account->newEmail.empty()) {
        call.service.Accounts().Update(account->email, [](FakeAccount& a) {
            a.email = a.newEmail;
            a.newEmail.clear();
        });
    }
    return JsonReply()
        .Int("auth", auth)
        .Int("resetPassword", account->resetPassword)
        .Text("passwordTime", std::to_string(account->passwordTime))
        .Text("syncMethod", std::to_string(account->syncMethod))
        .Text("strNewEmailId", account->newEmail)
        .Text("uuid", account->uuid)
        .Text("int2Factor", account->twoFactorEnabled ? "1" : "0")
        .Text("intReceivedRecordsTime", std::to_string(sharesTime))
        .Text("intReceivedRecords", sharesWaiting ? "1" : "0")
        .Reply();
}

// Creates an account only if the address is not taken. A taken address gives auth 0 and save 0,
// while an empty address or password counts as a malformed request.
FakeReply SaveUser(ScriptCall& call)
{
    std::string email, password, hint, platform, version, deviceCode, deviceName;
    if (!call.BuiltinMember("userName", email) || !call.BuiltinMember("password", password) ||
        !call.BuiltinMember("signupPlatform", platform) || !call.BuiltinMember("signupVersion", version) ||
        !call.BuiltinMember("deviceCode", deviceCode) || !call.BuiltinMember("deviceName", deviceName))
        return MalformedReply("status");
    // An empty hint travels as the empty text, any other encrypted.
    if (!call.Member("pwdHint").empty() && !call.BuiltinMember("pwdHint", hint))
        return MalformedReply("status");
    if (email.empty() || password.empty())
        return MalformedReply("status");
    if (call.service.Accounts().Find(email))
        return JsonReply().Int("auth", 0).Text("syncMethod", "0").Text("passwordTime", "0").Int("save", 0).Reply();
    FakeAccount account;
    account.email = email;
    account.passwordHash = HashPassword(password);
    account.hint = hint;
    account.uuid = RandomHex(16);
    // Set once and read again for the answer, so the client is told exactly the time that is
    // stored.
    account.passwordTime = call.service.Now();
    account.signupPlatform = platform;
    account.signupVersion = version;
    call.service.Accounts().Put(account);
    return JsonReply()
        .Int("auth", 1)
        .Text("syncMethod", "0")
        .Text("passwordTime", std::to_string(account.passwordTime))
        .Int("save", 1)
        .Reply();
}

// Works on the account of the session, not on a name in the request, so a Login must have come
// first.
FakeReply SavePassword(ScriptCall& call)
{
    if (call.sessionEmail.empty())
        return AccessDeniedReply();
    std::string current, fresh, hint;
    if (!call.BuiltinMember("currentPassword", current) || !call.BuiltinMember("newPassword", fresh) ||
        !call.BuiltinMember("pwdHint", hint))
        return MalformedReply("status");
    const auto account = call.service.Accounts().Find(call.sessionEmail);
    // A missing account, a wrong current password and an empty new one share the answer 6. Only
    // the current hash counts here: an earlier password gives 6, not the 8 or 2 that Login may
    // give.
    if (!account || !CheckPassword(account->passwordHash, current) || fresh.empty())
        return JsonReply().Int("auth", 6).Int("save", 0).Reply();
    // The clock is read once, so the stored time and the answered one cannot differ.
    const long now = call.service.Now();
    call.service.Accounts().Update(account->email, [&](FakeAccount& a) {
        FakeAccounts::ChangePassword(a, fresh);
        a.hint = hint;
        a.passwordTime = now;
    });
    return JsonReply().Int("auth", 1).Int("save", 1).Text("passwordTime", std::to_string(now)).Reply();
}

// The counterpart of SavePassword that needs no session: the request names the account and the
// current password vouches for it. Success is 9 instead of 1, and an unknown account is told apart
// with 7.
FakeReply SavePasswordOffline(ScriptCall& call)
{
    std::string email, current, fresh, hint;
    if (!call.BuiltinMember("userName", email) || !call.BuiltinMember("currentPassword", current) ||
        !call.BuiltinMember("newPassword", fresh) || !call.BuiltinMember("pwdHint", hint))
        return MalformedReply("status");
    const auto account = call.service.Accounts().Find(email);
    if (!account)
        return JsonReply().Int("auth", 7).Int("save", 0).Text("passwordTime", "0").Reply();
    // A blocked account gets 6 here, not the 3 of Login. The answer carries the unchanged
    // passwordTime, as nothing was stored.
    if (account->blocked || !CheckPassword(account->passwordHash, current) || fresh.empty())
        return JsonReply()
            .Int("auth", 6)
            .Int("save", 0)
            .Text("passwordTime", std::to_string(account->passwordTime))
            .Reply();
    const long now = call.service.Now();
    call.service.Accounts().Update(account->email, [&](FakeAccount& a) {
        FakeAccounts::ChangePassword(a, fresh);
        a.hint = hint;
        a.passwordTime = now;
    });
    return JsonReply().Int("auth", 9).Int("save", 1).Text("passwordTime", std::to_string(now)).Reply();
}

// Checks the password anew on each call instead of relying on a session, and stores the method
// only when that check gives 1.
FakeReply SaveSyncMethod(ScriptCall& call)
{
    std::string email, password;
    if (!call.BuiltinMember("userName", email) || !call.BuiltinMember("password", password))
        return MalformedReply("status");
    const auto account = call.service.Accounts().Find(email);
    if (!account)
        return JsonReply().Int("auth", 7).Int("save", 0).Reply();
    // The same order as in Login but without the step to 10, so an unconfirmed account can store
    // its method too.
    const int auth = account->blocked ? 3 : PasswordStatus(*account, password);
    if (auth != 1)
        return JsonReply().Int("auth", auth).Int("save", 0).Reply();
    // The method comes from the query, while the credentials come from the body. Without it the
    // value is 0, which the range check turns down.
    const long method = call.QueryNumber("syncMethod", 0);
    // Answers auth 1 with save 0, so the caller can tell a refused value from a refused sign-in:
    // method 4 with the right password ends here, and the stored method stays.
    if (method < 1 || method > 3)
        return JsonReply().Int("auth", 1).Int("save", 0).Reply();
    call.service.Accounts().Update(account->email, [&](FakeAccount& a) { a.syncMethod = static_cast<int>(method); });
    return JsonReply()
        .Int("auth", 1)
        .Int("save", 1)
        .Text("syncMethod", std::to_string(method))
        .Text("passwordTime", std::to_string(account->passwordTime))
        .Reply();
}

// Needs only the user name, and repeating it changes nothing. From then on Login and CheckUser
// answer 3 for the account; Update's result tells whether it exists.
FakeReply BlockAccount(ScriptCall& call)
{
    std::string email;
    if (!call.BuiltinMember("userName", email))
        return MalformedReply("status");
    const bool found = call.service.Accounts().Update(email, [](FakeAccount& a) { a.blocked = true; });
    return JsonReply().Int("status", found ? 1 : 0).Reply();
}

// Tells three outcomes apart: 0 for no such account, 3 for an account without a hint, and 1 when
// the mail went out.
FakeReply MailPasswordHint(ScriptCall& call)
{
    std::string email;
    if (!call.BuiltinMember("userName", email))
        return MalformedReply("status");
    const auto account = call.service.Accounts().Find(email);
    if (!account)
        return JsonReply().Int("status", 0).Reply();
    if (account->hint.empty())
        return JsonReply().Int("status", 3).Reply();
    // Counted only after both refusals, so mailsSent matches the mails really handed to the
    // service.
    call.service.Accounts().Update(email, [](FakeAccount& a) { ++a.mailsSent; });
    call.service.Mail(account->email, "Your password hint: " + account->hint);
    return JsonReply().Int("status", 1).Reply();
}

// Only sends the mail; the account's confirmed flag is left as it is, so Login goes on answering
// 10 for an unconfirmed account.
FakeReply ResendActivationMail(ScriptCall& call)
{
    std::string email;
    if (!call.BuiltinMember("userName", email))
        return MalformedReply("status");
    const auto account = call.service.Accounts().Find(email);
    if (!account)
        return JsonReply().Int("status", 0).Reply();
    call.service.Accounts().Update(email, [](FakeAccount& a) { ++a.mailsSent; });
    call.service.Mail(account->email, "Please confirm your Vellkeep account.");
    return JsonReply().Int("status", 1).Reply();
}

// Second half of the check begun by Login or RecreateTwoFactor: the id and code sent back must be
// the ones stored for the session's account.
FakeReply VerifyTwoFactor(ScriptCall& call)
{
    if (call.sessionEmail.empty())
        return AccessDeniedReply();
    std::string uidText, code;
    if (!call.Base64Member("int2FactorUid", uidText) || !call.Base64Member("int2FactorCode", code))
        return MalformedReply("status");
    const auto account = call.service.Accounts().Find(call.sessionEmail);
    // The tests for a non-zero id and a non-empty code matter once a check is finished: the fields
    // then hold 0 and the empty text, and a request with "0" and no code would otherwise match.
    // The id is compared as text, so "0123" does not equal 123.
    const bool accepted = account && account->twoFactorUid != 0 &&
                          uidText == std::to_string(account->twoFactorUid) && !account->twoFactorCode.empty() &&
                          code == account->twoFactorCode;
    if (!accepted)
        return JsonReply().Int("intStatus", 0).Reply();
    // Clearing both makes a code good for one use. A wrong code does not get this far, so the
    // pending check stays open for another try.
    call.service.Accounts().Update(account->email, [](FakeAccount& a) {
        a.twoFactorUid = 0;
        a.twoFactorCode.clear();
    });
    return JsonReply().Int("intStatus", 1).Reply();
}

// Starts a fresh check for the account with the given uuid, the value CheckUser hands out, and so
// replaces the code mailed before.
FakeReply RecreateTwoFactor(ScriptCall& call)
{
    if (call.sessionEmail.empty())
        return AccessDeniedReply();
    // The uuid is read with Member, whose result is not tested for failure, so a body that did not
    // parse has to be turned away here.
    if (!call.jsonOk)
        return MalformedReply("status");
    const auto account = call.service.Accounts().FindByUuid(call.Member("strUuid"));
    if (!account || !account->twoFactorEnabled)
        return JsonReply().Int("intStatus", 0).Text("strErrorMsg", "Two-factor authentication is not set up.").Reply();
    // The id goes out as a number here, while Login sends it as text; a client has to accept both.
    const long id = StartTwoFactorCheck(call, account->email);
    return JsonReply().Int("intStatus", 1).Int("int2FactorUid", id).Text("strErrorMsg", "").Reply();
}

}  // namespace

void RegisterAccountScripts(FakeCloudService& service)
{
    // The sign-in and the account check run the sync store's hook after
    // their work, before the answer goes out: a test holds the answer back
    // there, as a slow line does, past the program's patience.
    const auto answerAfterHook = [](ScriptHandler handler) {
        // The handler is captured by value because the wrapper is called long after this function
        // and its parameter are gone.
        return [handler](ScriptCall& call) {
            // The reply is complete before the hook runs, so a client that gives up waiting on
            // Login has still had its session opened, and a change of address in CheckUser has
            // still been made.
            FakeReply reply = handler(call);
            call.service.Sync().RunScriptHook(call.request.script);
            return reply;
        };
    };
    service.RegisterScript("login.php", answerAfterHook(Login));
    service.RegisterScript("closeSession.php", CloseSession);
    service.RegisterScript("checkUser.php", answerAfterHook(CheckUser));
    service.RegisterScript("saveUser.php", SaveUser);
    service.RegisterScript("savePassword.php", SavePassword);
    service.RegisterScript("savePasswordOffline.php", SavePasswordOffline);
    service.RegisterScript("saveSyncMethod.php", SaveSyncMethod);
    service.RegisterScript("blockAccount.php", BlockAccount);
    service.RegisterScript("mailPwdHint.php", MailPasswordHint);
    service.RegisterScript("resendActivationMail.php", ResendActivationMail);
    service.RegisterScript("2factor.php", VerifyTwoFactor);
    service.RegisterScript("2factor_recreate.php", RecreateTwoFactor);
}

}  // namespace peers

// The request text of every script, as it crosses the wire: the request line,
// the header lines in their order and nothing else (no second cookie, no
// accept line), captured by a loopback server that keeps the raw bytes.
#include <QDir>
#include <QFile>

#include <functional>

#include "CloudFixture.h"
#include "cloud/CloudSyncData.h"
#include "cloud/CloudUploader.h"
#include "cloud/SyncFileStore.h"
#include "core/Record.h"
#include "support/RawHttpServer.h"

using namespace cloudtest;

namespace {

// Only the name=value pair: the server's reply adds "; path=/" after it, while the expected Cookie
// line carries this text and no attributes.
constexpr const char* kCookie = "PHPSESSID=t0k3n";

// Fixture that points the client at the loopback server and pins the stored values the queries are
// built from, so the test can spell out each expected query as plain text.
class RequestTextTest : public CloudTest
{
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        CCloudSettings settings = GetCloudSettings();
        // Joined without a separator, so the address must end in a slash. The client puts "sync/"
        // and the script name after this base, which gives "/personal/webclient/sync/login.php" on
        // the request line.
        settings.baseAddress = raw.Address() + "personal/webclient/";
        SetCloudSettings(settings);
        AddAccount("text@example.org", "secret12");
        wallet->password = QStringLiteral("secret12");
        // The numbers differ from one another so that a mix-up shows in the query: 1234 is
        // expected as lastUpdatedTimestamp, 55 as intReceivedRecordsTime, and 77 as passwordTime
        // for savePasswordOffline.php but 78 for checkUser.php.
        Prefs()->SetSyncTime(1234, true);
        Prefs()->SetSyncTime(77, false);
        Prefs()->SetReceivedRecordsTime(55);
        Prefs()->SetSyncMethod(1);
        Prefs()->SetPasswordChanged(0);
        Prefs()->SetTwoFactorUid(9);
        Prefs()->SetAccountUuid(QStringLiteral("uuid-text"));
    }

    // mkpath also succeeds on a folder that exists, so the second pass over the cases can ask for
    // the same names again.
    QString Folder(const char* name) const
    {
        const QString path = QString::fromStdString(home.Base()) + u'/' + QLatin1String(name);
        QDir().mkpath(path);
        return path;
    }

    // Every request's head: the request line and the header lines, each with
    // its CRLF, up to and with the blank line.
    std::vector<std::string> Heads() const
    {
        std::vector<std::string> heads;
        for (const std::string& request : raw.Requests())
            heads.push_back(request.substr(0, request.find("\r\n\r\n") + 4));
        return heads;
    }
    std::string BodyOf(std::size_t index) const
    {
        // Takes a copy, and at() throws on a missing index, so the test first asserts that a
        // request arrived.
        const std::string request = raw.Requests().at(index);
        return request.substr(request.find("\r\n\r\n") + 4);
    }

    // Built with the fixture, before SetUp runs, so its address is ready there. The handler
    // ignores the request and gives each script the same reply.
    vktest::RawHttpServer raw{[](const std::string&) {
        // A reply that makes no operation go on to a second request, and
        // sets the session cookie as the service does.
        return vktest::RawHttpServer::Reply(R"({"intStatus":0,"status":0,"auth":0,"save":0})",
                                            std::string("Set-Cookie: ") + kCookie + "; path=/\r\n");
    }};
};

}  // namespace

TEST_F(RequestTextTest, EveryScriptSendsExactlyItsHeaderLinesInOrder)
{
    // The lines as the scripts write them (no blank after the first three
    // colons); "Host:" comes from the transport, and so does the body's
    // length where a script writes none, since a POST body needs one.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(raw.Port()) + "\r\n";
    const std::string json = "Content-Type:application/json\r\n";
    const std::string zip = "Content-Type:application/zip\r\n";
    const std::string agent = "User-Agent:Mozilla/4.0 (Windows; U; Windows Vista;)\r\n";
    // The session's cookie, or none: a script that carries the line writes
    // it either way.
    const std::string cookie = "Cookie: {c}\r\n";
    const std::string length = "Content-Length:{n}\r\n";
    // The blank after the colon tells the transport's line from a script's own. It comes last in
    // each case that uses it, after the lines the script wrote.
    const std::string framing = "Content-Length: {n}\r\n";
    const std::string sync = "?lastUpdatedTimestamp=1234&passwordChanged=0";

    // Both passes send this same list, by reference; the types and categories beside it stay
    // empty.
    CRecordList records;
    auto* record = new CRecord();
    record->SetDUID(0x7B);
    record->SetUID(CUID::New());
    records.AddItem(record);
    const QString archive = Folder("up") + "/archive.zip";

    // One script's expected request and the call that sends it. The lines may hold the marks {n}
    // and {c}, which are filled in only after the request is captured.
    struct Case
    {
        std::string script;
        std::string query;
        std::string lines;
        std::function<void()> send;
    };
    // The place of the cookie line differs by script: before the length in savePassword.php, after
    // it in 2factor.php. Don't even this out, since the order is what is tested. closeSession.php
    // has its zero written out, so a body with a matching length would fail.
    const Case cases[] = {
        {"login.php", sync, json + agent + length, [&] { Cloud().Login(QString()); }},
        {"closeSession.php", "", json + agent + "Content-Length:0\r\n" + cookie, [&] { Cloud().CloseSession(); }},
        {"checkUser.php", sync + "&passwordTime=78&intReceivedRecordsTime=55", json + agent + length,
         [&] {
             int reset = 0, method = 0;
             Cloud().CheckUser(reset, method);
         }},
        {"saveUser.php", "", json + agent + length,
         [&] { Cloud().SaveUser(QStringLiteral("pw"), QStringLiteral("hint"), 0); }},
        {"savePassword.php", sync, json + agent + cookie + length,
         [&] { Cloud().SavePassword(QStringLiteral("secret12"), QStringLiteral("new"), QString()); }},
        {"savePasswordOffline.php", sync + "&passwordTime=77", json + agent + length,
         [&] { Cloud().SavePasswordOffline(QStringLiteral("secret12"), QStringLiteral("new"), QString()); }},
        {"saveSyncMethod.php", sync + "&syncMethod=1", json + agent + length, [&] { Cloud().SaveSyncMethod(1); }},
        {"blockAccount.php", "", json + agent + length, [&] { Cloud().BlockAccount(); }},
        {"mailPwdHint.php", "", json + agent + length, [&] { Cloud().MailPasswordHint(); }},
        {"resendActivationMail.php", "", json + agent + length, [&] { Cloud().ResendActivationMail(); }},
        {"2factor.php", sync, json + agent + length + cookie, [&] { Cloud().VerifyTwoFactorCode("123456"); }},
        {"2factor_recreate.php", "", json + agent + length + cookie, [&] { Cloud().RecreateTwoFactor(); }},
        {"deleteCustomIcon.php", "?iconid=7", json + agent + cookie + framing,
         [&] { Cloud().DeleteCustomIcon(7); }},
        {"getSyncDiff.php", sync, json + agent + cookie + framing,
         [&] {
             CTypesList types;
             CCategoryList categories;
             CRecordList diff;
             std::int32_t stamp = 1234;
             // The 1234 given here equals the sync time stored in SetUp, so the shared query fits
             // this case too.
             CCloudSyncData(Folder("down1"), {1234, 0}).GetSyncDiff(types, categories, diff, stamp);
         }},
        {"getAttachment.php", sync, json + agent + cookie + framing,
         [&] { CCloudSyncData(Folder("down2"), {1234, 0}).GetAttachments(1234); }},
        {"getCustomIcon.php", sync, json + agent + cookie + framing,
         [&] {
             CSyncFileStore icons(Folder("icons"));
             CCloudSyncData(Folder("down3"), {1234, 0}).GetCustomIcons(icons);
         }},
        {"saveSyncDiff.php", sync, json + agent + cookie + framing,
         [&] {
             std::vector<SyncResultEntry> entries;
             CCloudUploader(Folder("up1"), {1234, 0}).SaveSyncDiff(records, CTypesList(), CCategoryList(), entries);
         }},
        {"saveAttachment.php", sync + "&platformid=win", zip + agent + cookie + framing,
         [&] {
             QFile file(archive);
             // A failed ASSERT leaves only this lambda. Nothing is then posted, and the count of
             // heads below ends the test.
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("PK archive bytes");
             // Closing flushes the bytes to disk before the uploader is given the path.
             file.close();
             CCloudUploader(Folder("up2"), {1234, 0}).PostArchive(archive, CCloudUploader::kAttachments);
         }},
        {"saveCustomIcon.php", sync + "&platformid=win", zip + agent + cookie + framing,
         [&] {
             QFile file(archive);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("PK icon bytes");
             file.close();
             CCloudUploader(Folder("up3"), {1234, 0}).PostArchive(archive, CCloudUploader::kIcons);
         }},
    };
    // Replaces every occurrence, searching from the start each time, so a value must never contain
    // its own mark or the loop would not end. The text is a copy, which keeps the case's marks for
    // the second pass. With a 16-byte body, "Content-Length:{n}" becomes "Content-Length:16".
    auto fill = [](std::string text, const std::string& mark, const std::string& value) {
        for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), value);
        return text;
    };
    // In the second pass {c} becomes nothing, so the expected line is "Cookie: " with its trailing
    // blank kept.
    for (const std::string& session : {std::string(kCookie), std::string()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.script + (session.empty() ? " without a session" : ""));
            // Set anew for each case, because replies carry a Set-Cookie and one of the calls
            // closes the session; no case may depend on the one before.
            GetAppState()->SetSessionCookie(session);
            raw.Clear();
            c.send();
            const auto heads = Heads();
            // Stops the test on no request, which BodyOf(0) could not handle, and on an unexpected
            // second one.
            ASSERT_EQ(heads.size(), 1u);
            // The length is measured from the body received, so this checks that header and body
            // agree, not what the body says.
            const std::string lines = fill(fill(c.lines, "{n}", std::to_string(BodyOf(0).size())), "{c}", session);
            // Compares the whole head at once, so an extra, missing or reordered line fails. The
            // last CRLF is the blank line that Heads keeps.
            EXPECT_EQ(heads[0], "POST /personal/webclient/sync/" + c.script + c.query + " HTTP/1.0\r\n" + host +
                                    lines + "\r\n");
        }
    }
}

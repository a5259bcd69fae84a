/*
 * Checks what CHttpSession returns, stores and sends in its three exchanges: a request answered in
 * memory, a download to a file and an upload. Most tests queue a reply under a script's name on
 * the fixture's service, run an exchange, then compare the result code, the reply text and what
 * the service received. The session cookie lives in the application state, not in the session
 * object, so one exchange leaves it for the next. Tests that need other settings change a copy of
 * the current ones, which keeps the rest as the fixture set it.
 */
#include <QFile>

#include <mutex>
#include <set>
#include <thread>

#include "CloudFixture.h"
#include "cloud/CloudRequest.h"
#include "cloud/HttpSession.h"

using namespace cloudtest;

namespace {

class HttpSessionTest : public CloudTest
{
protected:
    std::string Address(const std::string& script) const { return service.BaseAddress() + "sync/" + script; }

    // Uses a new session for each call. SendRequest adds to the text already in reply, so a caller
    // that wants the body alone passes an empty string.
    int Send(const std::string& script, std::string& reply, const std::string& body = "{}")
    {
        CHttpSession session;
        session.Open(1);
        const int result = session.SendRequest(Address(script), "Content-Type:application/json\r\n", body, reply);
        session.Close();
        return result;
    }

    QString TempFile(const char* name) const { return QString::fromStdString(home.Base() + "/" + name); }
};

}  // namespace

TEST_F(HttpSessionTest, ResultsOfTheThreeExchanges)
{
    struct Case
    {
        peers::FakeReply reply;
        int json;
        int download;
        int upload;
    };
    // One body gives different results by exchange: {"timestamp":5} has no status, which is -10
    // for a request, -1 for a download and still 0 for an upload. A status of 0 gives 1 as well,
    // so the result does not repeat its value. The denied page is -2 for all three.
    const Case cases[] = {
        {peers::FakeReply{500, R"({"status":0})", {}}, 1, 1, 0},  // only the body counts
        {Json(R"({"intStatus":1})"), 1, 1, 0},
        {Json(R"({"timestamp":5})"), -10, -1, 0},
        {peers::FakeReply{200, "<html>ACCESS denied</html>", {}}, -2, -2, -2},
        {Json("1"), -10, -1, 0},
    };
    for (const auto& c : cases) {
        std::string reply;
        service.QueueReply("json.php", c.reply);
        EXPECT_EQ(Send("json.php", reply), c.json) << c.reply.body;
        EXPECT_EQ(reply, c.reply.body);

        std::string fileReply;
        service.QueueReply("file.php", c.reply);
        EXPECT_EQ(CHttpSession().SendRequestToFile(TempFile("download"), Address("file.php"), "", "{}", fileReply),
                  c.download)
            << c.reply.body;

        // The old text must be gone afterwards: an upload replaces the reply where SendRequest
        // adds to it.
        std::string uploadReply = "old";
        service.QueueReply("up.php", c.reply);
        EXPECT_EQ(CHttpSession().UploadFile(Address("up.php"), "", "\x01\x00\x02", 3, uploadReply), c.upload)
            << c.reply.body;
        EXPECT_EQ(uploadReply, c.reply.body);
    }
    EXPECT_EQ(service.RequestsTo("up.php").back().body, std::string("\x01\x00\x02", 3));
    std::string emptyReply;
    // No data and length 0 is a valid upload: a request still goes out, with an empty body.
    EXPECT_EQ(CHttpSession().UploadFile(Address("up.php"), "", nullptr, 0, emptyReply), 0);
    EXPECT_EQ(service.RequestsTo("up.php").back().body, "");
    EXPECT_EQ(service.RequestsTo("up.php").back().Header("Content-Length"), "0");

    CHttpSession session;
    // Closing a session that was never opened gives 0, closing an open one 1.
    EXPECT_EQ(session.Close(), 0);
    session.Open(1);
    EXPECT_EQ(session.Close(), 1);
}

TEST_F(HttpSessionTest, DownloadKeepsEveryByteWhileTheTextStopsAtZerosPerBlock)
{
    std::string body(3000, 'a');
    body[10] = '\0';    // block 0 ends its text here
    body[1500] = '\0';  // block 1 too; block 2 has none
    // Block 1 is filled with another letter so that the text expected below shows which block each
    // part came from.
    for (std::size_t i = 1024; i < 2048; ++i)
        if (body[i] == 'a')
            body[i] = 'b';
    service.QueueReply("file.php", peers::FakeReply{200, body, {}});
    std::string reply;
    // The result is -1 because the body holds no status; the file is written whole all the same.
    EXPECT_EQ(CHttpSession().SendRequestToFile(TempFile("zeros"), Address("file.php"), "", "", reply), -1);
    QFile file(TempFile("zeros"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), body);
    // 10 + 476 + 952 characters: each 1024-byte block adds its text up to its first zero, and the
    // next block starts afresh.
    EXPECT_EQ(reply, std::string(10, 'a') + std::string(1500 - 1024, 'b') + std::string(3000 - 2048, 'a'));

    // A file that cannot be made fails the exchange before anything is sent.
    service.ClearRequests();
    EXPECT_EQ(CHttpSession().SendRequestToFile(TempFile("no/such/folder/x"), Address("file.php"), "", "", reply), -1);
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(HttpSessionTest, SessionCookieIsCapturedAndKept)
{
    struct Case
    {
        std::string setCookie;  // empty: no Set-Cookie header
        std::string stored;
    };
    const std::string longId(600, 'z');  // longer than the old 512-character header room
    // The order matters: the cases share one stored cookie, and those without a new PHPSESSID
    // expect what the case before them left.
    const Case cases[] = {
        {"PHPSESSID=abc; path=/", "PHPSESSID=abc"},
        {"", "PHPSESSID=abc"},
        {"PHPSESSID=def", "PHPSESSID=def"},  // no ';' after it
        {"PHPSESSID=" + longId + "; HttpOnly", "PHPSESSID=" + longId},
        {"lang=en", "PHPSESSID=" + longId},
    };
    for (const auto& c : cases) {
        peers::FakeReply reply = Json(R"({"status":1})");
        if (!c.setCookie.empty())
            reply.headers.emplace_back("Set-Cookie", c.setCookie);
        service.QueueReply("json.php", reply);
        std::string text;
        EXPECT_EQ(Send("json.php", text), 1);
        EXPECT_EQ(GetAppState()->GetSessionCookie(), c.stored) << c.setCookie.substr(0, 40);
    }

    // Downloads take it too; uploads do not look.
    peers::FakeReply download{200, "bytes", {{"Set-Cookie", "PHPSESSID=fromfile"}}};
    service.QueueReply("file.php", download);
    std::string text;
    CHttpSession().SendRequestToFile(TempFile("c"), Address("file.php"), "", "", text);
    EXPECT_EQ(GetAppState()->GetSessionCookie(), "PHPSESSID=fromfile");
    service.QueueReply("up.php", peers::FakeReply{200, "1", {{"Set-Cookie", "PHPSESSID=fromupload"}}});
    CHttpSession().UploadFile(Address("up.php"), "", "x", 1, text);
    EXPECT_EQ(GetAppState()->GetSessionCookie(), "PHPSESSID=fromfile");
}

TEST_F(HttpSessionTest, RefusedUnreachableAndUntrustedServices)
{
    std::string reply;
    CHttpSession session;
    // Plain http leaves this computer only for loopback hosts.
    EXPECT_EQ(session.SendRequest("http://cloud.example.com/sync/login.php", "", "{}", reply), -10);
    EXPECT_EQ(session.SendRequestToFile(TempFile("r"), "http://cloud.example.com/x", "", "", reply), -1);
    EXPECT_EQ(session.UploadFile("http://cloud.example.com/x", "", "x", 1, reply), -1);

    // An https address uses TLS whatever its port: the fake's certificate must
    // verify, else nothing is sent.
    CCloudSettings settings = GetCloudSettings();
    settings.caFile = home.Base() + "/other-ca.pem";
    // The client now trusts only an authority that did not sign the service's certificate.
    peers::WritePrivateFile(settings.caFile, peers::MakeTestPki("Another authority").caCertPem);
    SetCloudSettings(settings);
    EXPECT_EQ(Send("json.php", reply), -1);
    EXPECT_TRUE(service.Requests().empty());

    const std::string address = Address("json.php");
    service.Stop();
    // The wrong authority is still set, but connecting fails before any certificate is seen, hence
    // -2 and not the -1 above.
    EXPECT_EQ(session.SendRequest(address, "", "{}", reply), -2);
    EXPECT_EQ(session.UploadFile(address, "", "x", 1, reply), -2);
}

TEST_F(HttpSessionTest, TwoThreadsShareTheCookieWithoutTearingIt)
{
    // Every reply sets a fresh cookie; every request carries the one stored.
    std::atomic<int> counter{0};
    std::mutex issuedLock;
    std::set<std::string> issued;
    service.RegisterScript("spin.php", [&](peers::ScriptCall&) {
        // Each cookie is one letter 40 times over, so a value torn between two of them would mix
        // letters and not be in the set. After 26 replies the letters start again at 'a'.
        const std::string cookie = "PHPSESSID=" + std::string(40, static_cast<char>('a' + counter++ % 26));
        std::lock_guard lock(issuedLock);
        // Noted before the reply goes out, so a cookie a client has stored is already in the set.
        issued.insert(cookie);
        return peers::FakeReply{200, R"({"status":1})", {{"Set-Cookie", cookie + "; path=/"}}};
    });
    const auto worker = [&] {
        for (int i = 0; i < 15; ++i) {
            cloud::HeaderOptions options;
            // Read once into a local: with two reads the other thread could change the cookie
            // between the test for empty and the use.
            const std::string cookie = GetAppState()->GetSessionCookie();
            options.withCookie = !cookie.empty();
            options.cookie = cookie;
            std::string reply;
            CHttpSession().SendRequest(Address("spin.php"), cloud::BuildHeaderBlock(options), "", reply);
        }
    };
    std::thread a(worker), b(worker);
    a.join();
    b.join();
    const auto requests = service.RequestsTo("spin.php");
    ASSERT_EQ(requests.size(), 30u);
    for (const auto& r : requests) {
        // None is allowed too, as the first requests can leave before any cookie is stored.
        EXPECT_LE(r.HeaderCount("Cookie"), 1u);
        for (const auto& [name, value] : r.headers) {
            if (name != "Cookie")
                continue;
            // The one cookie line names one whole cookie that was issued.
            std::lock_guard lock(issuedLock);
            EXPECT_TRUE(issued.count(value)) << value;
        }
    }
    EXPECT_TRUE(issued.count(GetAppState()->GetSessionCookie()));
}

TEST(HttpSessionReply, SessionCookieWhateverTheHeaderLength)
{
    const std::string longValue(2000, 'q');
    struct Case
    {
        std::string headers;
        std::string cookie;
    };
    // The header name matches in any case and with no space after the colon, the last PHPSESSID of
    // several wins, and the same text in another header is ignored.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nSet-Cookie: PHPSESSID=abc; path=/\r\n\r\n", "PHPSESSID=abc"},
        {"HTTP/1.1 200 OK\r\nset-cookie:PHPSESSID=abc\r\nX: y\r\n\r\n", "PHPSESSID=abc"},
        {"HTTP/1.1 200 OK\r\nX-Long: " + longValue + "\r\nSet-Cookie: PHPSESSID=" + longValue + "\r\n\r\n",
         "PHPSESSID=" + longValue},
        {"HTTP/1.1 200 OK\r\nSet-Cookie: other=1\r\nSet-Cookie: PHPSESSID=a\r\nSet-Cookie: PHPSESSID=b;\r\n", "PHPSESSID=b"},
        {"HTTP/1.1 200 OK\r\nX-Note: PHPSESSID=evil;\r\n\r\n", ""},
        {"HTTP/1.1 200 OK\r\nSet-Cookie: lang=en\r\n\r\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CHttpSession::FindSessionCookie(c.headers), c.cookie) << c.headers.substr(0, 80);
}

TEST_F(HttpSessionTest, RepliesPastTheirCeilingFailAndLeaveNothing)
{
    CCloudSettings settings = GetCloudSettings();
    settings.maxReplyBytes = 4096;
    settings.maxDownloadBytes = 8192;
    SetCloudSettings(settings);
    const std::string status = R"({"status":1,"pad":")";
    // Builds a valid JSON body of exactly size bytes: for 4096, 19 of status, 4075 of padding and
    // 2 to close it. A size under 21 would wrap the unsigned subtraction.
    const auto Sized = [&](std::size_t size) {
        return peers::FakeReply{200, status + std::string(size - status.size() - 2, 'x') + "\"}", {}};
    };

    // In memory: up to the ceiling the reply is read, past it nothing of it
    // comes back, not even the status it starts with.
    for (const std::size_t size : {std::size_t(4096), std::size_t(4097), std::size_t(1) << 20}) {
        SCOPED_TRACE(size);
        const bool fits = size <= 4096;
        std::string reply = "kept:";
        service.QueueReply("json.php", Sized(size));
        EXPECT_EQ(Send("json.php", reply), fits ? 1 : -1);
        // The 5 are "kept:": a reply that fits is added after it, one that is too long leaves it
        // alone.
        EXPECT_EQ(reply.size(), fits ? 5 + size : 5u);
        std::string uploadReply = "old";
        service.QueueReply("up.php", Sized(size));
        EXPECT_EQ(CHttpSession().UploadFile(Address("up.php"), "", "x", 1, uploadReply), fits ? 0 : -1);
        EXPECT_EQ(uploadReply.size(), fits ? size : 0u);
    }

    // To a file: the download's own ceiling; past it no file is left, and an
    // older file of that name is gone too.
    for (const std::size_t size : {std::size_t(8192), std::size_t(8193), std::size_t(1) << 20}) {
        SCOPED_TRACE(size);
        const bool fits = size <= 8192;
        {
            QFile older(TempFile("download"));
            ASSERT_TRUE(older.open(QIODevice::WriteOnly));
            older.write("an older download");
        }
        std::string reply;
        // Zeros hold no status, so the result is -1 whether the body fits or not; only the file
        // tells the two apart.
        service.QueueReply("file.php", peers::FakeReply{200, std::string(size, '\0'), {}});
        EXPECT_EQ(CHttpSession().SendRequestToFile(TempFile("download"), Address("file.php"), "", "", reply), -1);
        EXPECT_EQ(QFile::exists(TempFile("download")), fits);
        if (fits) {
            EXPECT_EQ(QFile(TempFile("download")).size(), static_cast<qint64>(size));
        }
    }
}

/*
 * Exercises HttpPost and IsAllowedHttpAddress over real loopback sockets, with an in-process
 * service that records the requests it gets. The fixture starts a TLS service for each test,
 * writes its authority to a file and points the shared settings at it, so a TLS exchange completes
 * only while settings.caFile fits the peer. Tests alter those settings or start a second service,
 * post, and then compare three things: the outcome, the reply bytes gathered by the sink, and the
 * requests recorded on the other side. An empty request list is the proof that nothing was sent.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "FakeCloudService.h"
#include "platform/HttpClient.h"
#include "support/RawHttpServer.h"

using namespace platform;
using peers::FakeCloudService;
using peers::FakeReply;

namespace {

std::string TempPath(const std::string& name)
{
    // The process id keeps test programs running side by side off each other's files. Within one
    // process a name gives the same path each time, which TearDown relies on.
    return testing::TempDir() + "/" + std::to_string(::getpid()) + "-" + name;
}

// A fake service with two extra scripts: one that echoes the request and one
// that sets a cookie.
class HttpClientTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Register(service);
        service.Start();
        settings.caFile = service.WriteCaFile(TempPath("ca.pem"));
        settings.connectTimeoutSeconds = 5;
    }

    // The authority files are named by the process, not the test: remove
    // them so runs leave nothing in the shared temporary folder.
    void TearDown() override
    {
        // The results are ignored: ca-other.pem exists only after the host name test.
        std::remove(TempPath("ca.pem").c_str());
        std::remove(TempPath("ca-other.pem").c_str());
    }

    // Takes the service as a parameter so that tests starting a second one can give it the same
    // scripts.
    static void Register(FakeCloudService& s)
    {
        s.RegisterScript("echo.php", [](peers::ScriptCall& call) {
            return FakeReply{200, "echo:" + call.request.body, {}};
        });
        s.RegisterScript("cookie.php", [](peers::ScriptCall&) {
            return FakeReply{200, "{}", {{"Set-Cookie", "PHPSESSID=s1; path=/"}}};
        });
    }

    // Posts with the fixture's settings as they stand at the call, so a test changes them first.
    // HttpPost hands the body over in pieces, which are joined here.
    HttpPostResult Post(const std::string& url, const std::string& headers, const std::string& body,
                        std::string* reply = nullptr)
    {
        // Local to the call, so several threads can post at once as long as none of them changes
        // settings.
        std::string sink;
        auto result = HttpPost(url, headers, body, settings, [&](const char* d, std::size_t n) {
            sink.append(d, n);
            return true;
        });
        // Copied whatever the outcome, so a test can also see how much of a broken-off reply came
        // through.
        if (reply)
            *reply = sink;
        return result;
    }

    // BaseAddress ends with a slash: Script("echo.php") is received as
    // /personal/webclient/sync/echo.php.
    std::string Script(const std::string& name) const { return service.BaseAddress() + "sync/" + name; }

    FakeCloudService service;
    HttpSettings settings;
};

// Finds a port where a connection is turned away, by letting the system pick one and then closing
// the socket.
int UnusedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so sin_port is 0 and bind picks a free port; getsockname then tells which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);  // nothing listens there any more
    return ntohs(addr.sin_port);
}

}  // namespace

TEST(HttpAddress, TlsFollowsTheSchemeAndPlainHttpOnlyToLoopback)
{
    struct Case
    {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://cloud.example.com/personal/webclient/sync/login.php", true},
        {"https://cloud.example.com:8443/x", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.10.20.30/x", true},
        {"http://[::1]:9000/x", true},
        {"http://localhost/x", true},
        {"HTTP://LocalHost:81/x", true},
        {"http://cloud.example.com/x", false},
        {"http://10.0.0.1/x", false},
        {"http://127.0.0.1.example.com/x", false},
        {"http://[::2]/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"127.0.0.1/x", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsAllowedHttpAddress(c.url), c.allowed) << c.url;
}

TEST(HttpAddress, PlainHttpToAnOutsideHostIsRefusedBeforeAnyConnection)
{
    HttpSettings settings;
    settings.connectTimeoutSeconds = 1;
    bool called = false;
    const auto result = HttpPost("http://192.0.2.1:9/sync/login.php", "", "{}", settings,
                                 [&](const char*, std::size_t) { return called = true; });
    // Refused, not Unreachable: the address rule decided, not a failed connection.
    EXPECT_EQ(result.outcome, HttpOutcome::Refused);
    EXPECT_FALSE(called);
}

TEST_F(HttpClientTest, PostsOverTlsOnAnyPortWithTheCallersHeaderLines)
{
    std::string reply;
    const std::string body = R"({"userName":"x"})";
    // The caller's lines form one block, each ended by CRLF, and include the length, here 16 for
    // the 16 bytes of body. The counts below make sure that no second Content-Length or User-Agent
    // is added to it.
    const auto result = Post(Script("echo.php?a=1&b=2"),
                             "Content-Type:application/json\r\n"
                             "User-Agent:Mozilla/4.0 (Windows; U; Windows Vista;)\r\n"
                             "Content-Length:" + std::to_string(body.size()) + "\r\n",
                             body, &reply);
    ASSERT_EQ(result.outcome, HttpOutcome::Completed);
    EXPECT_EQ(result.httpStatus, 200);
    EXPECT_EQ(reply, "echo:" + body);

    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.target, "/personal/webclient/sync/echo.php?a=1&b=2");
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.Header("User-Agent"), "Mozilla/4.0 (Windows; U; Windows Vista;)");
    EXPECT_EQ(r.HeaderCount("User-Agent"), 1u);
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(body.size()));
    EXPECT_EQ(r.HeaderCount("Content-Length"), 1u);
    // An Expect line would ask the server for an interim answer before the body is sent.
    EXPECT_EQ(r.HeaderCount("Expect"), 0u);
}

TEST_F(HttpClientTest, ReplyStatusAndHeadersComeBackWhateverTheStatus)
{
    // The queued reply takes the place of the script's own answer for the next request, so the
    // body has no "echo:" in front.
    service.QueueReply("echo.php", FakeReply{500, R"({"status":0})", {{"X-Extra", "1"}}});
    std::string reply;
    const auto result = Post(Script("echo.php"), "", "", &reply);
    // The outcome tells only whether the exchange ran to its end; the 500 is left to the caller to
    // judge.
    EXPECT_EQ(result.outcome, HttpOutcome::Completed);
    EXPECT_EQ(result.httpStatus, 500);
    EXPECT_EQ(reply, R"({"status":0})");
    // The headers come back as text lines that keep their CRLF.
    EXPECT_NE(result.headers.find("X-Extra: 1\r\n"), std::string::npos);
}

TEST_F(HttpClientTest, UntrustedCertificateFailsWithNothingSent)
{
    FakeCloudService stranger;  // its own authority, not the one we trust
    Register(stranger);
    stranger.Start();
    const auto result = Post(stranger.BaseAddress() + "sync/echo.php", "", "secret body");
    // The fixture's settings trust only the other service's authority, so the handshake fails
    // before the body can leave.
    EXPECT_EQ(result.outcome, HttpOutcome::Failed);
    EXPECT_TRUE(stranger.Requests().empty());

    // Nor does the system's trust store know the test authority.
    settings.caFile.clear();
    EXPECT_EQ(Post(Script("echo.php"), "", "x").outcome, HttpOutcome::Failed);
    EXPECT_TRUE(service.Requests().empty());
}

TEST_F(HttpClientTest, HostNameMustMatchTheCertificate)
{
    // The certificate names 127.0.0.1, ::1 and localhost; 127.0.0.2 is
    // loopback but not named in it.
    FakeCloudService::Options options;
    options.host = "127.0.0.2";
    FakeCloudService other(options);
    Register(other);
    try {
        other.Start();
    } catch (const std::exception&) {
        GTEST_SKIP() << "127.0.0.2 is not usable here";
    }
    // With this service's own authority trusted, the host name is the one thing left that can fail
    // the check.
    settings.caFile = other.WriteCaFile(TempPath("ca-other.pem"));
    EXPECT_EQ(Post(other.BaseAddress() + "sync/echo.php", "", "x").outcome, HttpOutcome::Failed);
    EXPECT_TRUE(other.Requests().empty());
}

TEST_F(HttpClientTest, UnreachableHostIsReportedAsSuch)
{
    const int port = UnusedLoopbackPort();
    EXPECT_EQ(Post("https://127.0.0.1:" + std::to_string(port) + "/x", "", "").outcome, HttpOutcome::Unreachable);
    // Plain HTTP to loopback passes the address rule, so this too ends at the connection and not
    // as Refused.
    EXPECT_EQ(Post("http://127.0.0.1:" + std::to_string(port) + "/x", "", "").outcome, HttpOutcome::Unreachable);
}

TEST_F(HttpClientTest, PlainHttpWorksOnLoopback)
{
    FakeCloudService::Options options;
    options.tls = false;
    FakeCloudService plain(options);
    Register(plain);
    plain.Start();
    std::string reply;
    EXPECT_EQ(Post(plain.BaseAddress() + "sync/echo.php", "", "hi", &reply).outcome, HttpOutcome::Completed);
    EXPECT_EQ(reply, "echo:hi");
}

TEST_F(HttpClientTest, SinkThatGivesUpFailsTheExchange)
{
    // Calls HttpPost directly because the sink in Post always returns true. The reply "echo:x" is
    // not empty, so the sink does get called.
    const auto result = HttpPost(Script("echo.php"), "", "x", settings, [](const char*, std::size_t) { return false; });
    EXPECT_EQ(result.outcome, HttpOutcome::Failed);
}

TEST_F(HttpClientTest, RepliesPastTheCeilingEndTheExchange)
{
    settings.maxBodyBytes = 1000;
    // A reply that says its length, and one that only ends by closing.
    vktest::RawHttpServer unannounced([](const std::string&) {
        return "HTTP/1.0 200 OK\r\n\r\n" + std::string(5000, 'u');
    });
    // The ceiling is inclusive: 1000 bytes complete, while 1001 and 1 MiB are TooLarge.
    for (const std::size_t size : {std::size_t(1000), std::size_t(1001), std::size_t(1) << 20}) {
        SCOPED_TRACE(size);
        service.QueueReply("echo.php", FakeReply{200, std::string(size, 'x'), {}});
        std::string reply;
        const auto result = Post(Script("echo.php"), "", "", &reply);
        EXPECT_EQ(result.outcome, size <= 1000 ? HttpOutcome::Completed : HttpOutcome::TooLarge);
        // Even when the exchange fails, the sink must not have been given more than the ceiling.
        EXPECT_LE(reply.size(), 1000u);
    }
    std::string reply;
    // No length is announced here, so the excess can only be noticed by counting the bytes as they
    // arrive.
    EXPECT_EQ(Post(unannounced.Address() + "x", "", "", &reply).outcome, HttpOutcome::TooLarge);
    EXPECT_LE(reply.size(), 1000u);
    // Exactly the size of the reply, so the same server now completes.
    settings.maxBodyBytes = 5000;
    EXPECT_EQ(Post(unannounced.Address() + "x", "", "", &reply).outcome, HttpOutcome::Completed);
    EXPECT_EQ(reply, std::string(5000, 'u'));
}

TEST_F(HttpClientTest, OnlyTheCallersLinesGoOutAndCookiesNeverTravelOnTheirOwn)
{
    // A cookie the service sets is not sent back by the layer itself, from
    // any thread; a caller's own cookie line goes out once.
    ASSERT_EQ(Post(Script("cookie.php"), "", "").outcome, HttpOutcome::Completed);
    // Drops the cookie.php request, so that the counts below cover the echo requests alone.
    service.ClearRequests();
    std::atomic<int> completed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Threads 1 and 3 send a cookie line of their own, 0 and 2 send none: 2 x 5 = 10 of
            // the 20 requests carry one.
            const std::string block = t % 2 ? "Cookie: PHPSESSID=mine\r\n" : "";
            for (int i = 0; i < 5; ++i)
                if (Post(Script("echo.php"), block, "x").outcome == HttpOutcome::Completed)
                    ++completed;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(completed, 20);
    const auto requests = service.Requests();
    ASSERT_EQ(requests.size(), 20u);
    std::size_t withCookie = 0;
    for (const auto& r : requests) {
        EXPECT_LE(r.HeaderCount("Cookie"), 1u);
        // HTTP libraries often add an Accept line unasked; none may appear unless the caller gave
        // it.
        EXPECT_EQ(r.HeaderCount("Accept"), 0u);
        if (r.HeaderCount("Cookie")) {
            EXPECT_EQ(r.Header("Cookie"), "PHPSESSID=mine");
            ++withCookie;
        }
    }
    EXPECT_EQ(withCookie, 10u);

    // An accept line of the caller's own is kept.
    service.ClearRequests();
    Post(Script("echo.php"), "Accept:text/plain\r\n", "x");
    EXPECT_EQ(service.Requests().at(0).Header("Accept"), "text/plain");
    EXPECT_EQ(service.Requests().at(0).HeaderCount("Accept"), 1u);
}

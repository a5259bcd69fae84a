// Check for update: the feed is read over loopback; the user is told and the
// release page is opened only when asked for.
#include "RecordsFrameFixture.h"

#include <httplib.h>
#include <thread>

#include "shell/UpdateCheck.h"

using namespace frametest;

namespace {

// Exercises the update check from parsing a feed to the prompt and the opened page. Feed() writes
// an appcast, FeedServer serves it from its own thread, and SetFeedAddress points the check at it.
// That address is shared by the process, so the tests that change it put the former one back at
// the end. The first test calls the parser alone; the others go through the frame and read the
// recorded prompts.
std::string Feed(const std::vector<std::pair<std::string, std::string>>& releases)
{
    std::string xml = "<?xml version=\"1.0\"?><rss version=\"2.0\" "
                      "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>";
    // Text goes in without XML escaping, so versions and links must hold no ampersands, quotes or
    // angle brackets. The enclosure address is the link plus "/file", which lets a test tell the
    // page from the download.
    for (const auto& [version, link] : releases)
        xml += "<item><title>Release</title><link>" + link + "</link><enclosure url=\"" + link +
               "/file\" sparkle:version=\"" + version + "\" length=\"1\" type=\"application/octet-stream\"/></item>";
    return xml + "</channel></rss>";
}

// A feed on 127.0.0.1 for the length of a test.
class FeedServer {
public:
    FeedServer()
    {
        // The body is read when a request arrives, so a test may set it after construction but
        // must do so before the check starts.
        m_server.Get("/appcast.xml", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/rss+xml");
        });
        // The system picks a free port, and binding before the thread starts means Address() is
        // valid as soon as the constructor returns.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // Without this wait, a server destroyed at once could be told to stop before its loop had
        // begun.
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FeedServer()
    {
        // Stopping comes first: the thread ends when listening does, so a join before it would
        // wait forever.
        m_server.stop();
        m_thread.join();
    }
    QString Address() const { return QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(m_port); }
    std::string body;

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace

TEST(UpdateFeed, NewestReleaseIsTheHighestVersionWithAWebPage)
{
    struct Case {
        std::string feed;
        QString version; // empty: none
    };
    // 8.10.1 must beat 8.9.0, which a comparison as text would get wrong. 9.0.0 is the highest in
    // its feed but links to a file, so 8.1.0 wins. A version that does not parse, a feed cut short
    // and an empty feed each give none.
    const Case cases[] = {
        {Feed({{"8.0.0", "https://example.org/8.0"}, {"8.10.1", "https://example.org/8.10"},
               {"8.9.0", "https://example.org/8.9"}}),
         QStringLiteral("8.10.1")},
        {Feed({{"9.0.0", "file:///etc/passwd"}, {"8.1.0", "https://example.org/8.1"}}), QStringLiteral("8.1.0")},
        {Feed({{"not a version", "https://example.org/x"}}), QString()},
        {"<rss><channel><item>", QString()},
        {"", QString()},
    };
    for (const Case& c : cases) {
        const auto newest = CUpdateCheck::NewestRelease(c.feed);
        EXPECT_EQ(newest ? newest->version : QString(), c.version) << c.feed;
    }
}

TEST_F(RecordsFrameTest, CheckForUpdateTellsTheResultAndOpensThePageOnlyOnYes)
{
    const QString before = CUpdateCheck::FeedAddress();
    struct Case {
        std::string feed;
        bool serverUp;
        int answer;
        QString told;
        bool opened;
    };
    const std::string newer = Feed({{"8.0.0", "https://example.org/8.0"}, {"99.1", "https://example.org/99.1"}});
    const Case cases[] = {
        {newer, true, kPromptYes, QStringLiteral("Vellkeep 99.1 is available"), true},
        {newer, true, kPromptNo, QStringLiteral("Vellkeep 99.1 is available"), false},
        {Feed({{"8.0.0", "https://example.org/8.0"}}), true, 0, QStringLiteral("You are running the latest"), false},
        {newer, false, 0, QStringLiteral("Vellkeep could not check for updates"), false},
    };
    MakeFrame();
    for (const Case& c : cases) {
        auto server = std::make_unique<FeedServer>();
        server->body = c.feed;
        CUpdateCheck::SetFeedAddress(server->Address());
        // The address still names the port of the server just destroyed, so the check finds nobody
        // listening.
        if (!c.serverUp)
            server.reset();
        desktop->opened.clear();
        prompts.Clear();
        // 0 stands for a message that offers no choice, so no answer is queued.
        if (c.answer)
            prompts.QueueAnswer(c.answer);
        Run(vk::cmd::ID_CHECK_UPDATE);
        ASSERT_EQ(prompts.ShownTexts().size(), 1);
        EXPECT_TRUE(prompts.ShownTexts().first().startsWith(c.told)) << prompts.ShownTexts().first().toStdString();
        // Yes must open the release's page, not its "/file" download; in the other cases nothing
        // may be opened.
        EXPECT_EQ(desktop->opened, c.opened ? std::vector<QString>{QStringLiteral("https://example.org/99.1")}
                                            : std::vector<QString>{});
    }
    CUpdateCheck::SetFeedAddress(before);
}

TEST_F(RecordsFrameTest, UpdateCheckAnswerWaitsForTheUnlock)
{
    const QString before = CUpdateCheck::FeedAddress();
    FeedServer server;
    server.body = Feed({{"8.0.0", "https://example.org/8.0"}});
    CUpdateCheck::SetFeedAddress(server.Address());
    CMainFrame& f = MakeFrame();
    QStringList whileLocked;
    // Runs in place of the lock sheet, while the frame is locked. The prompts are copied before it
    // returns, so the copy holds just what was shown during the lock.
    FrameHooks().runLockSheet = [&](QWidget*) {
        f.StartUpdateCheck();
        Settle();
        whileLocked = prompts.ShownTexts();
        return true;
    };
    f.LockNow();
    Settle();
    EXPECT_TRUE(whileLocked.isEmpty());
    // The answer was held back, not lost: it appears exactly once after the unlock.
    ASSERT_EQ(prompts.ShownTexts().size(), 1);
    EXPECT_TRUE(prompts.ShownTexts().first().startsWith(QStringLiteral("You are running the latest")));
    CUpdateCheck::SetFeedAddress(before);
}

// The browser window fills the first listed inputs of the login's own site,
// sends the login form only when asked to and only by the listed form names,
// and hands the values to the page as data.
#include "WebLoginFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace autofilltest;
using vk::CWebLoginWindow;

namespace {

const QString kUser = QStringLiteral("ada");
const QString kPassword = QStringLiteral("Tide-7781");

} // namespace

TEST_F(WebLoginTest, TheFirstListedInputsInDocumentOrderAreFilled)
{
    const struct
    {
        const char* what;
        const char* inputs;
        QStringList values; // every input's value afterwards, in document order
    } cases[] = {
        {"a login name in capitals",
         R"(<input name="EMAIL"><input type="password" name="PassWord">)",
         {kUser, kPassword}},
        {"password before password1",
         R"(<input name="user"><input type="password" name="password"><input type="password" name="password1">)",
         {kUser, kPassword, ""}},
        {"password1 before password: document order, not list order",
         R"(<input name="user"><input type="password" name="password1"><input type="password" name="password">)",
         {kUser, kPassword, ""}},
        {"id before name",
         R"(<input name="id"><input name="name"><input type="password" name="pwd">)",
         {kUser, "", kPassword}},
        {"name before username", R"(<input name="name"><input name="username">)", {kUser, ""}},
        {"inputs without a name are no match",
         R"(<input><input type="password"><input name="login"><input type="password" name="pass">)",
         {"", "", kUser, kPassword}},
        {"the password goes to a password input of the list",
         R"(<input name="user"><input type="hidden" name="pass" value="kept"><input type="password" name="pwd">)",
         {kUser, "kept", kPassword}},
        {"a listed name on a text input when no password input has one",
         R"(<input name="user"><input type="password" name="secret"><input name="passcode">)",
         {kUser, "", kPassword}},
        {"no listed input at all", R"(<input name="q"><input type="password" name="secret">)", {"", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        site.Page("/login", std::string("<form name=\"loginform\" method=\"post\" action=\"/session\">") +
                                c.inputs + "</form>");
        prompts.Clear();
        CWebLoginWindow* w = Fill(site.Url("/login"), kUser, kPassword, false);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::Filled);
        EXPECT_EQ(Values(), c.values);
        EXPECT_TRUE(prompts.ShownTexts().isEmpty()) << prompts.ShownTexts().join(u'|').toStdString();
    }
    EXPECT_TRUE(site.Posts().empty()) << "auto-submit was off";
}

// With auto-submit the first form of a listed name is sent; on a page with
// none, the form that holds the filled password.
TEST_F(WebLoginTest, TheLoginFormIsSentOnlyWithAutoSubmit)
{
    const struct
    {
        const char* what;
        const char* forms; // %s: the inputs
        bool autoSubmit;
        const char* sentBy; // the form whose "form" field was posted, nullptr: nothing sent
        bool sentWithLogin; // the sent form holds the filled inputs
    } cases[] = {
        {"auto-submit off",
         R"(<form name="loginform" method="post" action="/a">%s<input type="hidden" name="form" value="loginform"></form>)",
         false, nullptr, false},
        {"auto-submit on",
         R"(<form name="loginform" method="post" action="/a">%s<input type="hidden" name="form" value="loginform"></form>)",
         true, "loginform", true},
        {"the first listed form, in any case",
         R"(<form name="login" method="post" action="/a"><input type="hidden" name="form" value="login"></form>)"
         R"(<form name="F1" method="post" action="/b">%s<input type="hidden" name="form" value="F1"></form>)"
         R"(<form name="login_form" method="post" action="/c"><input type="hidden" name="form" value="login_form"></form>)",
         true, "F1", true},
        {"a listed form comes before the password's own",
         R"(<form name="login" method="post" action="/a">%s<input type="hidden" name="form" value="login"></form>)"
         R"(<form name="f1" method="post" action="/b"><input type="hidden" name="form" value="f1"></form>)",
         true, "f1", false},
        {"no listed form: the password's form",
         R"(<form id="search" method="post" action="/s"><input name="q"><input type="hidden" name="form" value="search"></form>)"
         R"(<form name="signin" method="post" action="/a">%s<input type="hidden" name="form" value="signin"></form>)",
         true, "signin", true},
        {"no listed form and the password's form, auto-submit off",
         R"(<form method="post" action="/a">%s<input type="hidden" name="form" value="plain"></form>)", false,
         nullptr, false},
        {"no listed form and no form around the password",
         R"(%s<form method="post" action="/a"><input type="hidden" name="form" value="other"></form>)", true,
         nullptr, false},
        {"inputs named submit and name do not hide the form's own",
         R"(<form name="Gaia_LoginForm" method="post" action="/a">%s<input name="name">)"
         R"(<input type="hidden" name="form" value="gaia"><input type="submit" name="submit"></form>)",
         true, "gaia", true},
        {"nor in the password's form",
         R"(<form name="signin" method="post" action="/a">%s)"
         R"(<input type="hidden" name="form" value="signin"><input type="submit" name="submit"></form>)",
         true, "signin", true},
    };
    const std::string inputs = R"(<input name="username"><input type="password" name="password">)";
    int sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string forms = c.forms;
        forms.replace(forms.find("%s"), 2, inputs);
        site.Page("/login", forms);
        CWebLoginWindow* w = Fill(site.Url("/login"), kUser, kPassword, c.autoSubmit);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::Filled);
        EXPECT_EQ(w->Result().submitted, c.sentBy != nullptr);
        if (!c.sentBy) {
            // Still the filled page: nothing navigated away.
            const QStringList values = Values();
            EXPECT_TRUE(values.contains(kUser) && values.contains(kPassword))
                << values.join(u'|').toStdString();
            EXPECT_EQ(site.Posts().size(), size_t(sent));
            continue;
        }
        ++sent;
        ASSERT_TRUE(WaitFor([&] { return site.Posts().size() == size_t(sent); })) << "the form was not sent";
        const httplib::Params posted = site.Posts().back();
        EXPECT_EQ(Posted(posted, "form"), c.sentBy);
        if (c.sentWithLogin) {
            EXPECT_EQ(Posted(posted, "username"), kUser.toStdString());
            EXPECT_EQ(Posted(posted, "password"), kPassword.toStdString());
        } else {
            EXPECT_EQ(Posted(posted, "password"), "<none>") << "the inputs stay with their own form";
        }
    }
}

TEST_F(WebLoginTest, ValuesReachThePageAsTheyAre)
{
    const QString user =
        QStringLiteral(u"Zoë \"quoted\" 'single' \\ </script><script>window.hit=1</script> ${x}");
    const QString password = QStringLiteral(u"p\"w');window.hit=2;//\u2028\u2029</script>\u00a7\U0001F511`");
    // The page's own scripts replace what a fill could lean on.
    site.Page("/login", R"(<script>
        Element.prototype.getAttribute = function () { return 'user'; };
        HTMLFormElement.prototype.submit = function () { window.hit = 3; };
        JSON.parse = function () { window.hit = 4; return {}; };
        </script>
        <form name="loginform" method="post" action="/session">
        <input name="login"><input type="password" name="passwd"></form>)");
    CWebLoginWindow* w = Fill(site.Url("/login"), user, password, false);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::Filled);
    EXPECT_EQ(Values(), (QStringList{user, password}));
    EXPECT_EQ(RunScript(QStringLiteral("String(window.hit)")).toString(), QStringLiteral("undefined"));

    // Sent, the form carries them unchanged.
    w = Fill(site.Url("/login"), user, password, true);
    ASSERT_TRUE(w);
    ASSERT_TRUE(WaitFor([&] { return site.Posts().size() == 1; }));
    EXPECT_EQ(Posted(site.Posts()[0], "login"), user.toStdString());
    EXPECT_EQ(Posted(site.Posts()[0], "passwd"), password.toStdString());
}

TEST_F(WebLoginTest, ARedirectToAnotherHostFillsNothing)
{
    const std::string inputs =
        R"(<form name="loginform" method="post" action="/session"><input name="user"><input type="password" name="pass"></form>)";
    site.Page("/login", inputs);
    // "localhost" and "127.0.0.1" are two hosts on the same loopback server.
    site.Redirect("/away", site.UrlText("/login", "localhost"));
    CWebLoginWindow* w = Fill(site.Url("/away"), kUser, kPassword, true);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::OtherSite);
    EXPECT_EQ(w->Page()->url().host(), QStringLiteral("localhost"));
    EXPECT_EQ(Values(), (QStringList{"", ""}));
    EXPECT_EQ(
        prompts.ShownTexts(),
        QStringList{QStringLiteral(
            "The page opened on another site than the login's address, so the login was not filled in.")});
    EXPECT_TRUE(site.Posts().empty());

    // A redirect within the site is followed and filled.
    prompts.Clear();
    site.Redirect("/old", "/login");
    w = Fill(site.Url("/old"), kUser, kPassword, false);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::Filled);
    EXPECT_EQ(Values(), (QStringList{kUser, kPassword}));
    EXPECT_TRUE(prompts.ShownTexts().isEmpty());

    // So is the move of a bare host to its "www." name (the engine takes
    // every name under "localhost" for the loopback host).
    site.Redirect("/bare", site.UrlText("/login", "www.localhost"));
    w = Fill(site.Url("/bare", "localhost"), kUser, kPassword, false);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Page()->url().host(), QStringLiteral("www.localhost"));
    EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::Filled);
    EXPECT_EQ(Values(), (QStringList{kUser, kPassword}));
    EXPECT_TRUE(prompts.ShownTexts().isEmpty());
}

TEST_F(WebLoginTest, APageThatDoesNotLoadIsAFailure)
{
    // A port nothing listens on: bound for a moment to learn a free one.
    int closedPort = 0;
    {
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(probe, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        closedPort = ntohs(addr.sin_port);
        ::close(probe);
    }
    CWebLoginWindow* w =
        Fill(QStringLiteral("http://127.0.0.1:%1/login").arg(closedPort), kUser, kPassword, true);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::Failed);
    EXPECT_EQ(prompts.ShownTexts(), QStringList{QStringLiteral("Autofill failed.")});
    EXPECT_TRUE(w->isVisible()) << "the window stays open";
}

TEST_F(WebLoginTest, APageThatTakesTooLongIsAFailure)
{
    // Connections are taken in by the system and never answered.
    const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(silent, 8), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    CWebLoginWindow::SetLoadTimeLimit(1500);
    CWebLoginWindow* w =
        Fill(QStringLiteral("http://127.0.0.1:%1/login").arg(ntohs(addr.sin_port)), kUser, kPassword, true);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::Failed);
    EXPECT_EQ(prompts.ShownTexts(), QStringList{QStringLiteral("Autofill failed.")});
    delete window.data();
    ::close(silent);
}

TEST_F(WebLoginTest, APageThatMovesOnWhileItLoadsIsFilledWhereItEnds)
{
    site.Page("/login", R"(<form name="loginform" method="post" action="/session">)"
                        R"(<input name="user"><input type="password" name="pass"></form>)");
    // The first page replaces itself before it has finished loading.
    site.Page("/hop", R"(<script>location.replace('/login');</script><img src="/slow.png">)");
    CWebLoginWindow* w = Fill(site.Url("/hop"), kUser, kPassword, false);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::Filled);
    EXPECT_EQ(w->Page()->url().path(), QStringLiteral("/login"));
    EXPECT_EQ(Values(), (QStringList{kUser, kPassword}));
    EXPECT_TRUE(prompts.ShownTexts().isEmpty()) << prompts.ShownTexts().join(u'|').toStdString();
}

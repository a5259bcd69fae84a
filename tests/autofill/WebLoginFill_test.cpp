// The browser window fills the first listed inputs of the login's own site,
// sends the form that holds the password only when asked to, and hands the
// values to the page as data.
#include "WebLoginFixture.h"

#include <QWebEngineScript>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace autofilltest;
using vk::CWebLoginWindow;

namespace {

// Plain values that need no escaping; awkward characters have their own test,
// ValuesReachThePageAsTheyAre.
const QString kUser = QStringLiteral("ada");
const QString kPassword = QStringLiteral("Tide-7781");

} // namespace

// Values() is compared as a whole list, so the inputs that must stay as they were are checked
// along with the filled ones.
TEST_F(WebLoginTest, TheFirstListedInputsInDocumentOrderAreFilled)
{
    // Names match without regard to case, and position in the document decides between two listed
    // names: password1 is filled when it stands before password. The password looks for a listed
    // name on password inputs first, so the hidden "pass" keeps "kept" while "pwd" is filled. Only
    // when no password input has a listed name does another input get it, as "passcode" does
    // beside "secret".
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
        // The form has a listed name and an action, so it could be sent; that gives the check for
        // no posts at the end its meaning.
        site.Page("/login", std::string("<form name=\"loginform\" method=\"post\" action=\"/session\">") +
                                c.inputs + "</form>");
        prompts.Clear();
        CWebLoginWindow* w = Fill(site.Url("/login"), kUser, kPassword, false);
        ASSERT_TRUE(w);
        // Expected even in the last row, where no input matches: Filled does not promise that a
        // value was placed.
        EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::Filled);
        EXPECT_EQ(Values(), c.values);
        EXPECT_TRUE(prompts.ShownTexts().isEmpty()) << prompts.ShownTexts().join(u'|').toStdString();
    }
    // The site keeps its posts from row to row, so one check after the loop covers all of them.
    EXPECT_TRUE(site.Posts().empty()) << "auto-submit was off";
}

// With auto-submit the form that holds the filled password is sent, with the
// user name in it; of several such forms, the first of a listed name.
TEST_F(WebLoginTest, TheLoginFormIsSentOnlyWithAutoSubmit)
{
    // A listed form name counts only when that form also holds a password input. Without such a
    // form, the form around the filled password is sent, and with no form around it nothing is.
    // Every form carries a hidden "form" field with a value of its own, because a post does not
    // otherwise say which form it came from.
    const struct
    {
        const char* what;
        const char* forms; // %s: the inputs
        bool autoSubmit;
        const char* sentBy; // the form whose "form" field was posted, nullptr: nothing sent
    } cases[] = {
        {"auto-submit off",
         R"(<form name="loginform" method="post" action="/a">%s<input type="hidden" name="form" value="loginform"></form>)",
         false, nullptr},
        {"auto-submit on",
         R"(<form name="loginform" method="post" action="/a">%s<input type="hidden" name="form" value="loginform"></form>)",
         true, "loginform"},
        {"the first listed form, in any case",
         R"(<form name="login" method="post" action="/a"><input type="hidden" name="form" value="login"></form>)"
         R"(<form name="F1" method="post" action="/b">%s<input type="hidden" name="form" value="F1"></form>)"
         R"(<form name="login_form" method="post" action="/c"><input type="hidden" name="form" value="login_form"></form>)",
         true, "F1"},
        {"a listed form without the password is not sent",
         R"(<form name="login" method="post" action="/a">%s<input type="hidden" name="form" value="login"></form>)"
         R"(<form name="f1" method="post" action="/b"><input type="hidden" name="form" value="f1"></form>)",
         true, "login"},
        {"nor a search form of a listed name before the login form",
         R"(<form name="f1" method="post" action="/s"><input name="q"><input type="hidden" name="form" value="f1"></form>)"
         R"(<form name="signin" method="post" action="/a">%s<input type="hidden" name="form" value="signin"></form>)",
         true, "signin"},
        {"the user name goes into the password's form, not an earlier one",
         R"(<form name="news" method="post" action="/n"><input name="email"><input type="hidden" name="form" value="news"></form>)"
         R"(<form name="signin" method="post" action="/a">%s<input type="hidden" name="form" value="signin"></form>)",
         true, "signin"},
        {"of two forms with a password, the one of a listed name",
         R"(<form name="signup" method="post" action="/r"><input name="email"><input type="password" name="password">)"
         R"(<input type="hidden" name="form" value="signup"></form>)"
         R"(<form name="login_form" method="post" action="/a">%s<input type="hidden" name="form" value="login_form"></form>)",
         true, "login_form"},
        {"of two forms with a password and no listed name, the first",
         R"(<form name="signin" method="post" action="/a">%s<input type="hidden" name="form" value="signin"></form>)"
         R"(<form name="signup" method="post" action="/r"><input name="email"><input type="password" name="password">)"
         R"(<input type="hidden" name="form" value="signup"></form>)",
         true, "signin"},
        {"no listed form: the password's form",
         R"(<form id="search" method="post" action="/s"><input name="q"><input type="hidden" name="form" value="search"></form>)"
         R"(<form name="signin" method="post" action="/a">%s<input type="hidden" name="form" value="signin"></form>)",
         true, "signin"},
        {"no listed form and the password's form, auto-submit off",
         R"(<form method="post" action="/a">%s<input type="hidden" name="form" value="plain"></form>)", false,
         nullptr},
        {"no listed form and no form around the password",
         R"(%s<form method="post" action="/a"><input type="hidden" name="form" value="other"></form>)", true,
         nullptr},
        {"inputs named submit and name do not hide the form's own",
         R"(<form name="Gaia_LoginForm" method="post" action="/a">%s<input name="name">)"
         R"(<input type="hidden" name="form" value="gaia"><input type="submit" name="submit"></form>)",
         true, "gaia"},
        {"nor in the password's form",
         R"(<form name="signin" method="post" action="/a">%s)"
         R"(<input type="hidden" name="form" value="signin"><input type="submit" name="submit"></form>)",
         true, "signin"},
    };
    // Put in place of "%s", these mark the form the login belongs to; rows with a second login
    // form spell out that form's inputs themselves.
    const std::string inputs = R"(<input name="username"><input type="password" name="password">)";
    // Posts add up over the rows, so this is the number the site should have received so far.
    int sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string forms = c.forms;
        // Each row holds exactly one "%s". Without it find would return npos and replace would
        // throw.
        forms.replace(forms.find("%s"), 2, inputs);
        site.Page("/login", forms);
        CWebLoginWindow* w = Fill(site.Url("/login"), kUser, kPassword, c.autoSubmit);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::Filled);
        // This is the window's own account of the sending; the posts received by the site confirm
        // it from the other side.
        EXPECT_EQ(w->Result().submitted, c.sentBy != nullptr);
        // There is no event to wait for when nothing is sent, so the row checks that the page
        // still shows its filled inputs and that the number of posts has not grown.
        if (!c.sentBy) {
            // Still the filled page: nothing navigated away.
            const QStringList values = Values();
            EXPECT_TRUE(values.contains(kUser) && values.contains(kPassword))
                << values.join(u'|').toStdString();
            EXPECT_EQ(site.Posts().size(), size_t(sent));
            continue;
        }
        ++sent;
        // The post reaches the server some time after the fill is reported, so it has to be waited
        // for. The ASSERT also keeps back() below from being called on an empty list.
        ASSERT_TRUE(WaitFor([&] { return site.Posts().size() == size_t(sent); })) << "the form was not sent";
        const httplib::Params posted = site.Posts().back();
        EXPECT_EQ(Posted(posted, "form"), c.sentBy);
        // Found in the same post as the password, the user name must have gone into the same form,
        // and not into the "email" input of an earlier one.
        EXPECT_EQ(Posted(posted, "username"), kUser.toStdString());
        EXPECT_EQ(Posted(posted, "password"), kPassword.toStdString());
    }
}

TEST_F(WebLoginTest, ValuesReachThePageAsTheyAre)
{
    // Quotes, a backslash, a closing script tag and a "${x}" placeholder would each break out of,
    // or change, a value pasted into script source. The script inside it sets window.hit to 1 if
    // it is ever run.
    const QString user =
        QStringLiteral(u"Zoë \"quoted\" 'single' \\ </script><script>window.hit=1</script> ${x}");
    // The quote and bracket would close a call in pasted source and set window.hit to 2. U+2028
    // and U+2029 are line separators that older JavaScript did not allow inside string literals,
    // and the last symbol but one lies outside the 16-bit range, so it takes two UTF-16 units.
    const QString password = QStringLiteral(u"p\"w');window.hit=2;//\u2028\u2029</script>\u00a7\U0001F511`");
    // The page's own scripts replace what a fill could lean on.
    site.Page("/login", R"(<script>
        Element.prototype.getAttribute = function () { return 'user'; };
        HTMLFormElement.prototype.submit = function () { window.hit = 3; };
        JSON.parse = function () { window.hit = 4; return {}; };
        </script>
        <form name="loginform" method="post" action="/session">
        <input name="login"><input type="password" name="passwd"></form>)");
    // Sending is off in this first round so that the page stays and can be examined. Its
    // getAttribute answers 'user' for every attribute, so a fill that relied on it would see wrong
    // names and types.
    CWebLoginWindow* w = Fill(site.Url("/login"), user, password, false);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::Filled);
    EXPECT_EQ(Values(), (QStringList{user, password}));
    // String() turns a variable that was never set into the text "undefined". A 1 or 2 would mean
    // that a value ran as script, 3 or 4 that the page's own submit or JSON.parse was called.
    EXPECT_EQ(RunScript(QStringLiteral("String(window.hit)")).toString(), QStringLiteral("undefined"));

    // Sent, the form carries them unchanged.
    w = Fill(site.Url("/login"), user, password, true);
    ASSERT_TRUE(w);
    // The reloaded page replaces submit again with a function that sends nothing, so a post can
    // arrive only if the form was sent without it. The first round sent nothing, hence a count of
    // one.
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
    // Auto-submit is on, so a fill on the wrong host would show up as a post as well as in the
    // inputs.
    CWebLoginWindow* w = Fill(site.Url("/away"), kUser, kPassword, true);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::OtherSite);
    // The window does follow the redirect and shows the other page; only the values are held back.
    EXPECT_EQ(w->Page()->url().host(), QStringLiteral("localhost"));
    EXPECT_EQ(Values(), (QStringList{"", ""}));
    EXPECT_EQ(
        prompts.ShownTexts(),
        QStringList{QStringLiteral(
            "The page opened on another site than the login's address, so the login was not filled in.")});
    EXPECT_TRUE(site.Posts().empty());

    // A redirect within the site is followed and filled.
    prompts.Clear();
    // A location without a host stays on the server that was asked, so scheme, host and port are
    // unchanged.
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

// The window opens an address without a scheme over https, and fills no
// page on another port; an IPv6 literal is a host like any other.
TEST_F(WebLoginTest, TheLoginGoesOnlyToTheRecordsSchemeHostAndPort)
{
    const std::string inputs =
        R"(<form name="loginform" method="post" action="/session"><input name="user"><input type="password" name="pass"></form>)";
    site.Page("/login", inputs);
    // A second server with the same page on the same address: only the port differs, so nothing
    // else can account for the OtherSite outcome.
    LoginSite other;
    other.Page("/login", inputs);
    site.Redirect("/moved", other.UrlText("/login"));
    CWebLoginWindow* w = Fill(site.Url("/moved"), kUser, kPassword, true);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::OtherSite);
    EXPECT_EQ(w->Page()->url().port(), other.Port());
    EXPECT_EQ(Values(), (QStringList{"", ""}));

    // The plain http server cannot answer https: nothing is filled or sent.
    prompts.Clear();
    // The missing scheme is completed to https and the port is kept, so a TLS handshake meets a
    // server that speaks plain http. Had the window tried http instead, the page would have loaded
    // and been filled.
    w = Fill(QStringLiteral("127.0.0.1:%1/login").arg(site.Port()), kUser, kPassword, true);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::Failed);
    EXPECT_EQ(prompts.ShownTexts(), QStringList{QStringLiteral("Autofill failed.")});
    EXPECT_TRUE(site.Posts().empty() && other.Posts().empty());

    prompts.Clear();
    // Served on the IPv6 loopback address, so the login's address holds a host in square brackets,
    // which must survive both the site check and the sending.
    LoginSite six("::1");
    six.Page("/login", inputs);
    w = Fill(six.Url("/login"), kUser, kPassword, true);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::Filled);
    ASSERT_TRUE(WaitFor([&] { return six.Posts().size() == 1; })) << "the form was not sent";
    EXPECT_EQ(Posted(six.Posts()[0], "user"), kUser.toStdString());
    EXPECT_EQ(Posted(six.Posts()[0], "pass"), kPassword.toStdString());
    EXPECT_TRUE(prompts.ShownTexts().isEmpty()) << prompts.ShownTexts().join(u'|').toStdString();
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
        // The port in addr is still zero, which asks the system to choose a free one; getsockname
        // then tells which one it chose.
        ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len), 0);
        // The port is held in network byte order. Port 8080 is 0x1F90, and read without the
        // conversion on a little-endian machine it would be 0x901F, or 36895.
        closedPort = ntohs(addr.sin_port);
        ::close(probe);
    }
    // The probe was bound but never listened, and it is closed by now, so the connection is
    // refused at once and the load fails without waiting for a time limit.
    CWebLoginWindow* w =
        Fill(QStringLiteral("http://127.0.0.1:%1/login").arg(closedPort), kUser, kPassword, true);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::Failed);
    EXPECT_EQ(prompts.ShownTexts(), QStringList{QStringLiteral("Autofill failed.")});
    // The failure is reported, but the user keeps the browser window.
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
    // Nothing ever calls accept. The system completes the connection from the backlog, so the
    // browser connects and waits for a reply; there is no refusal to end the load, only the
    // window's time limit.
    ASSERT_EQ(::listen(silent, 8), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    // Set on the class and before Fill, since the window that is to keep to the limit does not
    // exist yet.
    CWebLoginWindow::SetLoadTimeLimit(1500);
    CWebLoginWindow* w =
        Fill(QStringLiteral("http://127.0.0.1:%1/login").arg(ntohs(addr.sin_port)), kUser, kPassword, true);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::Failed);
    EXPECT_EQ(prompts.ShownTexts(), QStringList{QStringLiteral("Autofill failed.")});
    // The window goes before the socket does, so no page is still loading from the socket when it
    // is closed.
    delete window.data();
    ::close(silent);
}

TEST_F(WebLoginTest, APageThatMovesOnWhileItLoadsIsFilledWhereItEnds)
{
    site.Page("/login", R"(<form name="loginform" method="post" action="/session">)"
                        R"(<input name="user"><input type="password" name="pass"></form>)");
    // The first page replaces itself before it has finished loading.
    site.Page("/hop", R"(<script>location.replace('/login');</script><img src="/slow.png">)");
    // The script moves on while /hop still has an image to fetch, so the first load is broken off
    // instead of completed. That must not count as a failed load: the fill has to wait for the
    // page that follows.
    CWebLoginWindow* w = Fill(site.Url("/hop"), kUser, kPassword, false);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Outcome(), CWebLoginWindow::EOutcome::Filled);
    // Shows that the values read below are those of the final page; /hop has no inputs at all.
    EXPECT_EQ(w->Page()->url().path(), QStringLiteral("/login"));
    EXPECT_EQ(Values(), (QStringList{kUser, kPassword}));
    // The load that was broken off must not be reported to the user as a failed autofill.
    EXPECT_TRUE(prompts.ShownTexts().isEmpty()) << prompts.ShownTexts().join(u'|').toStdString();
}

// The page script checks the site again where the page is: the host (an
// IPv6 literal too), the port and the scheme the record names.
TEST_F(WebLoginTest, TheFillScriptFillsOnlyOnTheRecordsSite)
{
    // The same page is served on both loopback addresses, so each stored address can be tried
    // against a page on an IPv4 and on an IPv6 host.
    LoginSite six("::1");
    const std::string inputs =
        R"(<form name="loginform" method="post" action="/session"><input name="user"><input type="password" name="pass"></form>)";
    site.Page("/login", inputs);
    six.Page("/login", inputs);
    // The path plays no part, and the host is compared by meaning: "[0:0::1]" is the same address
    // as "[::1]". An address without a port stands for port 80 and so does not match the server's
    // own port.
    const struct
    {
        bool onSix;         // the page is served on ::1, else on 127.0.0.1
        const char* stored; // %1: the page's port, %2: another one
        bool same;
    } cases[] = {
        {false, "http://127.0.0.1:%1/login", true},
        {false, "HTTP://127.0.0.1:%1/elsewhere", true},
        {false, "http://127.0.0.1:%2/login", false},
        {false, "http://127.0.0.1/login", false},
        {false, "https://127.0.0.1:%1/login", false},
        {false, "http://localhost:%1/login", false},
        {false, "http://[::1]:%1/login", false},
        {true, "http://[::1]:%1/login", true},
        {true, "http://[0:0::1]:%1/", true},
        {true, "http://[::1]:%2/login", false},
        {true, "http://[::1]/login", false},
        {true, "http://127.0.0.1:%1/login", false},
    };
    // The outer loop goes by server, so each page is loaded once and its rows run one after
    // another in the open window.
    for (const bool onSix : {false, true}) {
        LoginSite& server = onSix ? six : site;
        // The page, loaded and filled with nothing.
        ASSERT_TRUE(Fill(server.Url("/login"), QString(), QString(), false));
        // With an empty user name and password the window runs its whole course and leaves the
        // inputs empty, which is the state each row starts from.
        ASSERT_EQ(window->Outcome(), CWebLoginWindow::EOutcome::Filled);
        for (const auto& c : cases) {
            if (c.onSix != onSix)
                continue;
            // The other port is the next one up, wrapping at the top: 40000 gives 40001, and 65535
            // gives 65535 % 65535 + 1 = 1. It is therefore never zero and never the page's own
            // port.
            const QString stored = QString::fromUtf8(c.stored)
                                       .replace(QStringLiteral("%1"), QString::number(server.Port()))
                                       .replace(QStringLiteral("%2"), QString::number(server.Port() % 65535 + 1));
            SCOPED_TRACE(stored.toStdString());
            // The script is run directly in the loaded page with the row's address, so no check by
            // the window comes before it and the answer is the script's alone. ApplicationWorld
            // shares the document with the page but not the page's script variables.
            const vk::SWebLoginFillResult result =
                vk::ReadFillResult(RunScript(vk::MakeFillScript({QUrl(stored), kUser, kPassword, false}),
                                             QWebEngineScript::ApplicationWorld));
            // Expected for refused sites too: the script must have run and reported its decision,
            // which is different from not having run at all.
            EXPECT_TRUE(result.ran);
            EXPECT_EQ(result.sameSite, c.same);
            // Reads the inputs themselves, because a script could report another site and still
            // have written the values.
            EXPECT_EQ(Values(), c.same ? (QStringList{kUser, kPassword}) : (QStringList{"", ""}));
            // Empties every input again. Otherwise values left by a matching row would make the
            // next refused row look as if it had been filled.
            RunScript(QStringLiteral("Array.from(document.getElementsByTagName('input'))"
                                     ".forEach(function (i) { i.value = ''; }); true"));
        }
    }
}

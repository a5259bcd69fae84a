// Only web addresses are opened, and a page counts as the login's site only
// with the same scheme and host.
#include "WebLoginFixture.h"

#include "autofill/WebLoginAddress.h"

#include <unistd.h>

using namespace autofilltest;

TEST(WebLoginAddress, OnlyHttpAndHttpsAddressesWithAHostAreOpened)
{
    const struct
    {
        const char* address;
        const char* opened; // nullptr: refused
    } cases[] = {
        {"https://bank.example/login", "https://bank.example/login"},
        {"  HTTP://Bank.Example:8080/a?b=c  ", "http://bank.example:8080/a?b=c"},
        // Without a scheme the login is not sent in the clear.
        {"www.bank.example", "https://www.bank.example"},
        {"bank.example/login", "https://bank.example/login"},
        {"Bank.Example:8080/login", "https://bank.example:8080/login"},
        {"127.0.0.1:8080/login", "https://127.0.0.1:8080/login"},
        {"[::1]:8443/login", "https://[::1]:8443/login"},
        {"http:bank.example/login", nullptr},
        {"", nullptr},
        {"file:///etc/passwd", nullptr},
        {"/etc/passwd", nullptr},
        {"javascript:alert(document.cookie)", nullptr},
        {"JavaScript:alert(1)", nullptr},
        {"data:text/html,<input name=user>", nullptr},
        {"ftp://bank.example/", nullptr},
        {"mailto:ada@bank.example", nullptr},
        {"http://", nullptr},
        {"https:///path", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto url = vk::LoginPageUrl(QString::fromUtf8(c.address));
        if (!c.opened) {
            // The message is built only when the expectation fails, which is just when url holds a
            // value to print.
            EXPECT_FALSE(url.has_value()) << url->toString().toStdString();
            continue;
        }
        // An ASSERT, because reading an empty optional on the next line would be undefined.
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->toString().toStdString(), c.opened);
    }
}

// The usual redirects (http to https, to or from "www.") stay on the
// record's site; any other host or port, or https back to http, does not.
TEST(WebLoginAddress, TheSameSiteIsTheHostWithOrWithoutWwwOverTheSameSchemeOrHttps)
{
    // The order of the two addresses matters: a record with http accepts a page over https, but
    // not the other way round.
    struct Case
    {
        const char* wanted;
        const char* page;
        bool same;
    };
    const Case cases[] = {
        {"https://bank.example/login", "https://BANK.example/session?x=1", true},
        {"https://bank.example/login", "https://bank.example:443/a", true},
        {"http://bank.example:80/", "https://bank.example/login", true},
        {"http://bank.example:8080/", "https://bank.example:8080/login", true},
        {"https://bank.example:8443/", "https://www.bank.example:8443/login", true},
        {"https://[::1]:8443/", "https://[0:0::1]:8443/login", true},
        {"http://bank.example/", "https://bank.example/login", true},
        {"http://bank.example/", "https://www.bank.example/login", true},
        {"https://bank.example/login", "https://www.bank.example/login", true},
        {"https://www.bank.example/login", "https://bank.example/login", true},
        {"https://WWW.bank.example/", "https://www.Bank.example/", true},
        {"https://bank.example/login", "http://bank.example/login", false},
        {"https://bank.example/login", "https://bank.example.evil/login", false},
        {"https://bank.example/login", "https://www2.bank.example/login", false},
        {"https://bank.example/login", "https://login.bank.example/", false},
        {"https://www.bank.example/", "https://www.www.bank.example/", false},
        {"https://bank.example/login", "https://wwwbank.example/", false},
        {"https://bank.example/login", "about:blank", false},
        // The port is part of the site.
        {"https://bank.example/login", "https://bank.example:8443/", false},
        {"https://bank.example:8443/login", "https://bank.example/", false},
        {"http://bank.example:8080/", "https://bank.example/login", false},
        {"http://bank.example/", "https://bank.example:8080/login", false},
        {"http://bank.example:443/", "https://bank.example/login", false},
        {"https://[::1]:8443/", "https://[::1]:8444/", false},
        {"https://bank.example/login", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vk::IsSameSite(QUrl(QString::fromUtf8(c.wanted)), QUrl(QString::fromUtf8(c.page))), c.same)
            << c.wanted << " -> " << c.page;
}

TEST_F(WebLoginTest, AnAddressThatIsNotAWebPageIsNotOpened)
{
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "ftp://127.0.0.1/", ""}) {
        SCOPED_TRACE(address);
        // Cleared for each address, so the exact list below proves one message for each refusal.
        prompts.Clear();
        EXPECT_EQ(vk::FillWebLogin(nullptr, QStringLiteral("ada"), QStringLiteral("pw"),
                                   QString::fromUtf8(address), true),
                  nullptr);
        EXPECT_EQ(
            prompts.ShownTexts(),
            QStringList{QStringLiteral("Only web addresses (http or https) can be opened for a login.")});
    }
    // A null result only says that no window was returned; this also looks for one left behind
    // among the application's top-level widgets.
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
                std::none_of(QApplication::topLevelWidgets().begin(), QApplication::topLevelWidgets().end(),
                             [](QWidget* w) { return qobject_cast<vk::CWebLoginWindow*>(w) != nullptr; }));
}

// The engine would end the whole process: as the super-user with the sandbox
// on, the login is refused instead.
TEST_F(WebLoginTest, AsTheSuperUserWithTheSandboxOnNothingIsOpened)
{
    // The refusal depends on the effective user of the process, so under another account the test
    // is skipped instead of passing without having checked anything.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the super-user";
    const QByteArray disable = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Either variable can switch the sandbox off, the second through a flag, so one is removed and
    // the other reduced to a flag that leaves the sandbox alone.
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    site.Page("/login", R"(<input name="user"><input type="password" name="pass">)");
    // The address is valid and its page is served, so the refusal cannot come from the address
    // check.
    EXPECT_EQ(
        vk::FillWebLogin(nullptr, QStringLiteral("ada"), QStringLiteral("pw"), site.Url("/login"), false),
        nullptr);
    EXPECT_EQ(prompts.ShownTexts(),
              QStringList{QStringLiteral("The browser cannot run as the super-user (root), "
                                         "so the login was not opened.")});
    // The checks above are EXPECTs, so the settings are put back even when one fails. The fill
    // after this also shows that the refusal is not remembered for the rest of the process.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", disable);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    // With the sandbox off (as the tests run) the same login opens.
    prompts.Clear();
    vk::CWebLoginWindow* w = Fill(site.Url("/login"), QStringLiteral("ada"), QStringLiteral("pw"), false);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->Outcome(), vk::CWebLoginWindow::EOutcome::Filled);
}

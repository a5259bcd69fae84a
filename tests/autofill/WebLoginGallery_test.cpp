// The browser window of a web login with its page filled in, saved into
// build/gallery/.
#include "WebLoginFixture.h"

#include <QDir>
#include <QImage>
#include <QWebEngineView>

using namespace autofilltest;

// Serves a sign-in form, lets Fill put an account into it without submitting, and saves a picture
// of the window. The input values are checked by script first and the drawn pixels after that,
// because a value can be set before the engine has painted it. The image that passes the pixel
// check is the one written to disk.
TEST_F(WebLoginTest, FilledLoginWindowPicture)
{
    site.Page("/login", R"(<style>
        body { font-family: sans-serif; background: #eef2f6; }
        form { width: 320px; margin: 80px auto; padding: 24px; background: #fff; border-radius: 8px; }
        label, input { display: block; width: 100%; box-sizing: border-box; margin-bottom: 12px; }
        input { padding: 8px; font-size: 15px; }
        </style>
        <form name="loginform" method="post" action="/session">
        <h2>Harbor Bank</h2>
        <label>E-mail <input name="email"></label>
        <label>Password <input type="password" name="password"></label>
        <input type="submit" value="Sign in"></form>)");
    vk::CWebLoginWindow* w =
        Fill(site.Url("/login"), QStringLiteral("ada@example.org"), QStringLiteral("Tide-7781"), false);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->Outcome(), vk::CWebLoginWindow::EOutcome::Filled);
    // Values reads every input element, so the submit button's caption comes back as the third
    // entry.
    ASSERT_EQ(Values(), (QStringList{QStringLiteral("ada@example.org"), QStringLiteral("Tide-7781"),
                                     QStringLiteral("Sign in")}));
    // The engine paints on its own time: wait until both inputs show their
    // text (the inside of an empty input is one colour).
    const QStringList boxes =
        RunScript(QStringLiteral("Array.from(document.getElementsByTagName('input')).slice(0, 2).map("
                                 "function (i) { var r = i.getBoundingClientRect();"
                                 " return [r.x, r.y, r.width, r.height].join(','); }).join(';')"))
            .toString()
            .split(u';');
    ASSERT_EQ(boxes.size(), 2);
    QWidget* view = w->findChild<QWebEngineView*>();
    ASSERT_TRUE(view);
    QImage picture;
    // WaitFor processes events between tries, which gives the page the chance to paint. The inset
    // of 4 pixels on each side keeps the border out of the check: an input 320 wide is probed over
    // 312. The view's offset is added because the script measures from the viewport's corner, not
    // the window's.
    ASSERT_TRUE(WaitFor([&] {
        picture = w->grab().toImage();
        for (const QString& box : boxes) {
            const QStringList r = box.split(u',');
            // Inside the border, in window coordinates.
            const QRect inside = QRect(int(r[0].toDouble()) + 4, int(r[1].toDouble()) + 4,
                                       int(r[2].toDouble()) - 8, int(r[3].toDouble()) - 8)
                                     .translated(view->mapTo(w, QPoint(0, 0)));
            if (!vktest::HasDetail(picture.copy(inside)))
                return false;
        }
        return true;
    })) << "the filled inputs were not drawn";
    const QString dir = QStringLiteral(VK_TEST_BINARY_DIR "/gallery");
    QDir().mkpath(dir);
    EXPECT_TRUE(picture.save(dir + QStringLiteral("/web-login-window.png")));
}

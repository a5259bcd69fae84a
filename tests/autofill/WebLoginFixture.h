// The browser window against pages served on 127.0.0.1 by a server inside the
// test.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QWebEnginePage>

#include <httplib.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "autofill/WebLoginAutofill.h"
#include "autofill/WebLoginWindow.h"
#include "res/Prompts.h"

// Texts in failure messages as text, not as code units.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

#include "support/QtTestApp.h"

namespace autofilltest {

// Generous: the engine starts slowly under the sanitizers on a loaded machine.
constexpr int kWaitMs = 120000;

// Pages by path; a POST to any path is kept and answered with a plain page.
// The server listens on `address` ("127.0.0.1" or "::1").
class LoginSite
{
public:
    explicit LoginSite(const char* address = "127.0.0.1")
        : m_host(std::string(address).find(':') == std::string::npos ? std::string(address)
                                                                     : "[" + std::string(address) + "]")
    {
        m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            const auto redirect = m_redirects.find(req.path);
            if (redirect != m_redirects.end()) {
                res.set_redirect(redirect->second);
                return;
            }
            const auto page = m_pages.find(req.path);
            if (page == m_pages.end()) {
                res.status = 404;
                return;
            }
            res.set_content(page->second, "text/html; charset=utf-8");
        });
        m_server.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            m_posts.push_back(req.params);
            res.set_content("<html><body><p>Welcome</p></body></html>", "text/html");
        });
        m_port = m_server.bind_to_any_port(address);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::yield();
    }
    ~LoginSite()
    {
        m_server.stop();
        m_thread.join();
    }

    // A page whose body is `body` (UTF-8).
    void Page(const std::string& path, const std::string& body)
    {
        std::lock_guard lock(m_mutex);
        m_pages[path] =
            "<!DOCTYPE html><html><head><title>Sign in</title></head><body>" + body + "</body></html>";
    }
    void Redirect(const std::string& path, const std::string& to)
    {
        std::lock_guard lock(m_mutex);
        m_redirects[path] = to;
    }
    // An address of a page; `host` names the server otherwise than by the
    // address it listens on.
    QString Url(const std::string& path, const char* host = nullptr) const
    {
        return QStringLiteral("http://%1:%2%3")
            .arg(QString::fromStdString(host ? std::string(host) : m_host))
            .arg(m_port)
            .arg(QString::fromStdString(path));
    }
    std::string UrlText(const std::string& path, const char* host = nullptr) const
    {
        return Url(path, host).toStdString();
    }
    int Port() const { return m_port; }
    std::vector<httplib::Params> Posts() const
    {
        std::lock_guard lock(m_mutex);
        return m_posts;
    }

private:
    std::string m_host; // as an address names it
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_pages;
    std::map<std::string, std::string> m_redirects;
    std::vector<httplib::Params> m_posts;
};

// The value of a posted form field, or "<none>".
inline std::string Posted(const httplib::Params& params, const std::string& name)
{
    const auto it = params.find(name);
    return it == params.end() ? std::string("<none>") : it->second;
}

class WebLoginTest : public ::testing::Test
{
protected:
    void SetUp() override { vk::CWebLoginWindow::SetLoadTimeLimit(kWaitMs); }
    void TearDown() override
    {
        delete window.data();
        vk::CWebLoginWindow::SetLoadTimeLimit(60000);
    }

    // Starts the Login command and waits until the window has done its fill.
    vk::CWebLoginWindow* Fill(const QString& address, const QString& userName, const QString& password,
                              bool autoSubmit)
    {
        delete window.data();
        window = vk::FillWebLogin(nullptr, userName, password, address, autoSubmit);
        if (!window)
            return nullptr;
        QSignalSpy done(window.data(), &vk::CWebLoginWindow::autofillDone);
        EXPECT_TRUE(done.wait(kWaitMs)) << "the fill did not end";
        return window.data();
    }

    // Runs a script in the page (in the page's own script world unless told)
    // and waits for its answer.
    QVariant RunScript(const QString& script, quint32 world = 0)
    {
        auto answer = std::make_shared<std::pair<bool, QVariant>>();
        window->Page()->runJavaScript(script, world, [answer](const QVariant& value) {
            answer->second = value;
            answer->first = true;
        });
        const QDeadlineTimer deadline(kWaitMs);
        while (!answer->first && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(answer->first) << "the page did not answer";
        return answer->second;
    }

    // Every input's value, in document order.
    QStringList Values()
    {
        const QString json =
            RunScript(QStringLiteral("JSON.stringify(Array.from(document.getElementsByTagName('input'))"
                                     ".map(function (i) { return i.value; }))"))
                .toString();
        QStringList values;
        for (const QJsonValue& v : QJsonDocument::fromJson(json.toUtf8()).array())
            values << v.toString();
        return values;
    }

    // Processes events until `ready` holds or the wait ends.
    template <typename F> bool WaitFor(F ready)
    {
        const QDeadlineTimer deadline(kWaitMs);
        while (!ready()) {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return true;
    }

    LoginSite site;
    CScriptedPrompts prompts;
    QPointer<vk::CWebLoginWindow> window;
};

} // namespace autofilltest

/*
 * Turns a record's address into an open browser window that will fill the login in, or into a
 * message box and a null result. The checks come before any window exists: first the address,
 * through LoginPageUrl, then whether the engine may start in this process. Open only starts the
 * load; the filling happens later, in the window's own callbacks.
 */
#include "autofill/WebLoginAutofill.h"

#include <QCoreApplication>

#include <unistd.h>

#include "autofill/WebLoginAddress.h"
#include "autofill/WebLoginWindow.h"
#include "res/Prompts.h"

namespace vk {

namespace {

// The engine ends the whole process when it is started by the super-user
// with its sandbox on; the program must not go down with it.
bool EngineCanStart()
{
    // For a user other than root the sandbox settings below do not matter.
    if (::geteuid() != 0)
        return true;
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return true;
    // The flags are compared as whole words between blanks, so "--no-sandbox" counts but
    // "--no-sandbox-x" does not.
    const QString flags = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    return flags.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(QLatin1String("--no-sandbox")) ||
           QCoreApplication::arguments().contains(QLatin1String("--no-sandbox"));
}

} // namespace

CWebLoginWindow* FillWebLogin(QWidget* owner, const QString& userName, const QString& password,
                              const QString& address, bool autoSubmit)
{
    const auto site = LoginPageUrl(address);
    if (!site) {
        ShowText(QCoreApplication::translate("WebLogin",
                                             "Only web addresses (http or https) can be opened for a "
                                             "login."),
                 EPromptButtons::Ok, EPromptIcon::Warning);
        return nullptr;
    }
    if (!EngineCanStart()) {
        ShowText(QCoreApplication::translate("WebLogin",
                                             "The browser cannot run as the super-user (root), so the "
                                             "login was not opened."),
                 EPromptButtons::Ok, EPromptIcon::Warning);
        return nullptr;
    }
    auto* window = new CWebLoginWindow(owner);
    // The window is deleted once it is closed, so the returned pointer must not be kept beyond
    // that.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->Open({*site, userName, password, autoSubmit});
    return window;
}

} // namespace vk

#include "autofill/WebLoginAutofill.h"

#include <QCoreApplication>

#include "autofill/WebLoginAddress.h"
#include "autofill/WebLoginWindow.h"
#include "res/Prompts.h"

namespace vk {

void PrepareWebLogins()
{
    // The engine draws through a context shared with the application's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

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
    auto* window = new CWebLoginWindow(owner);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->Open({*site, userName, password, autoSubmit});
    return window;
}

} // namespace vk

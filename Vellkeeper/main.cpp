// The program: the application object's start-up road, the event loop, and
// the exit steps, with every piece joined in shell/ProgramWiring.
#include <dlfcn.h>

#include <QApplication>
#include <QCoreApplication>
#include <string>

#include "platform/CoreDumps.h"
#include "platform/SharedLibrary.h"
#include "res/Prompts.h"
#include "shell/ProgramWiring.h"
#include "shell/WebLoginFiller.h"

namespace {

using FillWebLogin = void (*)(QWidget*, const QString&, const QString&, const QString&, bool);

// The browser window and its engine, loaded from beside the program when the
// first login window opens: a start that opens none never maps the engine's
// libraries. Loaded once and kept to the end.
FillWebLogin LoadWebLogins()
{
    const std::string folder = platform::SharedLibrary::ProgramFolder();
    if (folder.empty())
        return nullptr;
    void* module = ::dlopen((folder + "/libvkweblogin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    return module ? reinterpret_cast<FillWebLogin>(::dlsym(module, "VkFillWebLogin")) : nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything can hold a secret.
    platform::DisableCoreDumps();
    // The browser engine draws through a context shared with the
    // application's, which must be asked for before the application is made.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Merrowfell"));
    QApplication::setApplicationName(QStringLiteral("Vellkeeper"));
    // The Login command of a web login opens the program's browser window.
    vk::SetWebLoginFiller([](QWidget* owner, const QString& userName, const QString& password,
                             const QString& address, bool autoSubmit) {
        static const FillWebLogin fill = LoadWebLogins();
        if (!fill) {
            vk::ShowText(QCoreApplication::translate("WebLogin",
                                                     "The browser could not be started, so the login was not opened."),
                         EPromptButtons::Ok, EPromptIcon::Warning);
            return;
        }
        fill(owner, userName, password, address, autoSubmit);
    });
    const int result = vk::RunProgram();
    vk::SetWebLoginFiller({});
    return result;
}

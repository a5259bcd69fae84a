// The program: the application object's start-up road, the event loop, and
// the exit steps, with every piece joined in shell/ProgramWiring.
#include <dlfcn.h>

#include <QApplication>
#include <QCoreApplication>
#include <QOpenGLContext>
#include <string>

#include "platform/CoreDumps.h"
#include "platform/SharedLibrary.h"
#include "res/Prompts.h"
#include "shell/ProgramWiring.h"
#include "shell/WebLoginFiller.h"

// Qt GUI's setter of the context every later context shares with: exported
// but not in its public headers; the browser engine itself calls it when it
// starts after the application.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace {

using FillWebLogin = void (*)(QWidget*, const QString&, const QString&, const QString&, bool);

QOpenGLContext* g_browserContext = nullptr;

void DropBrowserContext()
{
    if (QOpenGLContext::globalShareContext() == g_browserContext)
        qt_gl_set_global_share_context(nullptr);
    delete g_browserContext;
    g_browserContext = nullptr;
}

// The browser engine draws through a graphics context shared with the
// application. It is made here, before the engine loads, and not at start: on a
// display server it maps the graphics driver (tens of MiB, 100-200 ms before
// the first window) that no other window of the program uses. A post routine
// drops it while the window system still stands.
void ShareContextWithBrowser()
{
    if (QOpenGLContext::globalShareContext())
        return;
    g_browserContext = new QOpenGLContext;
    g_browserContext->create();
    qt_gl_set_global_share_context(g_browserContext);
    qAddPostRoutine(DropBrowserContext);
    // The engine's views look for it before they share their contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// The browser window and its engine, loaded from beside the program when the
// first login window opens: a start that opens none never maps the engine's
// libraries. Loaded once and kept to the end.
FillWebLogin LoadWebLogins()
{
    const std::string folder = platform::SharedLibrary::ProgramFolder();
    if (folder.empty())
        return nullptr;
    ShareContextWithBrowser();
    void* module = ::dlopen((folder + "/libvkweblogin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    return module ? reinterpret_cast<FillWebLogin>(::dlsym(module, "VkFillWebLogin")) : nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything can hold a secret.
    platform::DisableCoreDumps();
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

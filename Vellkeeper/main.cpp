// The program: the application object's start-up road, the event loop, and
// the exit steps, with every piece joined in shell/ProgramWiring.
#include <QApplication>

#include "autofill/WebLoginAutofill.h"
#include "platform/CoreDumps.h"
#include "shell/ProgramWiring.h"
#include "shell/WebLoginFiller.h"

int main(int argc, char** argv)
{
    // Before anything can hold a secret.
    platform::DisableCoreDumps();
    vk::PrepareWebLogins();
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Merrowfell"));
    QApplication::setApplicationName(QStringLiteral("Vellkeeper"));
    // The Login command of a web login opens the program's browser window.
    vk::SetWebLoginFiller(
        [](QWidget* owner, const QString& userName, const QString& password, const QString& address,
           bool autoSubmit) { vk::FillWebLogin(owner, userName, password, address, autoSubmit); });
    const int result = vk::RunProgram();
    vk::SetWebLoginFiller({});
    return result;
}

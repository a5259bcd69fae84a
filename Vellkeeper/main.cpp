// The program: the application object's start-up road, the event loop, and
// the exit steps, with every piece joined in shell/ProgramWiring.
#include <QApplication>

#include "platform/CoreDumps.h"
#include "shell/ProgramWiring.h"

int main(int argc, char** argv)
{
    // Before anything can hold a secret.
    platform::DisableCoreDumps();
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Merrowfell"));
    QApplication::setApplicationName(QStringLiteral("Vellkeeper"));
    return vk::RunProgram();
}

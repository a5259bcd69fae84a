// The program: the application object's start-up road, the event loop, and
// the exit steps, with every piece joined in shell/ProgramWiring.
#include <QApplication>

#include "shell/ProgramWiring.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Merrowfell"));
    QApplication::setApplicationName(QStringLiteral("Vellkeeper"));
    return vk::RunProgram();
}

// The program: the application object's start-up road, the event loop, and
// the exit steps.
#include <QApplication>

#include "core/DatabaseObj.h"
#include "shell/AppServices.h"
#include "shell/VellkeeperApp.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Merrowfell"));
    QApplication::setApplicationName(QStringLiteral("Vellkeeper"));
    QApplication::setQuitOnLastWindowClosed(false);
    vk::InstallAppServices(true);

    int result = 0;
    {
        CVellkeeperApp app;
        const bool started = app.InitInstance();
        if (started) {
            QApplication::setQuitOnLastWindowClosed(true);
            result = QApplication::exec();
        }
        app.ExitInstance(started);
    }
    CDatabaseObj::ReleaseInstance();
    vk::RemoveAppServices();
    return result;
}

// The desktop services of the program: opening a file or an address tells
// the user when the desktop has nothing to open it with, and file dialogs
// open in a folder of the user's, never the program's working folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <thread>

#include "controls/UnlockGate.h"
#include "res/Prompts.h"
#include "shell/QtGuiServices.h"
#include "support/FilePicker.h"
#include "support/QtTestApp.h"
#include "support/TempHome.h"

namespace {

// A stand-in for the desktop's opener: a script ending with the given status.
QString Opener(const vktest::TempHome& home, const char* name, int status)
{
    const QString path =
        QString::fromStdString(home.Base()) + QStringLiteral("/") + QString::fromLatin1(name);
    vktest::WriteFile(path.toStdString(), "#!/bin/sh\nexit " + std::to_string(status) + "\n");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void WaitForOpeners(const CQtGuiServices& gui)
{
    QElapsedTimer clock;
    clock.start();
    while (gui.PendingOpens() > 0 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::processEvents();
}

} // namespace

TEST(DesktopServices, OpeningWithNothingToOpenItTellsTheUser)
{
    vktest::TempHome home;
    CScriptedPrompts prompts;
    const QString file = QString::fromStdString(home.Base()) + QStringLiteral("/statement.pdf");
    vktest::WriteFile(file.toStdString(), "%PDF-1.4\n");
    const QString address = QStringLiteral("https://support.vellkeeper.example/");

    struct Case
    {
        QString opener; // empty: a program that does not exist
        QString target;
        QString told; // empty: nothing is said
    };
    const Case cases[] = {
        {Opener(home, "opens", 0), address, QString()},
        {Opener(home, "opens-file", 0), file, QString()},
        {Opener(home, "no-browser", 3), address,
         QStringLiteral(
             "No web browser could be started to open https://support.vellkeeper.example/. Please open "
             "this address in a browser yourself.")},
        {Opener(home, "no-program", 4), file,
         QStringLiteral(
             "No program on this computer opens \"statement.pdf\". Install one for files of this kind, "
             "or save the attachment and open it with a program you choose.")},
        {QString::fromStdString(home.Base()) + QStringLiteral("/missing-opener"), address,
         QStringLiteral(
             "No web browser could be started to open https://support.vellkeeper.example/. Please open "
             "this address in a browser yourself.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opener.toStdString());
        prompts.Clear();
        CQtGuiServices gui;
        gui.SetOpener(c.opener);
        gui.OpenWithShell(c.target);
        WaitForOpeners(gui);
        EXPECT_EQ(prompts.ShownTexts(), c.told.isEmpty() ? QStringList() : QStringList{c.told});
    }
}

TEST(DesktopServices, AnOpenerThatFailsWhileTheProgramIsLockedIsReportedAfterTheUnlock)
{
    vktest::TempHome home;
    CScriptedPrompts prompts;
    CQtGuiServices gui;
    gui.SetOpener(Opener(home, "no-browser", 3));
    // The help page was asked for, then the program locked before the opener gave up.
    vk::SetInterfaceLocked(true);
    gui.OpenWithShell(QStringLiteral("https://support.vellkeeper.example/"));
    WaitForOpeners(gui);
    EXPECT_TRUE(prompts.ShownTexts().isEmpty());
    vk::SetInterfaceLocked(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(prompts.ShownTexts().size(), 1);
}

TEST(DesktopServices, FileDialogsOpenInTheFolderAskedForOrUsedLastElseHome)
{
    vktest::TempHome home;
    const QString base = QString::fromStdString(home.Base());
    QDir().mkpath(base + QStringLiteral("/exports"));
    QDir().mkpath(base + QStringLiteral("/backups"));
    vktest::WriteFile((base + QStringLiteral("/exports/old.vkx")).toStdString(), "x");

    vktest::FilePicker picker;
    QStringList& startedIn = picker.startedIn;
    QString& choose = picker.choose;

    CQtGuiServices gui;
    QString path;
    // Nothing used yet: the home folder, not the working folder.
    EXPECT_FALSE(gui.ShowFileDialog(true, nullptr, QStringLiteral("Import"), QString(), path, QString()));
    ASSERT_EQ(startedIn.size(), 1);
    EXPECT_EQ(startedIn.last(), QDir::homePath());
    EXPECT_NE(startedIn.last(), QDir::currentPath());

    // A file chosen in a folder: the next dialog starts there.
    choose = base + QStringLiteral("/exports/old.vkx");
    ASSERT_TRUE(gui.ShowFileDialog(true, nullptr, QStringLiteral("Import"), QString(), path, QString()));
    EXPECT_EQ(path, choose);
    choose.clear();
    path = QStringLiteral("report.csv");
    EXPECT_FALSE(gui.ShowFileDialog(false, nullptr, QStringLiteral("Export"), QString(), path, QString()));
    EXPECT_EQ(startedIn.last(), base + QStringLiteral("/exports"));
    EXPECT_TRUE(path.isEmpty());

    // A folder the caller names comes first (the backups of a restore).
    EXPECT_FALSE(gui.ShowFileDialog(true, nullptr, QStringLiteral("Restore"), QString(), path,
                                    base + QStringLiteral("/backups")));
    EXPECT_EQ(startedIn.last(), base + QStringLiteral("/backups"));

    // Remembered across runs of the program.
    CQtGuiServices again;
    EXPECT_FALSE(again.BrowseForFolder(nullptr, QStringLiteral("Folder"), path));
    EXPECT_EQ(startedIn.last(), base + QStringLiteral("/exports"));
}

// What the core reports itself reaches the screen in the program: its
// messages through the prompts service (from any thread), and its wait
// cursor on the interface thread only, nested, never from a worker.
TEST(DesktopServices, TheCoresMessagesAndWaitCursorReachTheScreen)
{
    vktest::TempHome home;
    CScriptedPrompts prompts;
    CQtGuiServices gui;
    IGuiServices& core = gui;

    core.ShowMessage(QStringLiteral("said on the interface thread"));
    std::thread worker([&core] { core.ShowMessage(QStringLiteral("said on a worker")); });
    QElapsedTimer clock;
    clock.start();
    while (prompts.ShownTexts().size() < 2 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    EXPECT_EQ(prompts.ShownTexts(),
              (QStringList{QStringLiteral("said on the interface thread"), QStringLiteral("said on a worker")}));

    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    core.BeginWaitCursor();
    core.BeginWaitCursor();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    core.EndWaitCursor();
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    core.EndWaitCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    std::thread([&core] {
        core.BeginWaitCursor();
        core.EndWaitCursor();
    }).join();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// What the core asks of the user interface: pickers, the application font and
// opening a document or address with the desktop. The core links no GUI
// library, so the interface code installs an implementation at start-up;
// until then (and in tests without one) the pickers answer false, the font
// is reported missing, nothing is opened and messages are not shown. Every
// service is pure: an implementation that forgot one would leave what the
// core reports silent in the shipped program.
#pragma once

#include <QString>
#include <memory>

class QObject;

class IGuiServices {
public:
    virtual ~IGuiServices() = default;

    // A folder picker that also offers to create a folder under the one
    // selected; true and the chosen path, or false on Cancel.
    virtual bool BrowseForFolder(QObject* owner, const QString& title, QString& path) = 0;
    // A file dialog for opening (open true) or saving. path receives the
    // choice in every case (empty after Cancel); true only for OK.
    virtual bool ShowFileDialog(bool open, QObject* parent, const QString& title, const QString& filter,
                                QString& path, const QString& initialFolder) = 0;
    // The "Open Sans" family is known to the font system.
    virtual bool IsFontInstalled() = 0;
    // Adds "OpenSans-Regular.ttf" of the program folder for this run.
    virtual bool InstallAppFont() = 0;
    // Opens a file or an address with the desktop's handler.
    virtual void OpenWithShell(const QString& fileOrAddress) = 0;

    // A modal message with an OK button, for failures the core reports
    // itself. Callable from any thread.
    virtual void ShowMessage(const QString& text) = 0;
    // The wait cursor around long work on the wallet; calls nest. Callable
    // from any thread.
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
};

void SetGuiServices(std::shared_ptr<IGuiServices> services);
std::shared_ptr<IGuiServices> GetGuiServices();

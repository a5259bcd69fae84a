// What the cloud client asks of the user interface: a message box, the wait
// cursor and the account page's refresh. The interface code plugs an
// implementation in (CCloudManager::SetUserInterface); without one the client
// shows nothing.
#pragma once

#include <QString>

enum class ECloudMessageIcon
{
    None,
    Information,
};

class ICloudUserInterface
{
public:
    virtual ~ICloudUserInterface() = default;
    // A modal message with an OK button: the string-table id and its text
    // (or, for id 0, a text the service sent).
    virtual void ShowMessage(int id, const QString& text, ECloudMessageIcon icon) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // WM_ACCOUNT_INFO_CHANGED posted to the main window, when there is one.
    virtual void PostAccountInfoChanged() = 0;
    // New custom icons arrived in the Icons folder: the application's icon
    // lists are to be loaded again. Called from the sync's worker thread.
    virtual void ReloadIconLists() = 0;
};

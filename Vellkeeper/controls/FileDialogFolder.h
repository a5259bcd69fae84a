// Where the program's file dialogs start: the folder the caller asks for,
// else the folder the user chose from last (kept in the program's profile),
// else the home folder. Never the program's working folder.
#pragma once

#include <QString>

QString FileDialogStartFolder(const QString& wanted = QString());
// Keeps the folder a file or folder was chosen in for the next dialog.
void RememberFileDialogFolder(const QString& folder);

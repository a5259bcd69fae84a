/*
 * Keeps the last chosen folder in one profile entry and checks that a folder exists before
 * offering it as a start.
 */
#include "controls/FileDialogFolder.h"

#include "controls/DialogPlacement.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString kLastFolderKey = QStringLiteral("FileDialogs/LastFolder");

} // namespace

QString FileDialogStartFolder(const QString& wanted)
{
    if (!wanted.isEmpty() && QFileInfo(wanted).isDir())
        return QFileInfo(wanted).absoluteFilePath();
    const QString last = QSettings(ProgramProfilePath(), QSettings::IniFormat).value(kLastFolderKey).toString();
    // The stored folder may have been deleted or unmounted since it was saved.
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return QDir::homePath();
}

void RememberFileDialogFolder(const QString& folder)
{
    // An empty folder, such as a cancelled dialog may give, leaves the remembered one in place.
    if (folder.isEmpty())
        return;
    QSettings profile(ProgramProfilePath(), QSettings::IniFormat);
    profile.setValue(kLastFolderKey, folder);
}

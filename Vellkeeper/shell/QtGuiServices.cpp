#include "shell/QtGuiServices.h"

#include "platform/KnownFolders.h"
#include "controls/AppMetrics.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QUrl>

namespace {

QWidget* AsWidget(QObject* o) { return qobject_cast<QWidget*>(o); }

} // namespace

CQtGuiServices::CQtGuiServices(QString programFolder) : m_programFolder(std::move(programFolder))
{
    if (m_programFolder.isEmpty())
        m_programFolder = QFileInfo(QString::fromStdString(platform::ProgramPath())).absolutePath();
}

bool CQtGuiServices::BrowseForFolder(QObject* owner, const QString& title, QString& path)
{
    const QString chosen = QFileDialog::getExistingDirectory(AsWidget(owner), title, path);
    if (chosen.isEmpty())
        return false;
    path = chosen;
    return true;
}

bool CQtGuiServices::ShowFileDialog(bool open, QObject* parent, const QString& title, const QString& filter,
                                    QString& path, const QString& initialFolder)
{
    const QString start = path.isEmpty() ? initialFolder : QDir(initialFolder).filePath(path);
    path = open ? QFileDialog::getOpenFileName(AsWidget(parent), title, start, filter)
                : QFileDialog::getSaveFileName(AsWidget(parent), title, start, filter);
    return !path.isEmpty();
}

bool CQtGuiServices::IsFontInstalled()
{
    return QFontDatabase::families().contains(CAppMetrics::AppFontFamily(), Qt::CaseInsensitive);
}

bool CQtGuiServices::InstallAppFont()
{
    const QString file = QDir(m_programFolder).filePath(QStringLiteral("OpenSans-Regular.ttf"));
    if (QFontDatabase::addApplicationFont(file) < 0)
        return false;
    return IsFontInstalled();
}

void CQtGuiServices::OpenWithShell(const QString& fileOrAddress)
{
    const QUrl url = QFileInfo::exists(fileOrAddress) ? QUrl::fromLocalFile(fileOrAddress)
                                                       : QUrl::fromUserInput(fileOrAddress);
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

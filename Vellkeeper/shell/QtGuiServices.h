// What the core asks of the desktop, done with Qt: folder and file pickers,
// the application font, and opening files and addresses.
#pragma once

#include "core/GuiServices.h"

class CQtGuiServices : public IGuiServices {
public:
    // `programFolder` holds "OpenSans-Regular.ttf"; empty: the running
    // program's folder.
    explicit CQtGuiServices(QString programFolder = QString());

    bool BrowseForFolder(QObject* owner, const QString& title, QString& path) override;
    bool ShowFileDialog(bool open, QObject* parent, const QString& title, const QString& filter, QString& path,
                        const QString& initialFolder) override;
    bool IsFontInstalled() override;
    bool InstallAppFont() override;
    void OpenWithShell(const QString& fileOrAddress) override;

private:
    QString m_programFolder;
};

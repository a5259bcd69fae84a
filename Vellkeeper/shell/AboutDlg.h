// The about box: the logo, the product name, the program's version and a
// link to the support page.
#pragma once

#include <QDialog>

class QLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    QString GetVersionText() const { return m_strVersion; }
    // "major.minor.patch.build" of a version text, missing parts as 0.
    static QString FileVersionText(const QString& version);

signals:
    void supportLinkOpened(bool opened);

private:
    void OnSupportLink();

    QString m_strVersion;
};

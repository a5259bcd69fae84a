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

private:
    void OnSupportLink();

    QString m_strVersion;
};

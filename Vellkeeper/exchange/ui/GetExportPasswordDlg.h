// Asks for the optional password of a vKX export, typed twice.
#pragma once

#include "controls/VellDialogEx.h"

class QLineEdit;

class CGetExportPasswordDlg : public CVellDialogEx {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 32;

    explicit CGetExportPasswordDlg(QWidget* parent = nullptr);
    QString GetPassword() const { return m_strPassword; }
    QLineEdit* PasswordEdit() const { return m_password; }
    QLineEdit* ConfirmEdit() const { return m_confirm; }

    // 0 acceptable, else the string-table id of the refusal.
    static int CheckPassword(const QString& password, const QString& confirmation);

public slots:
    void accept() override;

private:
    QLineEdit* m_password;
    QLineEdit* m_confirm;
    QString m_strPassword;
};

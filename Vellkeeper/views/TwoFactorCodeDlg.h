// "Two Factor Authentication Code": asks for the code the service mailed.
// It has no Cancel and no close box and ignores Escape: it ends only once the
// service accepted a code.
#pragma once

#include "controls/VellDialogEx.h"

class QLabel;
class QLineEdit;
class CColorBGButton;

class CTwoFactorCodeDlg : public CVellDialogEx {
    Q_OBJECT
public:
    explicit CTwoFactorCodeDlg(QWidget* parent = nullptr);

    QLineEdit* CodeEdit() const { return m_code; }
    CColorBGButton* SignInButton() const { return m_signIn; }
    QLabel* ResendLink() const { return m_resend; }

public slots:
    void OnOK();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QLineEdit* m_code;
    QLabel* m_resend;
    CColorBGButton* m_signIn;
};

// "Password Changed": the master password was changed on another device. The
// user gives the password this wallet still uses (checked against the local
// verifier; wrong ones are counted like failed unlocks) and the new one
// (checked by a login with it); the wallet is then re-encrypted under the new
// password.
#pragma once

#include "controls/VellDialogEx.h"

class QLabel;
class QLineEdit;
class CColorBGButton;

class CUpdatePasswordDialog : public CVellDialogEx {
    Q_OBJECT
public:
    // Marks the password as changed and not yet reported (key39 := 1).
    explicit CUpdatePasswordDialog(QWidget* parent = nullptr);

    QLineEdit* CurrentEdit() const { return m_current; }
    QLineEdit* NewEdit() const { return m_new; }
    QLabel* AttemptsLabel() const { return m_attempts; }
    CColorBGButton* OkButton() const { return m_ok; }

    static int FailedCount();
    static void ResetFailedCount();

public slots:
    void OnOK();

private:
    void CountWrongCurrent();

    QLineEdit* m_current;
    QLineEdit* m_new;
    QLabel* m_attempts;
    CColorBGButton* m_ok;
    CColorBGButton* m_cancel;
};

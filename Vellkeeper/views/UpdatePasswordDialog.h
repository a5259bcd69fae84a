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
class QPushButton;

class CUpdatePasswordDialog : public CVellDialogEx {
    Q_OBJECT
public:
    // Marks the password as changed and not yet reported (key39 := 1).
    explicit CUpdatePasswordDialog(QWidget* parent = nullptr);

    // Ended with this when the user chose to set the earlier wallet aside.
    static constexpr int kSetAside = 4;

    // The account's current password is known (the service accepted it at
    // the unlock): only the password this computer last used is asked for,
    // a wrong one is not counted, and with setAsideOffered the user who no
    // longer knows it may set the earlier wallet aside instead.
    void SetAccountPassword(const QString& password, bool setAsideOffered);

    QLineEdit* CurrentEdit() const { return m_current; }
    QLineEdit* NewEdit() const { return m_new; }
    QLabel* AttemptsLabel() const { return m_attempts; }
    CColorBGButton* OkButton() const { return m_ok; }
    QPushButton* SetAsideButton() const { return m_setAside; }
    QLabel* IntroLabel() const { return m_intro; }

    static int FailedCount();
    static void ResetFailedCount();

public slots:
    void OnOK();

private:
    void CountWrongCurrent();

    QLabel* m_intro;
    QLabel* m_newLabel;
    QPushButton* m_setAside;
    bool m_accountKnown = false;
    QLineEdit* m_current;
    QLineEdit* m_new;
    QLabel* m_attempts;
    CColorBGButton* m_ok;
    CColorBGButton* m_cancel;
};

// "Password Changed": the master password was changed on another device. The
// user gives the password this wallet still uses (checked against the local
// verifier; one it refuses is put to the service before it counts, by the
// rule of CPasswordTries) and the account's current one (checked by a login
// with it); the wallet is then re-encrypted under the account's password.
// "I don't remember it" sets the earlier wallet aside where the caller can;
// where the wallet is open, the program closes, sets it aside and starts again.
#pragma once

#include "controls/VellDialogEx.h"
#include "core/PasswordTries.h"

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
    // inPlace: the caller sets the earlier wallet aside when the dialog ends
    // with kSetAside (only before the wallet is opened). Elsewhere the dialog
    // ends with kSetAside once it asked for the set-aside at the program's
    // restart (vk::RequestWalletAsideAtRestart): the caller lets the main
    // window close.
    void OfferSetAside(bool inPlace);
    // The account's current password, once known (set, or proven here).
    const QString& AccountPassword() const { return m_accountPassword; }

    QLineEdit* CurrentEdit() const { return m_current; }
    QLineEdit* NewEdit() const { return m_new; }
    QLabel* AttemptsLabel() const { return m_attempts; }
    CColorBGButton* OkButton() const { return m_ok; }
    CColorBGButton* CancelButton() const { return m_cancel; }
    QPushButton* SetAsideButton() const { return m_setAside; }
    QLabel* IntroLabel() const { return m_intro; }

    // Said where a declined update leaves the user where they were.
    static QString DeclinedText();

    static int FailedCount();
    static void ResetFailedCount();

public slots:
    void OnOK();

private:
    void OnSetAside();
    void CurrentRefused(const QString& current);
    void CountWrongCurrent(const SPasswordVerdict& verdict);

    QLabel* m_intro;
    QLabel* m_newLabel;
    QPushButton* m_setAside;
    bool m_accountKnown = false;
    bool m_setAsideInPlace = false;
    QString m_accountPassword;
    QLineEdit* m_current;
    QLineEdit* m_new;
    QLabel* m_attempts;
    CColorBGButton* m_ok;
    CColorBGButton* m_cancel;
};

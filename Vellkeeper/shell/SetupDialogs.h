// The dialogs that finish a new account on the first start on a computer:
// set the master password (and sign the account up), choose the account type
// (the sync method), and end set-up with the choice of sample records. All
// three share one remembered position.
#pragma once

#include "controls/VellDialogEx.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class CColorBGButton;

// A set-up dialog: the logo on top and one blue button at the bottom.
class CSetupDialogBase : public CVellDialogEx {
    Q_OBJECT
public:
    CColorBGButton* NextButton() const { return m_next; }

protected:
    CSetupDialogBase(QWidget* parent, const QString& title, const QString& button);
    void showEvent(QShowEvent* event) override;
    // The body goes between the logo and the button.
    class QVBoxLayout* Body() const { return m_body; }

private:
    CColorBGButton* m_next;
    class QVBoxLayout* m_body;
    bool m_placed = false;
};

class CSetPasswordDialog : public CSetupDialogBase {
    Q_OBJECT
public:
    // signUpFlag: passed to the sign-up (the previous version's data exists).
    explicit CSetPasswordDialog(int signUpFlag, QWidget* parent = nullptr);

    QLineEdit* PasswordEdit() const { return m_password; }
    QLineEdit* ConfirmEdit() const { return m_confirm; }
    QLineEdit* HintEdit() const { return m_hint; }

public slots:
    void OnNext();

private:
    int m_signUpFlag;
    QLineEdit* m_password;
    QLineEdit* m_confirm;
    QLineEdit* m_hint;
};

class CSetAccountTypeDialog : public CSetupDialogBase {
    Q_OBJECT
public:
    explicit CSetAccountTypeDialog(QWidget* parent = nullptr);

    QRadioButton* Option(int index) const { return m_options[index]; }

public slots:
    void OnNext();

private:
    QRadioButton* m_options[3];
};

class CSetupCompleteDialog : public CSetupDialogBase {
    Q_OBJECT
public:
    explicit CSetupCompleteDialog(QWidget* parent = nullptr);

    // 1 when the samples are to be imported.
    int GetSampleCheck() const { return m_sampleCheck; }
    QCheckBox* SampleBox() const { return m_samples; }

public slots:
    void OnNext();

private:
    QCheckBox* m_samples;
    int m_sampleCheck = 1;
};

// "Change Password": a new master password typed as text or drawn as a
// pattern (drawn twice to confirm). The change re-encrypts the wallet after
// the cloud account accepted it, records which kind of password is in use,
// and asks for a backup of the re-keyed wallet.
#pragma once

#include <QWidget>

#include <functional>

#include "controls/VellDialogEx.h"

class QLabel;
class QLineEdit;
class QTabWidget;
class CPatternLockCtrl;

class CTxtPwdPage : public QWidget {
    Q_OBJECT
public:
    explicit CTxtPwdPage(QWidget* parent = nullptr);
    bool ApplyPassword();

    QLineEdit* PasswordEdit() const { return m_password; }
    QLineEdit* ConfirmEdit() const { return m_confirm; }
    QLineEdit* HintEdit() const { return m_hint; }
    QLabel* Notice() const { return m_notice; }

private:
    QLabel* m_notice;
    QLineEdit* m_password;
    QLineEdit* m_confirm;
    QLineEdit* m_hint;
};

class CPatternPwdPage : public QWidget {
    Q_OBJECT
public:
    explicit CPatternPwdPage(QWidget* parent = nullptr);
    bool ApplyPassword();

    CPatternLockCtrl* PatternCtrl() const { return m_pattern; }
    QLabel* Instruction() const { return m_instruction; }
    QLineEdit* HintEdit() const { return m_hint; }
    QLabel* Notice() const { return m_notice; }
    bool IsConfirmed() const { return m_confirmed; }

public slots:
    void OnPatternDrawn(const QString& pattern);

private:
    QLabel* m_notice;
    QLabel* m_instruction;
    CPatternLockCtrl* m_pattern;
    QLineEdit* m_hint;
    QString m_firstPattern;
    bool m_confirmed = false;
};

class CChangePwdDialog : public CVellDialogEx {
    Q_OBJECT
public:
    explicit CChangePwdDialog(QWidget* parent = nullptr, int page = 0);

    CTxtPwdPage* TextPage() const { return m_textPage; }
    CPatternPwdPage* PatternPage() const { return m_patternPage; }
    QTabWidget* Tabs() const { return m_tabs; }
    class QPushButton* OkButton() const { return m_ok; }

    // The backup of the re-keyed wallet (the main window's routine).
    static void SetBackupRoutine(std::function<void()> backup);

public slots:
    void OnOK();

private:
    QTabWidget* m_tabs;
    CTxtPwdPage* m_textPage;
    CPatternPwdPage* m_patternPage;
    class QPushButton* m_ok;
};

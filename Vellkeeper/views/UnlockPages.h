// The two pages of the unlock sheet: the master password typed as text, or
// drawn as a pattern (the dots' numbers in the order drawn are the password).
// Both run the same unlock decision (CUnlockAttempt).
#pragma once

#include <QWidget>

#include "views/UnlockAttempt.h"

class QLabel;
class QLineEdit;
class CPatternLockCtrl;

// The hint link of both pages: asks the service to mail the password hint.
void OnClickHintLink(QWidget* page);

class CTextUnlockPage : public QWidget {
    Q_OBJECT
public:
    explicit CTextUnlockPage(QWidget* parent = nullptr);

    // Runs the decision for the typed text.
    EUnlockResult TryUnlock();

    QLineEdit* PasswordEdit() const { return m_password; }
    QLabel* AttemptsLabel() const { return m_attempts; }
    QLabel* EmailLabel() const { return m_email; }

signals:
    void passwordEdited(bool hasText);

private:
    QLabel* m_email;
    QLineEdit* m_password;
    QLabel* m_hint;
    QLabel* m_attempts;
};

class CPatternUnlockPage : public QWidget {
    Q_OBJECT
public:
    explicit CPatternUnlockPage(QWidget* parent = nullptr);

    CPatternLockCtrl* PatternCtrl() const { return m_pattern; }
    QLabel* AttemptsLabel() const { return m_attempts; }

signals:
    // The decision ended: the sheet acts on the result.
    void unlockFinished(EUnlockResult result);

public slots:
    void OnPatternDrawn(const QString& pattern);

private:
    QLabel* m_email;
    CPatternLockCtrl* m_pattern;
    QLabel* m_hint;
    QLabel* m_attempts;
    QString m_lastPattern;
};

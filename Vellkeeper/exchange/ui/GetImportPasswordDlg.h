// Asks for the password of a protected vKX file and checks it against the
// file before it closes; the key that matched goes to the caller.
#pragma once

#include "controls/VellDialogEx.h"

#include <functional>
#include <memory>

class CBlowfish;
class QLabel;
class QLineEdit;

class CGetImportPasswordDlg : public CVellDialogEx {
    Q_OBJECT
public:
    // Answers the key the file accepts for the typed password, or none. The
    // file exchange tries every key form a file may have been written with.
    using KeyFinder = std::function<std::unique_ptr<CBlowfish>(const QString& password)>;

    explicit CGetImportPasswordDlg(QWidget* parent = nullptr);
    ~CGetImportPasswordDlg() override;

    void SetPromptText(const QString& text);
    void SetKeyFinder(KeyFinder finder) { m_finder = std::move(finder); }
    // After OK: the matching key, owned by the caller from then on.
    std::unique_ptr<CBlowfish> TakeKey();

    QLineEdit* PasswordEdit() const { return m_password; }
    QString PromptText() const;

public slots:
    void accept() override;

private:
    QLineEdit* m_password;
    QLabel* m_prompt;
    KeyFinder m_finder;
    std::unique_ptr<CBlowfish> m_key;
};

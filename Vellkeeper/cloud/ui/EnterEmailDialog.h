// "Enter Your Email": the first dialog of the first run on a computer. It
// takes the account e-mail, stores it and asks the service about the account
// (the answer lands in key40: 7 is a new account).
#pragma once

#include "controls/VellDialogEx.h"

class QLabel;
class QLineEdit;
class CColorBGButton;

class CEnterEmailDialog : public CVellDialogEx {
    Q_OBJECT
public:
    explicit CEnterEmailDialog(QWidget* parent = nullptr);

    QLineEdit* EmailEdit() const { return m_email; }
    QLabel* Explanation() const { return m_explanation; }
    CColorBGButton* NextButton() const { return m_next; }

public slots:
    void OnNext();

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool Check();

    QLineEdit* m_email;
    QLabel* m_explanation;
    CColorBGButton* m_next;
    bool m_placed = false;
};

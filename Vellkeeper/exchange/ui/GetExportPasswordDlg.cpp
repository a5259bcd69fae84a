/*
 * Builds the dialog that takes an export password twice and hands it out once both entries agree.
 * OK runs accept(), which passes both texts to the static CheckPassword; a refusal shows a message
 * and leaves the dialog open, while success stores the password for GetPassword() and closes. An
 * empty pair is accepted and means no password.
 */
#include "exchange/ui/GetExportPasswordDlg.h"

#include "res/Prompts.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CGetExportPasswordDlg::CGetExportPasswordDlg(QWidget* parent)
    : CVellDialogEx(parent)
    , m_password(new QLineEdit(this))
    , m_confirm(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("Set Password"));
    setObjectName(QStringLiteral("GetExportPasswordDlg"));
    for (QLineEdit* edit : {m_password, m_confirm}) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(kMaxLength);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Enter a password (optional) for this vKX file."), this));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Password:"), m_password);
    form->addRow(QStringLiteral("&Confirm:"), m_confirm);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("(Password is case sensitive)"), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CGetExportPasswordDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CGetExportPasswordDlg::reject);
    layout->addWidget(buttons);
}

int CGetExportPasswordDlg::CheckPassword(const QString& password, const QString& confirmation)
{
    // Tested before emptiness, so a blank password with a filled confirmation is refused with 10
    // instead of passing as no password.
    if (password != confirmation)
        return 10;
    if (password.isEmpty())
        return 0;
    // At least two characters, not all the same; characters are compared
    // whole, so a pair outside the basic plane counts as one.
    const QList<uint> points = password.toUcs4();
    if (points.size() < 2)
        return 11;
    // One differing character is enough: "aab" returns 0 at its third, while "aaa" runs through
    // the loop and gets 11.
    for (uint point : points)
        if (point != points.first())
            return 0;
    return 11;
}

void CGetExportPasswordDlg::accept()
{
    const int refusal = CheckPassword(m_password->text(), m_confirm->text());
    if (refusal != 0) {
        vk::ShowMessage(refusal, EPromptButtons::Ok, EPromptIcon::Warning);
        return;
    }
    // Stored after the check, so a refusal or Cancel leaves GetPassword() at its earlier value.
    m_strPassword = m_password->text();
    CVellDialogEx::accept();
}

/*
 * Asks for the emailed sign-in code and stays open until the cloud manager accepts one. OnOK sends
 * the typed text for checking and calls accept() only on success; reject and closeEvent are
 * overridden so that Escape or a window close does not end the dialog before that. Its placement
 * is restored on show and saved at each sign-in attempt.
 */
#include "views/TwoFactorCodeDlg.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QVBoxLayout>

#include "cloud/CloudManager.h"
#include "core/AppPrefMgr.h"
#include "platform/TextCodec.h"
#include "res/Resources.h"
#include "controls/ColorBGButton.h"
#include "controls/DialogPlacement.h"

// CustomizeWindowHint turns off the default window hints and WindowTitleHint brings back the title
// bar, so no close button is asked for.
CTwoFactorCodeDlg::CTwoFactorCodeDlg(QWidget* parent)
    : CVellDialogEx(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("Two Factor Authentication Code"));
    setObjectName(QStringLiteral("TwoFactorCodeDlg"));
    auto* layout = new QVBoxLayout(this);
    auto* logo = new QLabel(this);
    logo->setPixmap(QPixmap::fromImage(QImage::fromData(vk::LoadResourceBytes(QStringLiteral(":/png/418")))));
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);
    auto* email = new QLabel(CAppPrefMgr::GetInstance()->GetAccountEmail(), this);
    email->setAlignment(Qt::AlignCenter);
    layout->addWidget(email);
    auto* text = new QLabel(QStringLiteral("You have enabled 2-Factor Authentication. \n"
                                           "6-digit code has been sent to your Vellkeeper email."),
                            this);
    text->setWordWrap(true);
    layout->addWidget(text);
    m_code = new QLineEdit(this);
    m_code->setPlaceholderText(QStringLiteral("Enter Authorization Code"));
    layout->addWidget(m_code);
    m_resend = new QLabel(QStringLiteral("<a href=\"#\">Resend Code</a>"), this);
    // The "#" link serves only to raise linkActivated; asking for a new code leaves the dialog
    // open and the typed text as it is.
    connect(m_resend, &QLabel::linkActivated, this, [] { CCloudManager::GetInstance()->RecreateTwoFactor(); });
    layout->addWidget(m_resend);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_signIn = new CColorBGButton(QColor(0, 127, 255), QColor(245, 245, 245), this);
    m_signIn->setText(QStringLiteral("SIGN IN"));
    // As the default button it is also pressed by Enter in the code field.
    m_signIn->setDefault(true);
    buttons->addWidget(m_signIn);
    layout->addLayout(buttons);
    connect(m_signIn, &QPushButton::clicked, this, &CTwoFactorCodeDlg::OnOK);
    m_code->setFocus();
    resize(450, 400);
}

void CTwoFactorCodeDlg::OnOK()
{
    const std::string code = platform::WideToAnsi(m_code->text().toStdU16String());
    const bool accepted = CCloudManager::GetInstance()->VerifyTwoFactorCode(code);
    // Saved before accept() hides the dialog, and after a refused code as well; a refusal leaves
    // the text in place for another try.
    SaveDialogPlacement(this);
    if (accepted)
        accept();
}

void CTwoFactorCodeDlg::reject()
{
    // Escape and every other way out but an accepted code do nothing.
}

void CTwoFactorCodeDlg::showEvent(QShowEvent* event)
{
    CVellDialogEx::showEvent(event);
    RestoreDialogPlacement(this);
}

void CTwoFactorCodeDlg::closeEvent(QCloseEvent* event)
{
    // result() is Rejected until accept() sets it, so a close request before then is ignored.
    if (result() != QDialog::Accepted)
        event->ignore();
}

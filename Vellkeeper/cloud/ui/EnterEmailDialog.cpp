/*
 * Collects the account e-mail and lets the user go on only when the service has answered for it.
 * The constructor builds the form and, where data of an earlier version exists, fills in the
 * account name found there. NEXT runs OnNext, which accepts the dialog only if Check passes. Check
 * goes from the connection to the address format to the service and stops at the first failure
 * with a message.
 */
#include "cloud/ui/EnterEmailDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "cloud/CloudManager.h"
#include "core/AppPrefMgr.h"
#include "core/Utilities.h"
#include "exchange/Version7Importer.h"
#include "platform/TextCodec.h"
#include "res/Prompts.h"
#include "res/Resources.h"
#include "controls/ColorBGButton.h"
#include "controls/DialogPlacement.h"

CEnterEmailDialog::CEnterEmailDialog(QWidget* parent) : CVellDialogEx(parent)
{
    setWindowTitle(QStringLiteral("Enter Your Email"));
    setObjectName(QStringLiteral("EnterEmailDialog"));
    auto* layout = new QVBoxLayout(this);
    auto* logo = new QLabel(this);
    logo->setPixmap(QPixmap::fromImage(QImage::fromData(vk::LoadResourceBytes(QStringLiteral(":/png/418")))));
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);
    m_explanation = new QLabel(
        QStringLiteral("To get started, we need to validate the email you'll use with Vellkeeper for security "
                       "purposes. We'll be sending an activation email to the address below, so make sure it is "
                       "a real email address you can check:"),
        this);
    m_explanation->setWordWrap(true);
    layout->addWidget(m_explanation);
    m_email = new QLineEdit(this);
    m_email->setPlaceholderText(QStringLiteral("Enter your email"));
    layout->addWidget(m_email);
    layout->addStretch();
    m_next = new CColorBGButton(QColor(0, 127, 255), QColor(245, 245, 245), this);
    m_next->setText(QStringLiteral("NEXT"));
    m_next->setDefault(true);
    m_next->setMinimumHeight(32);
    layout->addWidget(m_next);
    connect(m_next, &QPushButton::clicked, this, &CEnterEmailDialog::OnNext);

    if (CUtilities::GetInstance()->PreviousVersionDataExists()) {
        const QString user = CVersion7Importer().GetLegacyCurrentUser();
        // Stored even when the name is empty. A found name is then locked in the field; with an
        // empty one the field stays editable and Check stores what is typed.
        CAppPrefMgr::GetInstance()->SetAccountEmail(user);
        if (!user.isEmpty()) {
            m_email->setText(user);
            m_email->setEnabled(false);
            m_explanation->setText(
                QStringLiteral("Vellkeep has been updated successfully!\n\nVellkeep 8 enables great new features "
                               "like Automatic Backup and a personal Security Dashboard. Give it a try!"));
        }
    }
    resize(440, 400);
}

void CEnterEmailDialog::showEvent(QShowEvent* event)
{
    CVellDialogEx::showEvent(event);
    // Qt sends a show event at every showing; only the first restores the placement, so a dialog
    // the user has moved is not pulled back.
    if (!m_placed) {
        m_placed = true;
        RestoreDialogPlacement(this);
    }
}

void CEnterEmailDialog::OnNext()
{
    // Disabled while Check runs so that a second click cannot start another check, and enabled
    // again afterwards so that the user can retry.
    m_next->setEnabled(false);
    const bool done = Check();
    m_next->setEnabled(true);
    if (done) {
        SaveDialogPlacement(this);
        accept();
    }
}

bool CEnterEmailDialog::Check()
{
    if (!CUtilities::GetInstance()->IsInternetConnected()) {
        vk::ShowMessage(8);
        return false;
    }
    // Trimmed first, so a field holding only blanks counts as empty below.
    const QString email = m_email->text().trimmed().toLower();
    const std::string ansi = platform::WideToAnsi(email.toStdU16String());
    if (email.isEmpty() || !CUtilities::GetInstance()->IsValidEmail(ansi)) {
        vk::ShowMessage(9, EPromptButtons::Ok, EPromptIcon::Error);
        return false;
    }
    // CheckUser is passed no address, so the e-mail is stored before the call; it stays stored
    // when the call fails.
    CAppPrefMgr::GetInstance()->SetAccountEmail(email);
    int resetPassword = 0;
    int syncMethod = 0;
    if (CCloudManager::GetInstance()->CheckUser(resetPassword, syncMethod) <= 0) {
        vk::ShowMessage(8);
        return false;
    }
    return true;
}

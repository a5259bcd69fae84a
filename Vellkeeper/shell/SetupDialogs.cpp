/*
 * The three set-up dialogs share one frame: the base constructor builds the logo, an empty body
 * layout and the default button, and each derived constructor fills the body and connects the
 * button to its own OnNext(). OnNext() tests the input where there is any to test, carries out the
 * dialog's step, saves the window position and calls accept() last. When a test or step is refused
 * it shows a message and returns, so the dialog stays open with what the user entered.
 */
#include "shell/SetupDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "cloud/CloudManager.h"
#include "core/AppPrefMgr.h"
#include "core/DatabaseObj.h"
#include "core/INIAppPrefs.h"
#include "core/Utilities.h"
#include "core/PasswordKey.h"
#include "res/Prompts.h"
#include "res/Resources.h"
#include "controls/AppMetrics.h"
#include "controls/ColorBGButton.h"
#include "controls/DialogPlacement.h"

CSetupDialogBase::CSetupDialogBase(QWidget* parent, const QString& title, const QString& button)
    : CVellDialogEx(parent)
{
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* logo = new QLabel(this);
    // Bytes that do not decode as an image give a null pixmap: the label is then blank and the
    // dialog still works.
    logo->setPixmap(QPixmap::fromImage(QImage::fromData(vk::LoadResourceBytes(QStringLiteral(":/png/418")))));
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);
    m_body = new QVBoxLayout;
    // Stretch 1 hands the spare height to the body, which keeps the button at the bottom edge.
    layout->addLayout(m_body, 1);
    m_next = new CColorBGButton(QColor(0, 127, 255), QColor(245, 245, 245), this);
    m_next->setText(button);
    // As the default button it is also pressed by Enter in a line edit, so OnNext() can run before
    // all the fields are filled.
    m_next->setDefault(true);
    m_next->setMinimumHeight(32);
    layout->addWidget(m_next);
    resize(440, 460);
}

void CSetupDialogBase::showEvent(QShowEvent* event)
{
    CVellDialogEx::showEvent(event);
    // A show event comes again whenever a hidden dialog is shown. The remembered position is
    // applied the first time only, so a dialog the user has moved since stays where it is.
    if (!m_placed) {
        m_placed = true;
        RestoreDialogPlacement(this);
    }
}

// ---- set password

CSetPasswordDialog::CSetPasswordDialog(int signUpFlag, QWidget* parent)
    : CSetupDialogBase(parent, QStringLiteral("Set Password"), QStringLiteral("NEXT")), m_signUpFlag(signUpFlag)
{
    setObjectName(QStringLiteral("SetPasswordDialog"));
    auto* email = new QLabel(CAppPrefMgr::GetInstance()->GetPrefs()->GetAccountEmail(), this);
    email->setAlignment(Qt::AlignCenter);
    Body()->addWidget(email);
    // Appends a caption and its edit to the body, so the order of the calls below is the order on
    // screen and in the tab chain.
    auto addEdit = [this](const QString& label, const QString& cue, bool secret) {
        Body()->addWidget(new QLabel(label, this));
        auto* edit = new QLineEdit(this);
        edit->setPlaceholderText(cue);
        if (secret)
            edit->setEchoMode(QLineEdit::Password);
        Body()->addWidget(edit);
        return edit;
    };
    // The cue states the minimum length that OnNext() tests; change the two together.
    m_password = addEdit(QStringLiteral("New Password:"), QStringLiteral("At least 3 characters"), true);
    m_confirm = addEdit(QStringLiteral("Confirm Password:"), QStringLiteral("Confirm Password"), true);
    m_hint = addEdit(QStringLiteral("Hint:"), QStringLiteral("Optional Hint"), false);
    Body()->addStretch();
    // The button comes first in the tab order; what the user types first is the password.
    m_password->setFocus();
    connect(NextButton(), &QPushButton::clicked, this, &CSetPasswordDialog::OnNext);
}

// The first failed test ends the run, so one press shows one message at most. The sign-up and the
// wallet are reached only when every test has passed.
void CSetPasswordDialog::OnNext()
{
    if (!CUtilities::GetInstance()->IsInternetConnected()) {
        vk::ShowMessage(8);
        return;
    }
    const QString password = m_password->text();
    const QString confirm = m_confirm->text();
    const QString hint = m_hint->text();
    if (password.isEmpty() || confirm.isEmpty()) {
        vk::ShowMessage(238, EPromptButtons::Ok, EPromptIcon::Error);
        return;
    }
    // Compared exactly as typed: letter case counts, and so do leading and trailing spaces, which
    // are not trimmed.
    if (password != confirm) {
        vk::ShowMessage(239, EPromptButtons::Ok, EPromptIcon::Error);
        return;
    }
    // size() counts UTF-16 units: "ab" gives 2 and is refused, "abc" gives 3 and passes. An empty
    // password has already been answered with its own message.
    if (password.size() < 3) {
        vk::ShowMessage(30, EPromptButtons::Ok, EPromptIcon::Error);
        return;
    }
    // The hint is mailed in the clear: it must not give the password away,
    // whatever its letter case.
    if (!hint.isEmpty() && hint.compare(password, Qt::CaseInsensitive) == 0) {
        vk::ShowMessage(31, EPromptButtons::Ok, EPromptIcon::Error);
        return;
    }
    // Tested ahead of the sign-up, so a password refused here is never sent to SaveUser().
    if (!IsPasswordKeyExact(password)) {
        vk::ShowText(CUtilities::UnusablePasswordMessage(), EPromptButtons::Ok, EPromptIcon::Error);
        return;
    }

    // Set-up never goes on without an account that has this password.
    if (CCloudManager::GetInstance()->SaveUser(password, hint, m_signUpFlag) <= 0) {
        vk::ShowText(QStringLiteral("Your account could not be created: the Vellkeep server refused it or could "
                                    "not be reached. Please check your connection and try again."),
                     EPromptButtons::Ok, EPromptIcon::Error);
        return;
    }
    // The wallet comes after the account: when SaveUser() fails, this method has not yet touched
    // the wallet's key or password.
    const auto wallet = CDatabaseObj::GetInstance();
    wallet->SetKey1(CAppPrefMgr::GetInstance()->GetPrefs()->GetAccountEmail());
    if (!wallet->SetPassword(password)) {
        vk::ShowText(CUtilities::WalletNotWritableMessage(), EPromptButtons::Ok, EPromptIcon::Error);
        return;
    }
    SaveDialogPlacement(this);
    accept();
}

// ---- account type

CSetAccountTypeDialog::CSetAccountTypeDialog(QWidget* parent)
    : CSetupDialogBase(parent, QStringLiteral("Select Account Type"), QStringLiteral("NEXT"))
{
    setObjectName(QStringLiteral("SetAccountTypeDialog"));
    auto* email = new QLabel(CAppPrefMgr::GetInstance()->GetAccountEmail(), this);
    email->setAlignment(Qt::AlignCenter);
    Body()->addWidget(email);
    // titles, texts and m_options share one index, and OnNext() derives the sync method from it.
    // Reordering the entries would therefore change which method a choice saves.
    const QString titles[3] = {QStringLiteral("Vellkeep Cloud Services"), QStringLiteral("Local Wi-Fi sync only"),
                               QStringLiteral("No Sync enabled")};
    const QString texts[3] = {
        QStringLiteral("Your records are kept in step on all your devices through Vellkeep's cloud service."),
        QStringLiteral("Your records are kept in step with your handhelds over your own Wi-Fi network only."),
        QStringLiteral("Your records stay on this computer only.")};
    auto* group = new QButtonGroup(this);
    const QFont titleFont = CAppMetrics::AppFont(12);
    for (int i = 0; i < 3; ++i) {
        m_options[i] = new QRadioButton(titles[i], this);
        m_options[i]->setFont(titleFont);
        group->addButton(m_options[i], i);
        Body()->addWidget(m_options[i]);
        auto* text = new QLabel(texts[i], this);
        text->setWordWrap(true);
        QPalette pal = text->palette();
        pal.setColor(QPalette::WindowText, QColor(128, 128, 128));
        text->setPalette(pal);
        Body()->addWidget(text);
    }
    m_options[0]->setChecked(true);
    Body()->addStretch();
    connect(NextButton(), &QPushButton::clicked, this, &CSetAccountTypeDialog::OnNext);
}

void CSetAccountTypeDialog::OnNext()
{
    // Index 0, 1 or 2 becomes method 1, 2 or 3: with "Local Wi-Fi sync only" checked, i is 1 and
    // method is 2. The value 0 is kept for no choice.
    int method = 0;
    for (int i = 0; i < 3; ++i) {
        if (m_options[i]->isChecked())
            method = i + 1;
    }
    // The constructor checks the first radio, and a click cannot clear the checked radio of an
    // exclusive group, so this is reached only if code has unchecked it.
    if (method == 0) {
        vk::ShowMessage(29, EPromptButtons::Ok, EPromptIcon::Error);
        return;
    }
    CCloudManager::GetInstance()->SaveSyncMethod(method);
    SaveDialogPlacement(this);
    accept();
}

// ---- setup complete

CSetupCompleteDialog::CSetupCompleteDialog(QWidget* parent)
    : CSetupDialogBase(parent, QStringLiteral("Setup Complete"), QStringLiteral("Start Using Vellkeeper"))
{
    setObjectName(QStringLiteral("SetupCompleteDialog"));
    auto* text =
        new QLabel(QStringLiteral("Congratulations! You have successfully created your Vellkeeper account."), this);
    text->setWordWrap(true);
    Body()->addWidget(text);
    m_samples = new QCheckBox(QStringLiteral("Install sample records"), this);
    m_samples->setChecked(true);
    Body()->addWidget(m_samples);
    Body()->addStretch();
    connect(NextButton(), &QPushButton::clicked, this, &CSetupCompleteDialog::OnNext);
}

void CSetupCompleteDialog::OnNext()
{
    CAppPrefMgr::GetInstance()->GetPrefs()->SetLocalPasswordCheck();
    // Copied before accept() closes the dialog, for the caller to read through GetSampleCheck().
    // If the dialog is dismissed without the button, the member keeps its initial 1, whatever the
    // box shows.
    m_sampleCheck = m_samples->isChecked() ? 1 : 0;
    SaveDialogPlacement(this);
    accept();
}

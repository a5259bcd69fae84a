/*
 * Builds the activation reminder and the offer to switch to cloud sync. In the reminder,
 * OnActivated asks the service about the account and, once the address is confirmed, runs the
 * login kept in g_cloudLogin and closes the dialog. That login is handed in through SetCloudLogin,
 * and both sides reach it under g_loginLock. The other dialog does no work of its own: it returns
 * the user's choice as its result code.
 */
#include "cloud/ui/AccountDialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>

#include "cloud/CloudManager.h"
#include "cloud/CloudSettings.h"
#include "core/AppPrefMgr.h"
#include "core/GuiServices.h"
#include "core/Utilities.h"
#include "res/Prompts.h"
#include "controls/ColorBGButton.h"

namespace {

std::mutex g_loginLock;
std::function<void()> g_cloudLogin;

CColorBGButton* BlueButton(const QString& text, QWidget* parent)
{
    auto* button = new CColorBGButton(QColor(0, 127, 255), QColor(245, 245, 245), parent);
    button->setText(text);
    button->setMinimumHeight(30);
    return button;
}

// The status from CheckUser for an address still unconfirmed. It is above zero, so the test for
// failures does not catch it and it needs one of its own.
constexpr int kNotConfirmed = 10;

} // namespace

void CActivateDlg::SetCloudLogin(std::function<void()> login)
{
    std::lock_guard lock(g_loginLock);
    g_cloudLogin = std::move(login);
}

CActivateDlg::CActivateDlg(QWidget* parent) : CVellDialogEx(parent)
{
    setWindowTitle(QStringLiteral("Vellkeeper"));
    setObjectName(QStringLiteral("ActivateDlg"));
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(QStringLiteral("Your application is in read only mode. You will receive an email with an "
                                       "activation link, to validate your email :\n\n%1")
                            .arg(CAppPrefMgr::GetInstance()->GetAccountEmail()),
                        this);
    m_text->setWordWrap(true);
    layout->addWidget(m_text);
    m_activated = BlueButton(QStringLiteral("OK, I have activated"), this);
    m_resend = BlueButton(QStringLiteral("Resend activation link"), this);
    m_changeEmail = BlueButton(QStringLiteral("Change email  and resend activation link"), this);
    layout->addWidget(m_activated);
    layout->addWidget(m_resend);
    layout->addWidget(m_changeEmail);
    connect(m_activated, &QPushButton::clicked, this, &CActivateDlg::OnActivated);
    connect(m_resend, &QPushButton::clicked, this, [] { CCloudManager::GetInstance()->ResendActivationMail(); });
    // Without GUI services the click does nothing.
    connect(m_changeEmail, &QPushButton::clicked, this, [] {
        if (auto gui = GetGuiServices())
            gui->OpenWithShell(QString::fromStdString(GetCloudSettings().baseAddress));
    });
    resize(420, 300);
}

void CActivateDlg::OnActivated()
{
    // The dialog stays up (hiding it would end its modal loop) with its
    // buttons off while the check runs.
    SetButtonsEnabled(false);
    // Only the service's own answer confirms the address: a check that did
    // not reach it proves nothing, and without a connection the check only
    // repeats the status stored from an earlier answer.
    int status = 0;
    // Offline, status keeps its 0 and is handled below like a failed check.
    if (CUtilities::GetInstance()->IsInternetConnected()) {
        int resetPassword = 0;
        int syncMethod = 0;
        status = CCloudManager::GetInstance()->CheckUser(resetPassword, syncMethod);
    }
    if (status <= 0)
        vk::ShowMessage(8);
    // A status of 0 has shown the message and gives the buttons back, 10 gives them back without a
    // message, and 1, like other positive values, goes on to the login.
    if (status <= 0 || status == kNotConfirmed) {
        SetButtonsEnabled(true);
        return;
    }
    std::function<void()> login;
    {
        // The login is copied under the lock and called after its release. Called under it, a
        // login that came back to SetCloudLogin would wait for a mutex its own thread holds.
        std::lock_guard lock(g_loginLock);
        login = g_cloudLogin;
    }
    // With no login set, the dialog just closes. Otherwise it stays open until the login returns,
    // since accept comes after it.
    if (login)
        login();
    accept();
}

void CActivateDlg::SetButtonsEnabled(bool enabled)
{
    for (CColorBGButton* button : {m_activated, m_resend, m_changeEmail})
        button->setEnabled(enabled);
}

CSwitchToCloudDlg::CSwitchToCloudDlg(QWidget* parent) : CVellDialogEx(parent)
{
    setWindowTitle(QStringLiteral("Vellkeep Dashboard"));
    setObjectName(QStringLiteral("SwitchToCloudDlg"));
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("You need to switch to Cloud sync to view your complete Dashboard"), this);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QHBoxLayout;
    auto* toCloud = BlueButton(QStringLiteral("Switch to cloud sync"), this);
    auto* limited = BlueButton(QStringLiteral("View in limited mode"), this);
    buttons->addWidget(toCloud);
    buttons->addWidget(limited);
    layout->addLayout(buttons);
    // The codes 1098 and 1092 differ from QDialog's own 0 and 1, so the caller can tell either
    // choice from a plain dismissal.
    connect(toCloud, &QPushButton::clicked, this, [this] { done(kSwitch); });
    connect(limited, &QPushButton::clicked, this, [this] { done(kLimited); });
    resize(380, 160);
}
